/*
 * Keeps the samples of game servers in an SQLite file through one connection and a set of prepared
 * statements. open() has to succeed first: it puts a damaged file aside, sets the connection up,
 * brings the schema up to date and prepares the statements that the later calls reuse. record(),
 * updatePings() and trim() each do their work in one transaction, and a failing step goes through
 * fail(), which rolls back and turns the SQLite code into an Outcome. known_ carries server ids
 * and names from one call to the next, so it is emptied whenever those ids may no longer hold: on
 * close, on a failure and after a trim that deleted samples.
 */
#include "history/store.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace bexil::history {

namespace {

// How long SQLite keeps retrying for a lock held elsewhere before it answers SQLITE_BUSY, which
// fail() reports as Busy.
constexpr int kBusyWaitMs = 2000;
// Enough rounds of the size trim to reach any limit from any size.
constexpr int kTrimRounds = 64;

// The first version: servers by address with what was last seen of them,
// and one sample per server and 5-minute bucket. Names are BLOBs so that
// every byte comes back as it went in.
const char* const kSchema1[] = {
    "CREATE TABLE server(id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE, "
    "host BLOB NOT NULL, map BLOB NOT NULL, type BLOB NOT NULL)",
    "CREATE TABLE sample(server INTEGER NOT NULL, bucket INTEGER NOT NULL, "
    "players INTEGER NOT NULL, maximum INTEGER NOT NULL, ping INTEGER, "
    "PRIMARY KEY(server, bucket)) WITHOUT ROWID",
    "CREATE INDEX sample_bucket ON sample(bucket)",
};

// A ping is only ever made smaller; none leaves what is there.
#define BEXIL_SMALLER_PING(old, incoming)                                                          \
    "CASE WHEN " incoming " IS NULL THEN " old " WHEN " old " IS NULL THEN " incoming              \
    " ELSE min(" old ", " incoming ") END"

// SQLITE_STATIC makes SQLite keep the pointer without copying, so the string must stay alive and
// unchanged until the statement has been stepped. The callers bind fields of the row in hand and
// step at once.
void bindText(sqlite3_stmt* s, int i, const std::string& t) {
    sqlite3_bind_text(s, i, t.data(), int(t.size()), SQLITE_STATIC);
}
void bindBlob(sqlite3_stmt* s, int i, const std::string& t) {
    // A zero-length blob, not NULL, for an empty name.
    sqlite3_bind_blob(s, i, t.empty() ? "" : t.data(), int(t.size()), SQLITE_STATIC);
}

// The connection reports extended result codes; the low byte is the primary one.
// SQLITE_CORRUPT_VTAB, 267, gives 267 & 0xff = 11, which is SQLITE_CORRUPT.
bool damaged(int rc) {
    rc &= 0xff;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

} // namespace

// A failed prepare leaves the statement null rather than throwing, so whoever builds one tests it
// before stepping and takes the reason from the connection.
Statement::Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) != SQLITE_OK)
        s_ = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(s_);
}

// Finalizes the statement held so far before taking the other's, which is why assigning an empty
// Statement is enough to release one early.
Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        sqlite3_finalize(s_);
        s_ = o.s_;
        o.s_ = nullptr;
    }
    return *this;
}

std::string brokenName(const std::string& path, int64_t unixSeconds) {
    const time_t t = time_t(unixSeconds);
    tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return path + ".broken-" + stamp;
}

Store::~Store() {
    close();
}

// Statements are finalized before the connection goes, because sqlite3_close_v2 keeps a connection
// half alive while any remain. Calling it twice, or before any open, does nothing harmful: the
// statements are then null and db_ is tested.
void Store::close() {
    for (Statement* st :
         {&begin_, &commit_, &rollback_, &upsertServer_, &upsertSample_, &updatePing_, &findServer_,
          &minBucket_, &deleteOrphans_, &deleteBefore_, &pageCount_, &freeCount_, &pageSize_})
        *st = Statement();
    known_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool Store::exec(const char* sql) {
    Statement s(db_, sql);
    if (!s) {
        error_ = sqlite3_errmsg(db_);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        error_ = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// NOMUTEX leaves out SQLite's own locking, which holds only while one thread at a time uses the
// Store. EXRESCODE is why codes are masked with 0xff before they are compared.
bool Store::openFile(const std::string& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                       SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                                   nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails; it holds the message and
        // must still be closed, in that order.
        error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        close();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyWaitMs);
    return true;
}

// quick_check answers one row "ok" when the file is sound.
bool Store::check() {
    Statement s(db_, "PRAGMA quick_check");
    // Only a code that means damage counts against the file. A busy or unreadable one passes here,
    // so that a file another process is using is not moved away; a lasting trouble shows up in the
    // later steps of open().
    if (!s) return !damaged(sqlite3_errcode(db_));
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        return text && std::string(text) == "ok";
    }
    return !damaged(rc);
}

bool Store::open(const std::string& path, int64_t now) {
    close();
    path_ = path;
    error_.clear();
    movedTo_.clear();
    std::error_code ec;
    const std::filesystem::path file(path);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // Asked before openFile(), which creates a missing file and would make the answer always true.
    // A new file needs no check.
    const bool existed = std::filesystem::exists(file, ec);
    if (!openFile(path)) return false;
    if (existed && !check()) {
        // The connection is closed before the rename, so that SQLite no longer holds or writes the
        // file under its old name.
        close();
        const std::string aside = brokenName(path, now);
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            error_ = std::string("cannot move the broken file aside: ") + std::strerror(errno);
            return false;
        }
        // Its journal belongs to it: moved along, never played into the new one.
        std::rename((path + "-wal").c_str(), (aside + "-wal").c_str());
        // The shared-memory index can be rebuilt from the journal, so it is deleted and not kept
        // with the moved file.
        std::filesystem::remove(path + "-shm", ec);
        movedTo_ = aside;
        if (!openFile(path)) return false;
    }
    // Before the first table, or it has no effect: freed pages can be given back.
    if (!exec("PRAGMA auto_vacuum = INCREMENTAL")) return close(), false;
    {
        Statement wal(db_, "PRAGMA journal_mode = WAL");
        if (!wal || sqlite3_step(wal.get()) != SQLITE_ROW) {
            error_ = sqlite3_errmsg(db_);
            return close(), false;
        }
    }
    // In WAL a commit survives the program's death; only a power cut may lose the last ones.
    if (!exec("PRAGMA synchronous = NORMAL") || !exec("PRAGMA journal_size_limit = 8388608"))
        return close(), false;
    // The order matters: the statements name tables that exist only once migrate() has run, and
    // preparing them earlier would fail on a new file.
    if (!migrate() || !prepare()) return close(), false;
    return true;
}

// Compares user_version, which is 0 in a new file, with kSchemaVersion. The tables and the new
// version number are committed together, so an interrupted migration leaves the old version and
// starts over at the next open.
bool Store::migrate() {
    Statement v(db_, "PRAGMA user_version");
    if (!v || sqlite3_step(v.get()) != SQLITE_ROW) {
        error_ = sqlite3_errmsg(db_);
        return false;
    }
    const int version = sqlite3_column_int(v.get(), 0);
    // A statement resting on a row keeps its read open; it is released before the write
    // transaction begins.
    v = Statement();
    // A newer schema is refused, as these statements may not fit its tables.
    if (version > kSchemaVersion) {
        error_ = "the history file was made by a newer version of the program";
        return false;
    }
    if (version == kSchemaVersion) return true;
    if (!exec("BEGIN IMMEDIATE")) return false;
    bool ok = true;
    // Each step takes the schema one version up; a later version adds its own.
    if (version < 1)
        for (const char* sql : kSchema1)
            ok = ok && exec(sql);
    ok = ok && exec("PRAGMA user_version = 1");
    if (!ok) {
        // The rollback goes through exec() too and could overwrite error_ with its own failure, so
        // the first reason is kept. The && chain above runs nothing after the first failing step.
        const std::string why = error_;
        exec("ROLLBACK");
        error_ = why;
        return false;
    }
    return exec("COMMIT");
}

bool Store::prepare() {
    // IMMEDIATE takes the write lock at the start, so waiting for another process happens here and
    // not halfway through a list.
    begin_ = Statement(db_, "BEGIN IMMEDIATE");
    commit_ = Statement(db_, "COMMIT");
    rollback_ = Statement(db_, "ROLLBACK");
    // RETURNING gives the id for a new server and for an existing one alike, which spares a second
    // query.
    upsertServer_ =
        Statement(db_, "INSERT INTO server(address, host, map, type) VALUES(?1, ?2, ?3, ?4) "
                       "ON CONFLICT(address) DO UPDATE SET host = excluded.host, "
                       "map = excluded.map, type = excluded.type RETURNING id");
    // Several lists can fall into one bucket: the sample keeps the highest player count, the
    // latest maximum and the smallest ping. With 12 players at first and 9 two minutes later in
    // the same bucket, it stays at 12.
    upsertSample_ = Statement(
        db_,
        "INSERT INTO sample(server, bucket, players, maximum, ping) VALUES(?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(server, bucket) DO UPDATE SET players = max(players, excluded.players), "
        "maximum = excluded.maximum, ping = " BEXIL_SMALLER_PING("ping", "excluded.ping"));
    // An UPDATE, so a reply for a bucket without a sample changes nothing and creates nothing.
    updatePing_ = Statement(db_, "UPDATE sample SET ping = " BEXIL_SMALLER_PING(
                                     "ping", "?3") " WHERE server = ?1 AND bucket = ?2");
    findServer_ = Statement(db_, "SELECT id FROM server WHERE address = ?1");
    // An aggregate answers one row even for an empty table, with NULL in both columns; trim()
    // relies on this to see that nothing is left.
    minBucket_ = Statement(db_, "SELECT min(bucket), max(bucket) FROM sample");
    deleteOrphans_ = Statement(db_, "DELETE FROM server WHERE NOT EXISTS "
                                    "(SELECT 1 FROM sample WHERE sample.server = server.id)");
    deleteBefore_ = Statement(db_, "DELETE FROM sample WHERE bucket < ?1");
    pageCount_ = Statement(db_, "PRAGMA page_count");
    freeCount_ = Statement(db_, "PRAGMA freelist_count");
    pageSize_ = Statement(db_, "PRAGMA page_size");
    for (const Statement* s :
         {&begin_, &commit_, &rollback_, &upsertServer_, &upsertSample_, &updatePing_, &findServer_,
          &minBucket_, &deleteOrphans_, &deleteBefore_, &pageCount_, &freeCount_, &pageSize_})
        if (!*s) {
            error_ = sqlite3_errmsg(db_);
            return false;
        }
    return true;
}

// Takes the message before the rollback can replace it. Autocommit is on when BEGIN itself failed
// or SQLite has already rolled back, and then there is nothing to undo.
Outcome Store::fail(int rc) {
    error_ = sqlite3_errmsg(db_);
    if (!sqlite3_get_autocommit(db_)) {
        sqlite3_reset(rollback_.get());
        sqlite3_step(rollback_.get());
        sqlite3_reset(rollback_.get());
    }
    // Ids learnt in a transaction that did not last mean nothing.
    known_.clear();
    // An extended code such as SQLITE_BUSY_SNAPSHOT, 517, becomes 517 & 0xff = 5, SQLITE_BUSY.
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return Outcome::Busy;
    if (primary == SQLITE_FULL) return Outcome::Full;
    return Outcome::Failed;
}

// Runs a statement with nothing to read back; SQLITE_DONE when it went well.
static int stepDone(sqlite3_stmt* s) {
    // The reset follows success and failure alike: a statement must be reset before its parameters
    // can be bound again.
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc;
}

// Writes the whole list or none of it. A server's row is touched only when its address is not in
// known_ or a name has changed; a sample is written for each row. An address that appears twice in
// the list merges into one sample by the rules of upsertSample_.
Outcome Store::record(const std::vector<Row>& rows, int64_t now) {
    if (!db_) return Outcome::Failed;
    // Worked out once, so that a list never straddles two buckets.
    const int64_t bucket = bucketOf(now);
    if (int rc = stepDone(begin_.get()); rc != SQLITE_DONE) return fail(rc);
    for (const Row& r : rows) {
        auto it = known_.find(r.address);
        if (it == known_.end() || it->second.hostName != r.hostName || it->second.map != r.map ||
            it->second.gameType != r.gameType) {
            sqlite3_stmt* s = upsertServer_.get();
            bindText(s, 1, r.address);
            bindBlob(s, 2, r.hostName);
            bindBlob(s, 3, r.map);
            bindBlob(s, 4, r.gameType);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW) {
                sqlite3_reset(s);
                return fail(rc);
            }
            // The id is read while the statement rests on its row; the second step then has to
            // reach SQLITE_DONE to finish it.
            const int64_t id = sqlite3_column_int64(s, 0);
            rc = sqlite3_step(s);
            sqlite3_reset(s);
            if (rc != SQLITE_DONE) return fail(rc);
            // Entered before the commit. If a later step fails, fail() empties the map, so no id
            // from a rolled-back insert survives.
            known_[r.address] = {id, r.hostName, r.map, r.gameType};
            it = known_.find(r.address);
        }
        sqlite3_stmt* s = upsertSample_.get();
        sqlite3_bind_int64(s, 1, it->second.id);
        sqlite3_bind_int64(s, 2, bucket);
        sqlite3_bind_int(s, 3, r.players);
        sqlite3_bind_int(s, 4, r.maximum);
        // Bindings survive a reset, so a missing ping is bound as NULL; otherwise the previous
        // server's ping would be stored here.
        if (r.ping)
            sqlite3_bind_int(s, 5, *r.ping);
        else
            sqlite3_bind_null(s, 5);
        if (int rc = stepDone(s); rc != SQLITE_DONE) return fail(rc);
    }
    if (int rc = stepDone(commit_.get()); rc != SQLITE_DONE) return fail(rc);
    return Outcome::Ok;
}

// Ids come from known_ where possible and from the table otherwise, as the map is empty after a
// reopening or a trim. A single failure undoes the whole batch.
Outcome Store::updatePings(const std::vector<PingUpdate>& updates) {
    if (!db_) return Outcome::Failed;
    if (updates.empty()) return Outcome::Ok;
    if (int rc = stepDone(begin_.get()); rc != SQLITE_DONE) return fail(rc);
    for (const PingUpdate& u : updates) {
        int64_t id = -1;
        if (const auto it = known_.find(u.address); it != known_.end()) {
            id = it->second.id;
        } else {
            sqlite3_stmt* f = findServer_.get();
            bindText(f, 1, u.address);
            const int rc = sqlite3_step(f);
            if (rc == SQLITE_ROW) id = sqlite3_column_int64(f, 0);
            sqlite3_reset(f);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(rc);
        }
        // An address with no server row, for instance one a trim has removed, is passed over
        // without failing the batch.
        if (id < 0) continue;
        sqlite3_stmt* s = updatePing_.get();
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int64(s, 2, bucketOf(u.bucketTime));
        sqlite3_bind_int(s, 3, u.ping);
        if (int rc = stepDone(s); rc != SQLITE_DONE) return fail(rc);
    }
    if (int rc = stepDone(commit_.get()); rc != SQLITE_DONE) return fail(rc);
    return Outcome::Ok;
}

int64_t Store::usedBytes() {
    auto one = [](sqlite3_stmt* s) {
        int64_t v = 0;
        if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return v;
    };
    // Pages on the free list are left out, because deletes do not shorten the file at once. 1000
    // pages with 200 free, of 4096 bytes each, count as 800 * 4096 = 3276800 bytes.
    return (one(pageCount_.get()) - one(freeCount_.get())) * one(pageSize_.get());
}

bool Store::capPagesForTest(int64_t pages) {
    // A pragma takes no parameter; the number is ours, never outside input.
    char sql[64];
    std::snprintf(sql, sizeof sql, "PRAGMA max_page_count = %lld", (long long)pages);
    Statement s(db_, sql);
    return s && sqlite3_step(s.get()) == SQLITE_ROW;
}

// Deletes by age, then by size, in one transaction apart from record()'s, so a failure here leaves
// a list already recorded in place. A limit of 0 or less switches its part off.
Outcome Store::trim(const Limits& limits, int64_t now) {
    if (!db_) return Outcome::Failed;
    if (int rc = stepDone(begin_.get()); rc != SQLITE_DONE) return fail(rc);
    bool deleted = false, shrunk = false;
    auto deleteBefore = [&](int64_t bucket) {
        sqlite3_bind_int64(deleteBefore_.get(), 1, bucket);
        const int rc = stepDone(deleteBefore_.get());
        if (rc == SQLITE_DONE && sqlite3_changes(db_) > 0) deleted = true;
        return rc;
    };
    // The bucket that contains the cutoff goes too. With 1 day and now = 172900 the cutoff 86500
    // lies in bucket 86400, so everything before 86700 is deleted and 288 buckets remain possible,
    // the current one included.
    if (limits.days > 0)
        if (int rc = deleteBefore(bucketOf(now - int64_t(limits.days) * 86400) + kBucketSeconds);
            rc != SQLITE_DONE)
            return fail(rc);
    // Over the size: the oldest buckets go, as large a share of the time
    // covered as the excess is of the whole, a bucket at least.
    for (int round = 0; limits.maxBytes > 0 && round < kTrimRounds; ++round) {
        // Measured anew each round inside the transaction, as buckets differ in size and the share
        // below is only an estimate.
        const int64_t used = usedBytes();
        if (used <= limits.maxBytes) break;
        sqlite3_stmt* m = minBucket_.get();
        int rc = sqlite3_step(m);
        const bool any = rc == SQLITE_ROW && sqlite3_column_type(m, 0) != SQLITE_NULL;
        const int64_t first = any ? sqlite3_column_int64(m, 0) : 0;
        const int64_t last = any ? sqlite3_column_int64(m, 1) : 0;
        sqlite3_reset(m);
        if (rc != SQLITE_ROW) return fail(rc);
        // Nothing left to delete: the empty tables themselves may exceed a very small limit.
        if (!any) break;
        const double share = double(used - limits.maxBytes) / double(used);
        // The last bucket's own 300 seconds count as covered time. With 10 buckets and a quarter
        // too much, 3000 * 0.25 = 750 rounds down to 600, so two buckets go in this round.
        int64_t span = bucketOf(int64_t(double(last - first + kBucketSeconds) * share));
        if (span < kBucketSeconds) span = kBucketSeconds;
        if (rc = deleteBefore(first + span); rc != SQLITE_DONE) return fail(rc);
        shrunk = true;
        // Pages freed by a delete only count as free once the orphans go too.
        if (rc = stepDone(deleteOrphans_.get()); rc != SQLITE_DONE) return fail(rc);
    }
    // Covers the case where only the age limit deleted something and the loop above never ran.
    if (deleted)
        if (int rc = stepDone(deleteOrphans_.get()); rc != SQLITE_DONE) return fail(rc);
    if (int rc = stepDone(commit_.get()); rc != SQLITE_DONE) return fail(rc);
    // Server rows may have gone with their samples, so remembered ids could point at nothing. The
    // next list looks them up or inserts them again.
    if (deleted) known_.clear();
    // Over the size the file gives back what the trim freed; pages freed by
    // the days alone are used again by the next lists.
    if (shrunk) exec("PRAGMA incremental_vacuum");
    return Outcome::Ok;
}

} // namespace bexil::history
