#pragma once
// The history's database: one SQLite file, WAL, the schema versioned with
// user_version. Store is used by one thread at a time (the writer's); the
// window and the command line read through read.h.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace bexil::history {

constexpr int64_t kBucketSeconds = 300;
constexpr int kSchemaVersion = 1;
constexpr int kDefaultDays = 30;
constexpr int kDefaultMiB = 256;

inline int64_t bucketOf(int64_t unixSeconds) {
    const int64_t r = unixSeconds % kBucketSeconds;
    return unixSeconds - (r < 0 ? r + kBucketSeconds : r);
}

// One server of a list as the writer takes it: a copy, nothing shared.
struct Row {
    std::string address;
    std::string hostName, map, gameType; // bytes as received
    int players = 0, maximum = 0;
    std::optional<int> ping;
};

struct Limits {
    int days = kDefaultDays;
    int64_t maxBytes = int64_t(kDefaultMiB) << 20;
};

enum class Outcome {
    Ok,
    Busy,   // another copy held the database past the wait
    Full,   // the disk (or a quota) is full
    Failed, // anything else
};

// One prepared statement, finalized with its owner.
class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(Statement&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

  private:
    sqlite3_stmt* s_ = nullptr;
};

// The name a broken file is moved to: PATH.broken-YYYYMMDD-HHMMSS (local time).
std::string brokenName(const std::string& path, int64_t unixSeconds);

class Store {
  public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens or creates the file (and its folder), migrating an older schema.
    // A file that is no database or fails quick_check is moved aside and a
    // new one started: `movedTo` then names where it went. False when no
    // database could be had at all (`error` says why).
    bool open(const std::string& path, int64_t now);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& movedTo() const { return movedTo_; }

    // One list in one transaction, in the bucket of `now`.
    Outcome record(const std::vector<Row>& rows, int64_t now);
    // A later reply: the bucket of `bucketTime` keeps the smaller ping.
    struct PingUpdate {
        std::string address;
        int64_t bucketTime = 0;
        int ping = 0;
    };
    Outcome updatePings(const std::vector<PingUpdate>& updates);
    // Buckets older than the days, then the oldest until the bytes fit.
    Outcome trim(const Limits& limits, int64_t now);
    // Bytes the pages in use take (what the limit counts).
    int64_t usedBytes();
    // Tests: the file may not grow past this many pages, as on a full disk.
    bool capPagesForTest(int64_t pages);

  private:
    bool openFile(const std::string& path);
    bool check();
    bool migrate();
    bool prepare();
    bool exec(const char* sql);
    Outcome fail(int rc);
    Outcome finish(int rc);

    sqlite3* db_ = nullptr;
    std::string path_, error_, movedTo_;
    Statement begin_, commit_, rollback_, upsertServer_, upsertSample_, updatePing_, findServer_,
        minBucket_, deleteOrphans_, deleteBefore_, pageCount_, freeCount_, pageSize_;
    struct Known {
        int64_t id = 0;
        std::string hostName, map, gameType;
    };
    std::unordered_map<std::string, Known> known_;
};

} // namespace bexil::history
