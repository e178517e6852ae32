/*
 * Reads one server's samples from the SQLite history file and averages them by weekday and hour.
 * readServer opens the file read-only, checks its schema version, finds the server's row by
 * address and then collects its samples by that row's id. Failures come back as a status and a
 * text in the Reading, not as exceptions. busyHours works on the samples alone and needs no
 * database.
 */
#include "history/read.h"

#include "history/store.h"

#include <sqlite3.h>

#include <ctime>
#include <memory>
#include <sys/stat.h>

namespace bexil::history {

namespace {

// SQLite gives a null pointer for NULL and for an empty blob; both become an empty string. The
// length is passed on, so zero bytes inside the value survive.
std::string blobOf(sqlite3_stmt* s, int column) {
    const void* bytes = sqlite3_column_blob(s, column);
    const int n = sqlite3_column_bytes(s, column);
    return bytes ? std::string(static_cast<const char*>(bytes), size_t(n)) : std::string();
}

} // namespace

Reading readServer(const std::string& dbPath, const std::string& address, int64_t from,
                   int64_t to) {
    Reading out;
    // Read-only never creates the file; a missing one is "cannot open".
    struct stat st {};
    if (::stat(dbPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.error = "no history file " + dbPath;
        return out;
    }
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // Closed on every way out, after the statements below (declared later, gone first).
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close_v2);
    // The handle is null when SQLite could not even allocate it; the text then comes from the
    // return code.
    auto cannot = [&] {
        out.status = ReadStatus::CannotOpen;
        out.error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        return out;
    };
    if (rc != SQLITE_OK) return cannot();
    // A recording in progress holds the writer's lock only; readers go on.
    sqlite3_busy_timeout(db, 2000);
    {
        // Opening does not yet read the file, so one that is no database fails here first. A
        // database that never set user_version reports 0 and is refused too, as is a schema newer
        // than this program knows.
        Statement version(db, "PRAGMA user_version");
        if (!version || sqlite3_step(version.get()) != SQLITE_ROW ||
            sqlite3_column_int(version.get(), 0) < 1 ||
            sqlite3_column_int(version.get(), 0) > kSchemaVersion) {
            Reading r = cannot();
            if (r.error == "not an error") r.error = "not a history file of this version";
            return r;
        }
    }
    {
        Statement server(db, "SELECT id, host, map, type FROM server WHERE address = ?1");
        // The range is half open: from is included, to is not. The order makes the samples come
        // out oldest first.
        Statement samples(db, "SELECT bucket, players, maximum, ping FROM sample "
                              "WHERE server = ?1 AND bucket >= ?2 AND bucket < ?3 ORDER BY bucket");
        if (!server || !samples) return cannot();
        // SQLITE_STATIC makes no copy, which works because address outlives the statement.
        sqlite3_bind_text(server.get(), 1, address.data(), int(address.size()), SQLITE_STATIC);
        rc = sqlite3_step(server.get());
        // Holds for an unknown address and for a known server with no samples in the range; only
        // the second also gets its host name, map and game type.
        out.status = ReadStatus::NoSamples;
        out.server.address = address;
        if (rc == SQLITE_ROW) {
            const int64_t id = sqlite3_column_int64(server.get(), 0);
            out.server.hostName = blobOf(server.get(), 1);
            out.server.map = blobOf(server.get(), 2);
            out.server.gameType = blobOf(server.get(), 3);
            sqlite3_bind_int64(samples.get(), 1, id);
            sqlite3_bind_int64(samples.get(), 2, from);
            sqlite3_bind_int64(samples.get(), 3, to);
            while ((rc = sqlite3_step(samples.get())) == SQLITE_ROW) {
                Sample s;
                s.bucketStart = sqlite3_column_int64(samples.get(), 0);
                s.players = sqlite3_column_int(samples.get(), 1);
                s.maximum = sqlite3_column_int(samples.get(), 2);
                // A NULL ping leaves the field at its default, which keeps "not measured" apart
                // from a ping of 0.
                if (sqlite3_column_type(samples.get(), 3) != SQLITE_NULL)
                    s.ping = sqlite3_column_int(samples.get(), 3);
                out.server.samples.push_back(s);
            }
        }
        // One check for both queries: rc is from the server lookup if that found no row, else from
        // the last sample step. Anything but DONE is an error, and samples read so far are dropped
        // so that a partial history is not taken for a whole one.
        if (rc != SQLITE_DONE) {
            out = Reading{};
            out.error = sqlite3_errmsg(db);
        } else if (!out.server.samples.empty()) {
            out.status = ReadStatus::Ok;
        }
    }
    return out;
}

// Sorts the samples into 7 by 24 cells of local time. Two samples on Mondays between 20:00 and
// 21:00 with 4 and 7 players give that cell a count of 2 and an average of 5.5.
BusyHours busyHours(const std::vector<Sample>& samples) {
    BusyHours b;
    std::array<std::array<double, 24>, 7> sum{};
    for (const Sample& s : samples) {
        const time_t t = time_t(s.bucketStart);
        tm local{};
        if (!localtime_r(&t, &local)) continue;
        // tm_wday counts from Sunday as 0, so Monday goes from 1 to 0 and Sunday from 0 to 6.
        const int day = (local.tm_wday + 6) % 7; // Monday first
        sum[size_t(day)][size_t(local.tm_hour)] += s.players;
        ++b.count[size_t(day)][size_t(local.tm_hour)];
        // A first of 0 means none seen yet. Taking the smallest and largest start means the
        // samples need not be sorted.
        if (b.first == 0 || s.bucketStart < b.first) b.first = s.bucketStart;
        if (s.bucketStart > b.last) b.last = s.bucketStart;
    }
    // A cell without samples gets 0.0 instead of a division by zero; its count of 0 tells it from
    // an hour when nobody played.
    for (size_t d = 0; d < 7; ++d)
        for (size_t h = 0; h < 24; ++h)
            b.average[d][h] = b.count[d][h] ? sum[d][h] / b.count[d][h] : 0.0;
    return b;
}

} // namespace bexil::history
