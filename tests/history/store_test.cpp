// The history's database: the bucket rule, retention and trim, exact bytes,
// the faults at open and while recording.
#include "history/read.h"
#include "history/store.h"
#include "history/writer.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace bexil::history;
using bexil::test::slurp;
using bexil::test::spit;
using bexil::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kT0 = 1790000100; // a bucket start (a multiple of 300)

Row row(const std::string& address, int players, int maximum, std::optional<int> ping,
        const std::string& host = "^1Vashra Keep") {
    return Row{address, host, "zk_ruins", "CTF", players, maximum, ping};
}

std::vector<Sample> samplesOf(const std::string& db, const std::string& address) {
    return readServer(db, address, 0, INT64_MAX).server.samples;
}

int64_t count(const std::string& db, const char* sql) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &s, nullptr);
    const int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(h);
    return n;
}

struct Fixture {
    TempDir dir;
    std::string path = (dir.path / "BexilScanner" / "history.sqlite").string();
    Store store;
    Fixture() { EXPECT_TRUE(store.open(path, kT0)) << store.error(); }
};

} // namespace

// Lists in one bucket fold into one sample: the larger players, the latest
// maximum, the smaller ping (none never replaces one); a new bucket starts afresh.
TEST(HistoryStore, BucketRule) {
    struct Step {
        int64_t at;
        int players, maximum;
        std::optional<int> ping;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Sample> expected;
    };
    const Case cases[] = {
        {"one list", {{kT0 + 10, 3, 8, 41}}, {{kT0, 3, 8, 41}}},
        {"more players kept", {{kT0, 5, 8, 60}, {kT0 + 60, 2, 8, 70}}, {{kT0, 5, 8, 60}}},
        {"larger players win", {{kT0, 2, 8, 60}, {kT0 + 60, 6, 8, 70}}, {{kT0, 6, 8, 60}}},
        {"latest maximum", {{kT0, 2, 8, 60}, {kT0 + 299, 1, 4, 50}}, {{kT0, 2, 4, 50}}},
        {"no ping then a ping", {{kT0, 1, 8, {}}, {kT0 + 120, 1, 8, 90}}, {{kT0, 1, 8, 90}}},
        {"a ping then none", {{kT0, 1, 8, 33}, {kT0 + 120, 1, 8, {}}}, {{kT0, 1, 8, 33}}},
        {"never a ping", {{kT0, 0, 0, {}}, {kT0 + 5, 0, 0, {}}}, {{kT0, 0, 0, {}}}},
        {"next bucket apart",
         {{kT0 + 299, 4, 8, 20}, {kT0 + 300, 1, 6, 80}},
         {{kT0, 4, 8, 20}, {kT0 + 300, 1, 6, 80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (const Step& s : c.steps)
            ASSERT_EQ(f.store.record({row("127.0.0.5:27910", s.players, s.maximum, s.ping)}, s.at),
                      Outcome::Ok);
        const auto got = samplesOf(f.path, "127.0.0.5:27910");
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bucketStart, c.expected[i].bucketStart);
            EXPECT_EQ(got[i].players, c.expected[i].players);
            EXPECT_EQ(got[i].maximum, c.expected[i].maximum);
            EXPECT_EQ(got[i].ping, c.expected[i].ping);
        }
    }
}

// A reply after the recording lowers its bucket's ping, never raises it, and
// touches no other bucket or server.
TEST(HistoryStore, LaterReplyUpdatesItsBucket) {
    Fixture f;
    ASSERT_EQ(f.store.record({row("127.0.0.2:1", 1, 8, {}), row("127.0.0.3:1", 1, 8, 50)}, kT0),
              Outcome::Ok);
    ASSERT_EQ(f.store.record({row("127.0.0.2:1", 1, 8, 70)}, kT0 + 300), Outcome::Ok);
    ASSERT_EQ(f.store.updatePings({{"127.0.0.2:1", kT0 + 200, 45},
                                   {"127.0.0.3:1", kT0 + 10, 80},
                                   {"127.0.0.9:1", kT0, 1}}),
              Outcome::Ok);
    const auto two = samplesOf(f.path, "127.0.0.2:1");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].ping, 45);
    EXPECT_EQ(two[1].ping, 70);
    EXPECT_EQ(samplesOf(f.path, "127.0.0.3:1").at(0).ping, 50);
    EXPECT_EQ(readServer(f.path, "127.0.0.9:1", 0, INT64_MAX).status, ReadStatus::NoSamples);
}

// Every byte but NUL in the names, stored and read back as they went in, and
// the names as last seen.
TEST(HistoryStore, NamesKeepEveryByte) {
    Fixture f;
    std::string all;
    for (int b = 1; b <= 255; ++b)
        all += char(b);
    const std::string reversed(all.rbegin(), all.rend());
    ASSERT_EQ(f.store.record({Row{"127.0.0.7:27910", "old name", "old map", "DM", 1, 2, 3}}, kT0),
              Outcome::Ok);
    ASSERT_EQ(f.store.record({Row{"127.0.0.7:27910", all, reversed, all.substr(200), 1, 2, 3}},
                             kT0 + 300),
              Outcome::Ok);
    const Reading r = readServer(f.path, "127.0.0.7:27910", 0, INT64_MAX);
    ASSERT_EQ(r.status, ReadStatus::Ok);
    EXPECT_EQ(r.server.hostName, all);
    EXPECT_EQ(r.server.map, reversed);
    EXPECT_EQ(r.server.gameType, all.substr(200));
    EXPECT_EQ(r.server.samples.size(), 2u);
    // Empty names stay empty, not missing.
    ASSERT_EQ(f.store.record({Row{"127.0.0.7:27910", "", "", "", 0, 0, {}}}, kT0 + 600),
              Outcome::Ok);
    const Reading e = readServer(f.path, "127.0.0.7:27910", 0, INT64_MAX);
    EXPECT_EQ(e.server.hostName, "");
    EXPECT_EQ(e.server.map, "");
}

// Buckets older than the days go after a recording; over the size the oldest
// go first until it fits, and the file gives the room back.
TEST(HistoryStore, RetentionAndTrim) {
    {
        Fixture f;
        for (int day = 0; day < 5; ++day)
            ASSERT_EQ(f.store.record({row("127.0.0.2:1", day, 8, 10)}, kT0 + day * 86400),
                      Outcome::Ok);
        ASSERT_EQ(f.store.trim({3, 0}, kT0 + 4 * 86400), Outcome::Ok);
        const auto kept = samplesOf(f.path, "127.0.0.2:1");
        // Three days back from the last, the bucket three days old is out.
        ASSERT_EQ(kept.size(), 3u);
        EXPECT_EQ(kept.front().bucketStart, kT0 + 2 * 86400);
        EXPECT_EQ(kept.back().bucketStart, kT0 + 4 * 86400);
    }
    {
        Fixture f;
        std::vector<Row> rows;
        for (int i = 0; i < 400; ++i)
            rows.push_back(row("127.0.1." + std::to_string(i) + ":27910", i % 9, 8, i,
                               std::string(40, 'a' + i % 26)));
        for (int list = 0; list < 60; ++list)
            ASSERT_EQ(f.store.record(rows, kT0 + list * 300), Outcome::Ok);
        const int64_t before = f.store.usedBytes();
        const int64_t limit = before / 3;
        ASSERT_EQ(f.store.trim({0, limit}, kT0 + 60 * 300), Outcome::Ok);
        EXPECT_LE(f.store.usedBytes(), limit);
        EXPECT_GT(f.store.usedBytes(), limit / 4) << "trimmed far more than needed";
        const auto kept = samplesOf(f.path, "127.0.1.7:27910");
        ASSERT_FALSE(kept.empty());
        // What is left is the newest, without a gap.
        EXPECT_EQ(kept.back().bucketStart, kT0 + 59 * 300);
        EXPECT_EQ(kept.back().bucketStart - kept.front().bucketStart,
                  int64_t(kept.size() - 1) * 300);
        EXPECT_EQ(count(f.path, "SELECT count(DISTINCT bucket) FROM sample"), int64_t(kept.size()));
        f.store.close();
        EXPECT_LT(int64_t(fs::file_size(f.path)), before);
    }
}

// A file that is no database, or one whose pages are damaged, is moved aside
// once and a new one started; nothing else in the folder is touched.
TEST(HistoryStore, BrokenFileMovedAside) {
    struct Case {
        const char* name;
        bool damagePage;
    };
    for (const Case c : {Case{"not a database", false}, Case{"damaged page", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = (dir.path / "history.sqlite").string();
        spit(dir.path / "keep.txt", "Zelk");
        if (c.damagePage) {
            {
                Store s;
                ASSERT_TRUE(s.open(path, kT0));
                std::vector<Row> rows;
                for (int i = 0; i < 300; ++i)
                    rows.push_back(row("127.0.2." + std::to_string(i) + ":1", 1, 8, 5));
                ASSERT_EQ(s.record(rows, kT0), Outcome::Ok);
            }
            std::string bytes = slurp(path);
            ASSERT_GT(bytes.size(), 4096u * 4);
            // The b-tree pages past the schema become noise.
            for (size_t i = 4096 * 2; i < bytes.size(); i += 7)
                bytes[i] = char(0x5A);
            spit(path, bytes);
        } else {
            spit(path, "Zelk servers of the north\n" + std::string(5000, 'x'));
        }
        const std::string old = slurp(path);
        Store s;
        ASSERT_TRUE(s.open(path, kT0)) << s.error();
        EXPECT_EQ(s.movedTo(), brokenName(path, kT0));
        EXPECT_EQ(s.movedTo().substr(path.size()).size(),
                  std::string(".broken-20260922-123456").size());
        EXPECT_EQ(slurp(s.movedTo()), old);
        EXPECT_EQ(slurp(dir.path / "keep.txt"), "Zelk");
        ASSERT_EQ(s.record({row("127.0.0.2:1", 1, 8, 5)}, kT0), Outcome::Ok);
        EXPECT_EQ(samplesOf(path, "127.0.0.2:1").size(), 1u);
        // The new file is sound: opening again moves nothing.
        Store again;
        ASSERT_TRUE(again.open(path, kT0 + 1));
        EXPECT_TRUE(again.movedTo().empty());
    }
}

// The schema comes with the first open, a sound file of another program's
// tables is taken forward, and a file of a newer version is left alone.
TEST(HistoryStore, SchemaVersion) {
    TempDir dir;
    const std::string path = (dir.path / "history.sqlite").string();
    {
        Store s;
        ASSERT_TRUE(s.open(path, kT0));
    }
    EXPECT_EQ(count(path, "PRAGMA user_version"), kSchemaVersion);
    {
        sqlite3* h = nullptr;
        sqlite3_open(path.c_str(), &h);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, "PRAGMA journal_mode", -1, &st, nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
        sqlite3_finalize(st);
        sqlite3_exec(h, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    Store newer;
    EXPECT_FALSE(newer.open(path, kT0));
    EXPECT_TRUE(newer.movedTo().empty());
    EXPECT_EQ(count(path, "PRAGMA user_version"), 99);
    EXPECT_EQ(readServer(path, "127.0.0.2:1", 0, INT64_MAX).status, ReadStatus::CannotOpen);
}

// Reading never creates a file; a missing or foreign one cannot be opened.
TEST(HistoryRead, CannotOpen) {
    TempDir dir;
    const std::string path = (dir.path / "none.sqlite").string();
    EXPECT_EQ(readServer(path, "127.0.0.2:1", 0, INT64_MAX).status, ReadStatus::CannotOpen);
    EXPECT_FALSE(fs::exists(path));
    spit(path, "no database");
    const Reading r = readServer(path, "127.0.0.2:1", 0, INT64_MAX);
    EXPECT_EQ(r.status, ReadStatus::CannotOpen);
    EXPECT_FALSE(r.error.empty());
}

// A disk that fills up: the writer stops with one failure report, takes no
// more lists, and what was recorded before stays.
TEST(HistoryWriter, FullDiskStopsWithOneReport) {
    Fixture f;
    ASSERT_EQ(f.store.record({row("127.0.0.2:1", 1, 8, 5)}, kT0), Outcome::Ok);
    ASSERT_TRUE(f.store.capPagesForTest(12));
    std::vector<Row> rows;
    for (int i = 0; i < 2000; ++i)
        rows.push_back(row("127.0.3." + std::to_string(i) + ":1", 1, 8, 5, std::string(60, 'k')));
    EXPECT_EQ(f.store.record(rows, kT0 + 300), Outcome::Full);
    EXPECT_EQ(f.store.record({row("127.0.0.2:1", 3, 8, 5)}, kT0 + 600), Outcome::Ok);
    EXPECT_EQ(samplesOf(f.path, "127.0.0.2:1").size(), 2u);
    EXPECT_EQ(readServer(f.path, "127.0.3.5:1", 0, INT64_MAX).status, ReadStatus::NoSamples);
}

// Another copy holding the database: the writer waits about 2 s, then skips
// that list with a trace text and records the next.
TEST(HistoryWriter, LockedSkipsThatList) {
    TempDir dir;
    const std::string path = (dir.path / "history.sqlite").string();
    {
        Store s;
        ASSERT_TRUE(s.open(path, kT0));
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    Writer w(path, {});
    const auto start = std::chrono::steady_clock::now();
    w.record({row("127.0.0.2:1", 1, 8, 5)}, kT0);
    w.wait();
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 6.0);
    auto notices = w.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, Notice::Trace);
    EXPECT_NE(notices[0].text.find("not recorded"), std::string::npos);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    w.record({row("127.0.0.2:1", 2, 8, 5)}, kT0 + 300);
    w.wait();
    notices = w.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "History saved, servers: 1");
    const auto got = samplesOf(path, "127.0.0.2:1");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bucketStart, kT0 + 300);
    EXPECT_EQ(w.figures().lists, 1);
    EXPECT_EQ(w.figures().skipped, 1);
}

// The packed hand-over keeps every byte and the missing ping through the
// writer thread.
TEST(HistoryWriter, PackedListKeepsEveryByte) {
    TempDir dir;
    const std::string path = (dir.path / "history.sqlite").string();
    std::string all;
    for (int b = 1; b <= 255; ++b)
        all += char(b);
    {
        Writer w(path, {});
        PackedList list;
        list.add("127.0.0.2", all, std::string(all.rbegin(), all.rend()), "", 9, 0, -1);
        list.add("127.0.0.3", "", "zk_ruins", "CTF", 0, 8, 0);
        w.record(std::move(list), kT0);
    }
    const Reading a = readServer(path, "127.0.0.2", 0, INT64_MAX);
    ASSERT_EQ(a.status, ReadStatus::Ok);
    EXPECT_EQ(a.server.hostName, all);
    EXPECT_EQ(a.server.map, std::string(all.rbegin(), all.rend()));
    EXPECT_EQ(a.server.gameType, "");
    EXPECT_EQ(a.server.samples.at(0).players, 9);
    EXPECT_EQ(a.server.samples.at(0).ping, std::nullopt);
    const Reading b = readServer(path, "127.0.0.3", 0, INT64_MAX);
    ASSERT_EQ(b.status, ReadStatus::Ok);
    EXPECT_EQ(b.server.samples.at(0).maximum, 8);
    EXPECT_EQ(b.server.samples.at(0).ping, 0);
}
