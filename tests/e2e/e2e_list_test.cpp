// The list mode's additions checked from outside: what changed since an
// earlier look, against the lab on loopback.
#include "lab_test_support.h"
#include "process.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// The later look: Ashen Gate is gone, Vorn Deep runs another map, Ulma's
// Rest and Sarne Watch are new; the load of Kel Hollow changed, which counts
// as nothing.
const char* const kEarlier = "127.0.0.2 | Kel Hollow   | kel   | 0 | 3 | 8 | 10\n"
                             "127.0.0.3 | ^4Vorn Deep  | vorn  | 3 | 6 | 8 | 20\n"
                             "127.0.0.4 | Ashen Gate   | ashk  | 4 | 0 | 4 | 30\n"
                             "127.0.0.5 | Osk Bastion  | osk   | 7 | 8 | 8 | 40\n";
const char* const kLater = "127.0.0.2 | Kel Hollow   | kel   | 0 | 5 | 8 | 10\n"
                           "127.0.0.3 | ^4Vorn Deep  | yssa  | 3 | 6 | 8 | 20\n"
                           "127.0.0.5 | Osk Bastion  | osk   | 7 | 8 | 8 | 40\n"
                           "127.0.0.6 | Ulma's Rest  | ulma  | 2 | 1 | 8 | 50\n"
                           "127.0.0.7 | Sarne Watch  | sarne | 6 | 0 | 6 | 60\n";

// One expected row: change is the word in the JSON, mark the character that opens the table's line
// for the same state, so one set of rows serves both output forms.
struct Expected {
    const char* ip;
    const char* change;
    char mark;
    const char* map;
};
const Expected kChanges[] = {
    {"127.0.0.2", "same", ' ', "kel"},  {"127.0.0.3", "changed", '*', "yssa"},
    {"127.0.0.5", "same", ' ', "osk"},  {"127.0.0.6", "new", '+', "ulma"},
    {"127.0.0.7", "new", '+', "sarne"}, {"127.0.0.4", "gone", '-', "ashk"},
};

// Runs the scanner as its own process against a lab that serves a fixture. A test that compares
// two looks swaps the lab in between, while confDir and userDir stay the same for both runs.
class ListE2E : public ::testing::Test {
  protected:
    void startLab(const labtest::TempFile& fixture) {
        // The old lab must be gone before the new one starts: make_unique builds its object before
        // the assignment drops the old one, and both would then want the same loopback addresses.
        lab.reset();
        lab = std::make_unique<labtest::Lab>(
            std::vector<std::string>{"--fixture", fixture.path(), "--no-debug"});
        ASSERT_TRUE(lab->waitReady()) << lab->errors();
    }
    e2e::Result list(std::vector<std::string> extra) {
        // Extra arguments follow the common ones. A test that needs another wait or environment,
        // such as the one with the capped queue, builds its own command line.
        std::vector<std::string> args{"--list",       "--master", "127.0.0.1", "--config-dir",
                                      confDir.path(), "--wait",   "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        e2e::Process p(BEXIL_SCANNER_EXE, args,
                       {{"XDG_CONFIG_HOME", userDir.path()}, {"QT_QPA_PLATFORM", "offscreen"}});
        return p.wait(20s);
    }
    // The earlier look, kept as a script would keep it.
    std::string earlierJson() {
        startLab(earlier);
        const auto r = list({"--json"});
        // EXPECT, since gtest's ASSERT returns without a value and does not compile in a function
        // that returns a string.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string path = confDir.file("earlier.json");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the next scanner run reads it.
        std::ofstream(path) << r.out;
        return path;
    }

    // Members are destroyed in reverse order, so lab, declared last, goes before the fixture files
    // and directories it was started with.
    labtest::TempFile earlier{kEarlier}, later{kLater};
    e2e::TempDir confDir, userDir;
    std::unique_ptr<labtest::Lab> lab;
};

// The first run's JSON is the baseline that the second run reads through --since, so this also
// checks that the program can read what it writes.
TEST_F(ListE2E, SinceMarksTwoNewOneGoneAndOneChanged) {
    const std::string path = earlierJson();
    startLab(later);
    const auto r = list({"--json", "--since", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    ASSERT_TRUE(doc.isArray()) << r.out;
    const QJsonArray rows = doc.array();
    // Five servers of the later look and one gone make 6. ASSERT, because the loop below indexes
    // rows by kChanges.
    ASSERT_EQ(rows.size(), qsizetype(std::size(kChanges))) << r.out;
    for (size_t i = 0; i < std::size(kChanges); ++i) {
        const QJsonObject o = rows[qsizetype(i)].toObject();
        SCOPED_TRACE(kChanges[i].ip);
        EXPECT_EQ(o["ip"].toString().toStdString(), kChanges[i].ip);
        EXPECT_EQ(o["change"].toString().toStdString(), kChanges[i].change);
        EXPECT_EQ(o["map"].toString().toStdString(), kChanges[i].map);
        // The mark is for the table; JSON has the word in "change" instead.
        EXPECT_FALSE(o.contains("mark"));
    }
    // The gone one keeps what was last known of it.
    const QJsonObject gone = rows.last().toObject();
    EXPECT_EQ(gone["hostname"].toString(), "Ashen Gate");
    // The later lab does not serve this address, so the values can come from the --since file
    // alone. They go back to the earlier fixture's 4, 0 and 4: the type, the players and the
    // maximum.
    EXPECT_EQ(gone["load"].toString(), "0/4");
    EXPECT_EQ(gone["type"].toString(), "RAIL");
    // The default of -1 tells a missing or non-numeric count from a true 0.
    EXPECT_EQ(gone["players"].toInt(-1), 0);
    EXPECT_EQ(gone["max_players"].toInt(-1), 4);
}

// A file from before the counts: the gone server gets them from its load,
// like every other row.
TEST_F(ListE2E, SinceAgainstAFileWithoutCountsGivesThemToTheGone) {
    const std::string path = confDir.file("older.json");
    std::ofstream(path) << R"([{"hostname": "Ashen Gate", "ip": "127.0.0.4", "load": "2/4",
                                "map": "ashk", "ping": 15, "ping_us": 15000, "type": "RAIL"}])";
    startLab(later);
    const auto r = list({"--json", "--since", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    // The file knows Ashen Gate alone, so the five servers of the later look are new to it and the
    // gone one makes six.
    ASSERT_EQ(rows.size(), 6) << r.out;
    for (const auto& v : rows) {
        const QJsonObject o = v.toObject();
        SCOPED_TRACE(o["ip"].toString().toStdString());
        const QString load = o["load"].toString();
        // Loads here are one digit, a slash and one digit, so characters 0 and 2 are the counts:
        // the gone server's "2/4" must give 2 players and a maximum of 4. The length is asserted
        // before the indexing.
        ASSERT_EQ(load.size(), 3);
        EXPECT_EQ(o["players"].toInt(-1), load[0].digitValue());
        EXPECT_EQ(o["max_players"].toInt(-1), load[2].digitValue());
        EXPECT_EQ(o["change"].toString(), o["ip"] == "127.0.0.4" ? "gone" : "new");
    }
}

TEST_F(ListE2E, SinceInTheTableMarksTheFirstColumn) {
    const std::string path = earlierJson();
    startLab(later);
    const auto r = list({"--since", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), std::size(kChanges) + 1) << r.out;
    // With --since a mark and a space stand before each row, and the header is indented by two to
    // match. rfind(text, 0) == 0 means "starts with", here and below.
    EXPECT_EQ(lines[0].rfind("  HOST", 0), 0u) << lines[0];
    for (size_t i = 0; i < std::size(kChanges); ++i) {
        SCOPED_TRACE(kChanges[i].ip);
        // Row i sits at i + 1, under the header. The maps are lower case and the host names
        // capitalised, so find() passes over "Osk Bastion" and meets "osk" in the map column.
        const std::string& l = lines[i + 1];
        ASSERT_GE(l.size(), 3u);
        EXPECT_EQ(l[0], kChanges[i].mark);
        EXPECT_EQ(l[1], ' ');
        EXPECT_NE(l.find(kChanges[i].ip), std::string::npos) << l;
        // Columns line up under the header.
        EXPECT_EQ(l.find(kChanges[i].map), lines[0].find("MAP")) << l;
    }
}

// A later run against its own output with --since: what was gone stays out.
TEST_F(ListE2E, SinceAgainstAMarkedOutputIgnoresItsGoneOnes) {
    const std::string first = earlierJson();
    startLab(later);
    const auto marked = list({"--json", "--since", first});
    ASSERT_EQ(marked.exitCode, 0) << marked.err;
    const std::string path = confDir.file("marked.json");
    std::ofstream(path) << marked.out;
    // The lab is the same as for the marked run, so its five servers come out as "same". A sixth
    // row would mean that Ashen Gate, "gone" in the file, was taken for a server once more.
    const auto r = list({"--json", "--since", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(rows.size(), 5) << r.out;
    for (const auto& v : rows)
        EXPECT_EQ(v.toObject()["change"].toString(), "same") << r.out;
}

TEST_F(ListE2E, SinceFileThatCannotBeUsedIsOneLineAndStatusTwo) {
    const std::string notJson = confDir.file("notes.txt");
    std::ofstream(notJson) << "Kel Hollow was full\n";
    const std::string noAddress = confDir.file("noaddr.json");
    std::ofstream(noAddress) << R"([{"hostname": "Kel Hollow", "map": "kel"}])";
    // Each file with the start of its message: one that does not exist, one that is not JSON, and
    // one that is a proper list whose entry has no "ip".
    const std::map<std::string, std::string> cases = {
        {confDir.file("missing.json"), "cannot read --since file '" + confDir.file("missing.json")},
        {notJson, "--since file '" + notJson + "' is not a list from --json"},
        {noAddress, "--since file '" + noAddress + "' has a server without an address"},
    };
    // With the lab up, status 2 comes from the file and not from a missing master, which ends a
    // watch with 2 as well.
    startLab(later);
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        const auto r = list({"--since", file});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        // Compared as a prefix, so more words may follow; the count of newlines below holds them
        // to the same line.
        EXPECT_EQ(r.err.rfind("bexil-scanner: " + message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Link quality: the lab drops every 4th probe of each server and delays
// each reply up to 10 ms more, uniformly; half of that round trip is a
// sample, so the mean |difference| of two samples is 10 / 3 / 2 ms.
TEST_F(ListE2E, ProbesReportLossMedianAndJitter) {
    labtest::TempFile steady{"127.0.0.2 | Kel Hollow  | kel  | 0 | 3 | 8 | 20\n"
                             "127.0.0.3 | Osk Bastion | osk  | 7 | 8 | 8 | 60\n"};
    // Built directly, since startLab() passes no loss or jitter options. lab is still null here,
    // so there is nothing to stop first.
    lab = std::make_unique<labtest::Lab>(std::vector<std::string>{
        "--fixture", steady.path(), "--no-debug", "--drop-every", "4", "--jitter", "10"});
    ASSERT_TRUE(lab->waitReady()) << lab->errors();
    // With every 4th dropped, 20 probes lose 5, which is the 25% expected below.
    const auto r = list({"--json", "--probes", "20"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(rows.size(), 2) << r.out;
    // By row: the medians expected are 12.5 and 32.5 ms, each within 2, so rows in the wrong order
    // would show.
    const double delays[] = {20, 60};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject o = rows[i].toObject();
        SCOPED_TRACE(o["ip"].toString().toStdString());
        ASSERT_TRUE(o["loss_pct"].isDouble() && o["ping_median"].isDouble() &&
                    o["jitter_ms"].isDouble())
            << r.out;
        // Five points are one probe of 20, so one loss more or less still passes.
        EXPECT_NEAR(o["loss_pct"].toDouble(), 25, 5);
        // Half of delay + 0..10 ms: its median near delay / 2 + 2.5.
        EXPECT_NEAR(o["ping_median"].toDouble(), delays[i] / 2 + 2.5, 2);
        // The mean over so few samples, about 15, scatters widely: 0.47 to 2.87 pass around the
        // expected 1.67.
        EXPECT_NEAR(o["jitter_ms"].toDouble(), 10.0 / 6, 1.2);
        // Two decimals.
        const double j = o["jitter_ms"].toDouble() * 100;
        // Times 100, such a value is whole but for binary rounding, which the 1e-6 allows for:
        // 1.67 passes, while 1.675 gives 167.5 and fails.
        EXPECT_NEAR(j, std::round(j), 1e-6);
    }
    // Just the headings matter here, so two probes will do.
    const auto table = list({"--probes", "2"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Without --since there is no mark column, so HOST stands at the very edge.
    EXPECT_EQ(table.out.rfind("HOST", 0), 0u);
    const std::string head = table.out.substr(0, table.out.find('\n'));
    EXPECT_NE(head.find("PING  MEDIAN  LOSS%  JITTER"), std::string::npos) << table.out;
}

TEST_F(ListE2E, WithoutProbesTheOutputHasNoLinkFigures) {
    startLab(earlier);
    const auto r = list({"--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(rows.size(), 4) << r.out;
    // "change" is checked along with the link figures, as it belongs to --since, which this run
    // does not use either.
    for (const auto& v : rows)
        for (const char* key : {"ping_median", "loss_pct", "jitter_ms", "change"})
            EXPECT_FALSE(v.toObject().contains(key)) << key;
    const auto table = list({});
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')).find("MEDIAN"), std::string::npos);
}

// A queue far too small for the list's replies: the probes are paced to it,
// every server is pinged truly, and --stats says the queue fell short.
TEST_F(ListE2E, ACappedReceiveQueueLosesNoReplyAndSaysSo) {
    constexpr int kServers = 3000, kHoldMs = 2;
    std::string lines;
    for (int i = 0; i < kServers; ++i)
        lines += "127.0." + std::to_string(20 + i / 250) + "." + std::to_string(2 + i % 250) +
                 " | Tarn Keep " + std::to_string(i) + " | tarn | 0 | 1 | 8 | " +
                 std::to_string(kHoldMs) + "\n";
    labtest::TempFile many{lines};
    startLab(many);
    // Not through list(): this run needs a longer --wait, and the cap on the queue goes in through
    // the environment.
    std::vector<std::string> args{"--list",       "--json",    "--stats",
                                  "--master",     "127.0.0.1", "--config-dir",
                                  confDir.path(), "--wait",    "20"};
    e2e::Process p(BEXIL_SCANNER_EXE, args,
                   {{"XDG_CONFIG_HOME", userDir.path()},
                    {"QT_QPA_PLATFORM", "offscreen"},
                    {"BEXIL_TEST_RCVBUF", "4096"}});
    const auto r = p.wait(60s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // "got" must equal the cap set above, which shows that the run really had the small queue.
    EXPECT_NE(r.err.find("receive buffer: asked 33554432, got 4096\n"), std::string::npos) << r.err;
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(rows.size(), kServers);
    int unanswered = 0, far = 0;
    for (const auto& v : rows) {
        const QJsonObject o = v.toObject();
        // An unanswered server stays in the list with a null ping. It is counted apart and
        // skipped, because the checks below need a number.
        if (o["ping"].isNull()) {
            ++unanswered;
            continue;
        }
        // Whole ms shown, the exact half round trip beside it.
        EXPECT_EQ(o["ping"].toInt(), o["ping_us"].toInteger() / 1000);
        // Half of the 2 ms hold is 1 ms, so a ping over 4 ms counts as far. Up to 149 of the 3000
        // may be.
        if (std::abs(o["ping_us"].toDouble() / 1000 - kHoldMs / 2.0) > 3) ++far;
    }
    EXPECT_EQ(unanswered, 0);
    // The lab may be late now and then on a loaded machine; most are true.
    EXPECT_LT(far, kServers / 20);
}

// ---- only some rows: the window's search and quick filters

// Pings are half the delays: 10, 30, 60, 120 and 20 ms; Ulma's never answers.
struct FindServer {
    const char* line;
    // What the JSON must give for the line. A player count of "x" comes out as 0, yet the filters
    // take that row as neither empty nor having a free slot.
    int players, maximum;
};
const FindServer kFindServers[] = {
    {"127.0.0.2 | ^1Kel^7 HOLLOW   | kel       | 0 | 0 | 8 | 20", 0, 8},
    {"127.0.0.3 | ^4Зал ^7Ветров   | osk       | 3 | 3 | 8 | 60", 3, 8},
    {"127.0.0.4 | ^2ЗАЛ ^3Ёлок     | vorn      | 4 | 8 | 8 | 120", 8, 8},
    {"127.0.0.5 | Тарн ^5Зимний    | hollowfen | 2 | x | 8 | 240", 0, 8},
    {"127.0.0.6 | Who Rules Ulma?  | ulma      | 6 | 5 | 8 | silent", 5, 8},
    {"127.0.0.7 | ^3ёлочный ^7Двор | sarne     | 0 | 2 | 6 | 40", 2, 6},
};

std::string findFixture() {
    std::string text;
    for (const auto& s : kFindServers)
        text += std::string(s.line) + "\n";
    return text;
}

// The scanner gets userDir as XDG_CONFIG_HOME and so finds the settings that SetUp() stores there.
// They would hide or reorder rows if list mode applied them, which is what the tests rule out.
class FindE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        // The user settings as the window leaves them: every quick filter on,
        // favourites first, and a favourite that a tab glued to another
        // address, which cannot be kept.
        const std::string folder = userDir.path() + "/BexilScanner";
        std::filesystem::create_directories(folder);
        QSettings store(QString::fromStdString(folder + "/BexilScanner.conf"),
                        QSettings::IniFormat);
        store.setValue("Favourite servers", "127.0.0.7 127.0.0.3\t127.0.0.4");
        for (const char* flag :
             {"Hide full", "Hide empty", "Ping limit on", "Favourites only", "Favourites first"})
            store.setValue(flag, 1);
        // Below the fixture's lowest ping of 10 ms: if this limit were applied, every server that
        // answers would drop out.
        store.setValue("Ping limit", 5);
        // Written out now, because the scanner is another process and reads the file from disk.
        store.sync();
        ASSERT_EQ(store.status(), QSettings::NoError);
        startLab({});
    }
    void startLab(std::vector<std::string> extra) {
        lab.reset();
        std::vector<std::string> args{"--fixture", fixture.path(), "--no-debug"};
        args.insert(args.end(), extra.begin(), extra.end());
        lab = std::make_unique<labtest::Lab>(args);
        ASSERT_TRUE(lab->waitReady()) << lab->errors();
    }
    // The default of 2 s outlasts the one second for which an unanswered server passes the ping
    // limit; the test of that second asks for less.
    e2e::Result list(std::vector<std::string> extra, const std::string& wait = "2") {
        std::vector<std::string> args{"--list",       "--master", "127.0.0.1", "--config-dir",
                                      confDir.path(), "--wait",   wait};
        args.insert(args.end(), extra.begin(), extra.end());
        e2e::Process p(BEXIL_SCANNER_EXE, args,
                       {{"XDG_CONFIG_HOME", userDir.path()}, {"QT_QPA_PLATFORM", "offscreen"}});
        return p.wait(20s);
    }
    // The addresses of a --json run, in order, with the counts checked.
    std::vector<std::string> jsonAddresses(const e2e::Result& r) {
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
        EXPECT_TRUE(doc.isArray()) << r.out;
        std::vector<std::string> ips;
        for (const auto& v : doc.array()) {
            const QJsonObject o = v.toObject();
            const std::string ip = o["ip"].toString().toStdString();
            ips.push_back(ip);
            const auto s = std::find_if(
                std::begin(kFindServers), std::end(kFindServers),
                [&](const FindServer& f) { return std::string(f.line).rfind(ip + " ", 0) == 0; });
            // Reported without stopping, since this function returns a value; the continue keeps
            // the end iterator from being read. The address is already in ips, so the caller's
            // comparison shows it too.
            if (s == std::end(kFindServers)) {
                ADD_FAILURE() << "not in the fixture: " << ip;
                continue;
            }
            EXPECT_EQ(o["players"].toInt(-1), s->players) << ip;
            EXPECT_EQ(o["max_players"].toInt(-1), s->maximum) << ip;
        }
        return ips;
    }

    labtest::TempFile fixture{findFixture()};
    e2e::TempDir confDir, userDir;
    std::unique_ptr<labtest::Lab> lab;
};

std::vector<std::string> addresses(std::initializer_list<int> last) {
    std::vector<std::string> ips;
    for (const int n : last)
        ips.push_back("127.0.0." + std::to_string(n));
    return ips;
}

TEST_F(FindE2E, EachOptionLeavesTheRowsOfItsRule) {
    // ips is compared whole and in order, so a case without --sort checks the order as well.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> ips;
    };
    // Two of them traced: --hide-full drops 8/8 and x/8 and leaves 2, 3, 6 and 7; by ping
    // descending those are 30, 20 and 10 ms with the silent one last, so 3, 7, 2, 6. --hide-empty
    // under 45 ms leaves 3 with 30 ms and 7 with 20, so by ping 7, 3.
    const Case cases[] = {
        {"none: the stored filters and order are the window's", {}, addresses({2, 3, 4, 5, 6, 7})},
        {"host name without colour codes, Latin either case",
         {"--search", "kel hollow"},
         addresses({2})},
        {"the map too", {"--search", "HOLLOW"}, addresses({2, 5})},
        {"Cyrillic either case", {"--search", "зал"}, addresses({3, 4})},
        {"Ё and ё", {"--search", "ЁЛ"}, addresses({4, 7})},
        {"е is not ё", {"--search", "ел"}, {}},
        {"a question mark as typed", {"--search", "ulma?"}, addresses({6})},
        {"hide empty: x/8 is not empty", {"--hide-empty"}, addresses({3, 4, 5, 6, 7})},
        {"hide full: x/8 has no free slot", {"--hide-full"}, addresses({2, 3, 6, 7})},
        {"ping limit, the stored one not used; the silent one's second is over",
         {"--max-ping", "45"},
         addresses({2, 3, 7})},
        {"favourites: only the stored address that can be kept", {"--favourites"}, addresses({7})},
        {"search, hide empty and a ping limit",
         {"--search", "зал", "--hide-empty", "--max-ping", "80"},
         addresses({3, 4})},
        {"filtered rows sorted by ping",
         {"--hide-empty", "--max-ping", "45", "--sort", "ping"},
         addresses({7, 3})},
        {"by ping descending, unanswered last",
         {"--hide-full", "--sort", "ping,desc"},
         addresses({3, 7, 2, 6})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const auto r = list(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A filter that matches nothing, as "ел" does, is no cause for a message.
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(jsonAddresses(r), c.ips) << r.out;
    }
}

// Windows-1251 has no '¿': the search matches nothing, and is not taken
// for "ulma?" with a question mark where the character was.
TEST_F(FindE2E, ASearchTheCodePageCannotHoldMatchesNothingAndSaysSoOnce) {
    const auto r = list({"--search", "ulma¿", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(jsonAddresses(r).empty()) << r.out;
    // Compared whole and not as a prefix, so a second copy of the message would fail. No match is
    // still a success, with status 0.
    EXPECT_EQ(r.err, "bexil-scanner: --search 'ulma¿' has characters that Windows-1251 lacks, so "
                     "no server can match\n");
}

// The table prints the same rows, in UTF-8.
TEST_F(FindE2E, TheTableShowsTheChosenRows) {
    const auto r = list({"--search", "зал", "--hide-full", "--max-ping", "80"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream in(r.out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("HOST", 0), 0u) << lines[0];
    // The fixture has "^4Зал ^7Ветров", so this also checks that the colour codes are not printed.
    EXPECT_EQ(lines[1].rfind("Зал Ветров", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("127.0.0.3"), std::string::npos) << lines[1];
}

// Printed before its probe is a second old, a server that has not answered
// stays under the ping limit, as the window keeps it.
TEST_F(FindE2E, AnUnansweredServerStaysUnderThePingLimitForASecond) {
    const auto r = list({"--max-ping", "45", "--json"}, "0.8");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(jsonAddresses(r), addresses({2, 3, 6, 7})) << r.out;
}

// The master closes well after the probes went out: the close forgets them,
// and the list printed at once still leaves the silent one out.
TEST_F(FindE2E, AfterTheMasterClosesThePingLimitStillKnowsWhenProbesWentOut) {
    // Replaces the lab that SetUp() started. 1500 ms is past the second after which silence counts
    // as over the limit, and well before the 5 s wait below, so the close comes first.
    startLab({"--close-after", "1500"});
    const auto r = list({"--max-ping", "45", "--json"}, "5");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(jsonAddresses(r), addresses({2, 3, 7})) << r.out;
}

// ---- watching from a script

// Kesh Hollow is full until the lab's third list answer; Vorn Deep stays full.
const char* const kFullServers = "127.0.0.2 | ^1Kesh^7 Hollow | kel  | 0 | 8 | 8 | 10\n"
                                 "127.0.0.3 | Vorn Deep        | vorn | 3 | 8 | 8 | 20\n";

// Runs the watch until it ends by itself. The tests set its duration beside the number of list
// requests in the lab's log, so a refresh too many shows as well as one too late.
class WatchE2E : public ::testing::Test {
  protected:
    void startLab(std::vector<std::string> extra) {
        std::vector<std::string> args{"--fixture", fixture.path(), "--no-debug"};
        args.insert(args.end(), extra.begin(), extra.end());
        lab = std::make_unique<labtest::Lab>(args);
        ASSERT_TRUE(lab->waitReady()) << lab->errors();
    }
    // The run with its time; intervalMs 0 keeps the program's own.
    e2e::Result watch(std::vector<std::string> extra, int intervalMs) {
        std::vector<std::string> args{"--master", "127.0.0.1", "--config-dir", confDir.path()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", userDir.path()},
                                               {"QT_QPA_PLATFORM", "offscreen"}};
        // Names to keep out of the child's environment, so that a value set where the tests run
        // cannot replace the program's own interval.
        std::vector<std::string> unset;
        if (intervalMs > 0)
            env["BEXIL_TEST_WATCH_INTERVAL_MS"] = std::to_string(intervalMs);
        else
            unset.push_back("BEXIL_TEST_WATCH_INTERVAL_MS");
        e2e::Process p(BEXIL_SCANNER_EXE, args, env, unset);
        const auto start = std::chrono::steady_clock::now();
        e2e::Result r = p.wait(60s);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return r;
    }
    int listRequests() {
        // The text is not one the lab is expected to print: the call just waits out its 50 ms, so
        // that lines() below is up to date.
        lab->waitForLine("(read what the lab printed so far)", 50ms);
        const auto lines = lab->lines();
        return int(std::count(lines.begin(), lines.end(), "master: <- ?G"));
    }

    labtest::TempFile fixture{kFullServers};
    e2e::TempDir confDir, userDir;
    std::unique_ptr<labtest::Lab> lab;
    // Set by watch(), so it holds the time of the latest run.
    std::chrono::milliseconds took{};
};

TEST_F(WatchE2E, UntilFreeExitsWithTheServersLineAtTheRefreshThatFreesIt) {
    labtest::TempFile loads("list 3 | 127.0.0.2 | 5\n");
    startLab({"--loads", loads.path()});
    const auto r = watch(
        {"--watch", "127.0.0.2", "--watch", "127.0.0.9", "--until-free", "--wait", "30"}, 1500);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    std::istringstream out(r.out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(out, l);)
        lines.push_back(l);
    // The header and the freed server; Vorn Deep, full and not watched, must not appear.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("HOST", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Kesh Hollow", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("5/8"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("127.0.0.2"), std::string::npos) << lines[1];
    // The third list freed the slot, and no fourth was asked for.
    EXPECT_EQ(listRequests(), 3) << lab->output();
    // Lists go out at about 0, 1500 and 3000 ms, so the third cannot come before 3000. The upper
    // bound is the time of a fourth, 4500, with 1500 to spare.
    EXPECT_GE(took.count(), 2 * 1500);
    EXPECT_LT(took.count(), 3 * 1500 + 1500) << lab->output();
}

// The program's own interval: no refresh rate stored, so 10 s.
TEST_F(WatchE2E, UntilFreeKeepsTenSecondsBetweenLists) {
    // The slot opens after one second, between the first list and the second, so the second is the
    // one to show 7/8.
    labtest::TempFile loads("after 1000 | 127.0.0.3 | 7\n");
    startLab({"--loads", loads.path()});
    const auto r = watch({"--watch", "127.0.0.3", "--until-free", "--json"}, 0);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(rows.size(), 1) << r.out;
    EXPECT_EQ(rows[0].toObject()["ip"].toString(), "127.0.0.3");
    EXPECT_EQ(rows[0].toObject()["load"].toString(), "7/8");
    // A shorter interval would mean more requests and an earlier end, so the count and the times
    // below check it from two sides.
    EXPECT_EQ(listRequests(), 2) << lab->output();
    EXPECT_GE(took.count(), 10000);
    EXPECT_LT(took.count(), 10000 + 5000);
}

TEST_F(WatchE2E, UntilFreeEndsWithOneAtTheTimeLimitAndTwoWithoutAMaster) {
    // lab holds the options for the lab, message the start of the line on stderr; leastMs and
    // mostMs bound the time of the run.
    struct Case {
        const char* name;
        std::vector<std::string> lab;
        int exitCode;
        std::string message;
        int leastMs, mostMs;
    };
    // Status 1 means that the time ran out, 2 that the master was absent or went away. The close
    // at 1200 ms comes before the 3 s limit, so it decides the last case.
    const Case cases[] = {
        {"still full", {}, 1, "no watched server had a free slot within 3 s", 3000, 6000},
        {"no master",
         {"--no-master"},
         2,
         "cannot connect to the master server 127.0.0.1 (error 10061: connection refused)",
         0,
         3000},
        {"master closes",
         {"--close-after", "1200"},
         2,
         "the master server closed the connection",
         1200,
         4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // startLab() of this fixture does not stop a running lab first, so the one from the case
        // before is taken down here.
        lab.reset();
        startLab(c.lab);
        const auto r = watch({"--watch", "127.0.0.2", "--until-free", "--wait", "3"}, 1000);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Nothing on stdout when no slot was found, so a script can take any output there as a
        // freed server.
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err.rfind("bexil-scanner: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_GE(took.count(), c.leastMs);
        EXPECT_LT(took.count(), c.mostMs);
    }
}

} // namespace
