// The servers' history from outside: the program against the lab records
// each complete list, and scripts read it back.
#include "lab_test_support.h"
#include "process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <filesystem>

using namespace std::chrono_literals;

namespace {

// Runs the scanner against a lab of three servers and checks the SQLite history it leaves, both
// with direct SQL and through the program's own --history and --busy-hours. HistoryE2E supplies
// temporary folders and the process runs, Db the read-only queries. The one test is a chain: its
// first --list creates the database that the later steps read and count again, so they cannot be
// reordered.
const char* const kServers = "127.0.0.2 | ^1Kel Hollow | kel  | 0 | 3 | 8 | 10\n"
                             "127.0.0.3 | Vorn Deep    | vorn | 3 | 6 | 8 | 20\n"
                             "127.0.0.4 | Ashen Gate   | ashk | 4 | 0 | 4 | silent\n";

// Opens without the create flag, so looking at a missing database fails instead of making the very
// file a test checks for. It owns the handle and must not be copied, or both copies would close
// it.
struct Db {
    explicit Db(const std::string& path) {
        // SQLite usually hands out a handle even when opening fails, so it has to be closed here.
        // With h null, text() returns an empty string and the destructor's close does nothing.
        if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(h);
            h = nullptr;
        }
    }
    ~Db() { sqlite3_close(h); }
    // Gives the first column of the first row. No database, bad SQL, no row and NULL all come back
    // as an empty string, so a query that cares about NULL has to use coalesce, as the one for the
    // ping does.
    std::string text(const char* sql) {
        sqlite3_stmt* s = nullptr;
        std::string out;
        if (h && sqlite3_prepare_v2(h, sql, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        // Reached on each path and harmless for a null statement. An open statement would make
        // sqlite3_close refuse to close the database.
        sqlite3_finalize(s);
        return out;
    }
    // The leading zero turns an empty result into 0, where stoll would throw; "3" becomes "03" and
    // still reads as 3. A negative number would read as 0, so this suits counts only.
    int64_t number(const char* sql) { return std::stoll("0" + text(sql)); }
    sqlite3* h = nullptr;
};

class HistoryE2E : public ::testing::Test {
  protected:
    void startLab(std::vector<std::string> args) {
        lab = std::make_unique<labtest::Lab>(args);
        ASSERT_TRUE(lab->waitReady()) << lab->errors();
    }
    // XDG_DATA_HOME keeps the history out of the user's own data folder and apart from the
    // settings, so a test can tell which folder was written.
    std::map<std::string, std::string> env() const {
        return {{"XDG_CONFIG_HOME", userDir.path()},
                {"XDG_DATA_HOME", dataDir.path()},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }
    // insert() leaves existing keys alone, so extra can add variables but not replace those from
    // env().
    e2e::Result run(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) {
        auto e = env();
        e.insert(extra.begin(), extra.end());
        e2e::Process p(BEXIL_SCANNER_EXE, args, e);
        return p.wait(20s);
    }
    std::string dbPath() const { return dataDir.path() + "/BexilScanner/history.sqlite"; }

    labtest::TempFile fixture{kServers};
    e2e::TempDir confDir, userDir, dataDir;
    std::unique_ptr<labtest::Lab> lab;
};

} // namespace

// --list records its list once, in the data folder whatever --config-dir
// says; --history and --busy-hours read it back with their exit codes.
TEST_F(HistoryE2E, ListRecordsAndScriptsReadBack) {
    startLab({"--fixture", fixture.path(), "--no-debug"});
    const auto listed =
        run({"--list", "--master", "127.0.0.1", "--config-dir", confDir.path(), "--wait", "1"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    ASSERT_TRUE(std::filesystem::exists(dbPath()));
    EXPECT_FALSE(std::filesystem::exists(confDir.path() + "/BexilScanner"));
    {
        // The enclosing block closes the database before the program opens it again.
        Db db(dbPath());
        EXPECT_EQ(db.number("SELECT count(*) FROM sample"), 3);
        // All three samples share one bucket: they belong to the same list.
        EXPECT_EQ(db.number("SELECT count(DISTINCT bucket) FROM sample"), 1);
        // quote() prints a blob as hex, so this checks the stored bytes themselves and that the
        // column does not hold text.
        EXPECT_EQ(db.text("SELECT quote(host) FROM server WHERE address = '127.0.0.2'"),
                  "X'5E314B656C20486F6C6C6F77'");
        // The silent one is kept, without a ping.
        EXPECT_EQ(db.text("SELECT coalesce(ping, 'none') FROM sample JOIN server ON id = server "
                          "WHERE address = '127.0.0.4'"),
                  "none");
    }
    const auto samples = run({"--history", "127.0.0.3", "--json", "--hours", "1"});
    ASSERT_EQ(samples.exitCode, 0) << samples.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(samples.out)).object();
    EXPECT_EQ(o["hostname"].toString(), "Vorn Deep");
    const QJsonArray rows = o["samples"].toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["players"].toInt(), 6);
    EXPECT_EQ(rows[0]["maximum"].toInt(), 8);
    // Half the round trip of 20 ms.
    EXPECT_GE(rows[0]["ping"].toInt(), 9);
    // ISO 8601 with the offset, on a 5-minute boundary.
    const QString time = rows[0]["time"].toString();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d[05]:00[+-]\d\d:\d\d$)")
                    .match(time)
                    .hasMatch())
        << time.toStdString();

    const auto busy = run({"--busy-hours", "127.0.0.3"});
    EXPECT_EQ(busy.exitCode, 0) << busy.err;
    // A single sample of 6 players gives an average of 6.0.
    EXPECT_NE(busy.out.find("6.0"), std::string::npos) << busy.out;
    EXPECT_NE(busy.out.find("Sun"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Status 1 stands for an address without history, 2 for a file that cannot be used: one is
    // missing, the other is the fixture, a text file and no database.
    const Case cases[] = {
        {{"--history", "127.0.0.99"}, 1},
        {{"--busy-hours", "127.0.0.99", "--json"}, 1},
        {{"--history", "127.0.0.3", "--history-file", dataDir.file("missing.sqlite")}, 2},
        {{"--busy-hours", "127.0.0.3", "--history-file", fixture.path()}, 2},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1];
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Asking for the history must not create the file.
    EXPECT_FALSE(std::filesystem::exists(dataDir.file("missing.sqlite")));

    // --history-file moves it for one run, and "Save history" off opens nothing.
    const std::vector<std::string> again{"--list",
                                         "--master",
                                         "127.0.0.1",
                                         "--config-dir",
                                         confDir.path(),
                                         "--wait",
                                         "1",
                                         "--history-file",
                                         dataDir.file("other.sqlite")};
    const auto other = run(again);
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(Db(dataDir.file("other.sqlite")).number("SELECT count(*) FROM sample"), 3);
    // Still 3, so the second run added nothing to the usual database.
    EXPECT_EQ(Db(dbPath()).number("SELECT count(*) FROM sample"), 3);
    // Removed so that its absence after the next run shows that nothing was recorded.
    std::filesystem::remove(dataDir.file("other.sqlite"));
    {
        const std::string folder = userDir.path() + "/BexilScanner";
        std::filesystem::create_directories(folder);
        QSettings store(QString::fromStdString(folder + "/BexilScanner.conf"),
                        QSettings::IniFormat);
        store.setValue("Save history", 0);
        // Writes the file now, so that status() can report a failed write. Without the setting in
        // place the next run would record as before.
        store.sync();
        ASSERT_EQ(store.status(), QSettings::NoError);
    }
    // The same arguments as before: the setting wins over --history-file, and the list still
    // succeeds.
    const auto off = run(again);
    EXPECT_EQ(off.exitCode, 0) << off.err;
    EXPECT_FALSE(std::filesystem::exists(dataDir.file("other.sqlite")));
}
