// The scanner and the lab as separate processes on loopback, checked by what
// a script or a user sees: the printed list, exit codes, files.
#include "lab_test_support.h"
#include "process.h"
#include "tests/support/webscript.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Runs the scanner as a child process against a lab process that plays the master and six game
// servers on loopback, then checks exit codes, output and the files left behind. The fixture text
// feeds the lab and kRows holds what the scanner should show for the same lines, so the two must
// change together and keep the same order. A typical test starts the lab, then either runs one
// --list to its end through list(), or holds a window process, waits for a line from the lab and
// sends a signal. Scanner runs share the fixed local ports 22001 and 22002, so one must have ended
// before the next can bind.
const char* const kFixture = "127.0.0.2 | ^1Red^7 Fortress | kesh | 0 | 3 | 8 | 10\n"
                             "127.0.0.3 | ^4Blue Haven     | vorn | 3 | 6 | 8 | 40\n"
                             "127.0.0.4 | Клан ^3Волков    | ruun | 4 | 0 | 4 | 100\n"
                             "127.0.0.5 | Slow One         | osk  | 7 | 8 | 8 | 200\n"
                             "127.0.0.6 | Never Answers    | esk  | 0 | 2 | 8 | silent\n"
                             "127.0.0.7 | Type Five        | yssa | 5 | 1 | 8 | 60\n";

struct Expected {
    const char* ip;
    const char* host;
    const char* type;
    const char* load;
    // The round trip the lab adds, not the ping shown: 40 here means a ping near 20.
    int delayMs; // -1 silent
};
// In fixture order, because the JSON test compares by index. Type 5 has no name and is shown as
// the bare number.
const Expected kRows[] = {
    {"127.0.0.2", "Red Fortress", "DM", "3/8", 10},   {"127.0.0.3", "Blue Haven", "CTF", "6/8", 40},
    {"127.0.0.4", "Клан Волков", "RAIL", "0/4", 100}, {"127.0.0.5", "Slow One", "DOM", "8/8", 200},
    {"127.0.0.6", "Never Answers", "DM", "2/8", -1},  {"127.0.0.7", "Type Five", "5", "1/8", 60}};

// What tells Qt where a window could go; the command-line tests run without.
const std::vector<std::string> kDisplayVariables = {"DISPLAY", "WAYLAND_DISPLAY",
                                                    "QT_QPA_PLATFORM"};

// gtest builds a new object for each test, so folders and settings do not carry over. Members are
// destroyed in reverse order: the lab goes first, while the fixture file it was given still
// exists.
class E2E : public ::testing::Test {
  protected:
    // Must return void, since ASSERT_TRUE leaves the function with a plain return. It ends this
    // helper, not the calling test. Extra arguments come after the defaults.
    void startLab(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--fixture", fixture.path(), "--no-debug"};
        args.insert(args.end(), extra.begin(), extra.end());
        lab = std::make_unique<labtest::Lab>(args);
        ASSERT_TRUE(lab->waitReady()) << lab->errors();
    }
    // Points the settings store at a temporary folder, so that a run neither reads nor changes the
    // user's own settings, and lets Qt start without a display.
    std::map<std::string, std::string> env() const {
        return {{"XDG_CONFIG_HOME", userDir.path()}, {"QT_QPA_PLATFORM", "offscreen"}};
    }
    e2e::Result list(std::vector<std::string> extra, std::chrono::milliseconds timeout = 20s) {
        std::vector<std::string> args{"--list", "--master", "127.0.0.1", "--config-dir",
                                      confDir.path()};
        args.insert(args.end(), extra.begin(), extra.end());
        e2e::Process p(BEXIL_SCANNER_EXE, args, env());
        return p.wait(timeout);
    }

    labtest::TempFile fixture{kFixture};
    e2e::TempDir confDir, userDir;
    std::unique_ptr<labtest::Lab> lab;
};

// Without --sort the rows come in the order of the fixture, so each is matched by its index. The
// two-second wait leaves ample time for the slowest answer, 200 ms.
TEST_F(E2E, ListAsJsonHasEveryServerWithHalfItsRoundTrip) {
    startLab();
    const auto r = list({"--json", "--wait", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    ASSERT_TRUE(doc.isArray()) << r.out;
    const QJsonArray rows = doc.array();
    ASSERT_EQ(rows.size(), qsizetype(std::size(kRows)));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const auto& e = kRows[i];
        const QJsonObject o = rows[qsizetype(i)].toObject();
        SCOPED_TRACE(e.ip);
        EXPECT_EQ(o["ip"].toString().toStdString(), e.ip);
        EXPECT_EQ(o["hostname"].toString().toStdString(), e.host);
        EXPECT_EQ(o["type"].toString().toStdString(), e.type);
        EXPECT_EQ(o["load"].toString().toStdString(), e.load);
        // A silent server stays in the list with an explicit null. A missing key would be
        // undefined rather than null and fail here, and a zero would look like a very fast server.
        if (e.delayMs < 0) {
            EXPECT_TRUE(o["ping"].isNull());
        } else {
            // Half the injected round trip, whole milliseconds, within 2 ms.
            const int ping = o["ping"].toInt(-100);
            // The default of -100 lies below each lower bound, so a ping that is missing or not a
            // whole number fails. For a delay of 200 the accepted range is 98 to 102.
            EXPECT_GE(ping, e.delayMs / 2 - 2);
            EXPECT_LE(ping, e.delayMs / 2 + 2);
        }
    }
}

// A missing ping does not count as the largest one: if it did, descending order would put Never
// Answers on top.
TEST_F(E2E, TableSortedByPingDescendingPutsSilentServersLast) {
    startLab();
    const auto r = list({"--sort", "ping,desc", "--wait", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // One heading and six rows make 7 lines; getline gives no extra one for the final newline. The
    // loop below indexes up to lines[6], so a wrong count has to stop the test here.
    ASSERT_EQ(lines.size(), std::size(kRows) + 1) << r.out;
    EXPECT_EQ(lines[0].rfind("HOST", 0), 0u);
    const char* order[] = {"Slow One",   "Клан Волков",  "Type Five",
                           "Blue Haven", "Red Fortress", "Never Answers"};
    // rfind with position 0 can match only at the start, which makes it a prefix test. It works
    // because the host is the first column.
    for (size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(lines[i + 1].rfind(order[i], 0), 0u) << lines[i + 1];
    // The ping is the last column, with nothing after it, so a server without an answer ends its
    // line in a dash.
    EXPECT_EQ(lines.back().substr(lines.back().size() - 1), "-");
}

// Whatever way the master fails, standard output stays empty, so a script cannot take part of a
// list for a whole one.
TEST_F(E2E, MasterFailuresExitWithStatusTwo) {
    // The times decide which failure is met. Six records 200 ms apart need about 1200 ms, so a
    // close at 300 ms falls inside the list. With 5000 ms between records the list cannot be
    // complete within the one-second wait.
    struct Case {
        const char* name;
        std::vector<std::string> labArgs;
        const char* message;
    } cases[] = {
        {"refused",
         {"--refuse"},
         "cannot connect to the master server 127.0.0.1 (error 10061: connection refused)"},
        {"closed early",
         {"--record-delay", "200", "--close-after", "300"},
         "closed the connection"},
        {"never answers the list", {"--record-delay", "5000"}, "no complete list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startLab(c.labArgs);
        const auto r = list({"--wait", "1"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
        // Needed before the next round: startLab() constructs the new Lab before the assignment
        // destroys the old one, so without this two labs would exist at once.
        lab.reset();
    }
}

// What a user without any display meets: help and the version on standard
// output, each mistake as one line on standard error, never a Qt abort.
TEST_F(E2E, CommandLineWithoutADisplay) {
    const std::string version = std::string("Bexil Scanner ") + BEXIL_PROJECT_VERSION + "\n";
    const std::string unknown =
        "bexil-scanner: unknown option --bogus (see bexil-scanner --help)\n";
    // The cases also fix which option wins. --version and --help are answered even next to --list,
    // with no lab running, and -platform is accepted as Qt's option while --bogus is refused.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        bool toStdout;
        std::string line; // the whole output; empty: the usage text
    } cases[] = {
        {{"--version"}, 0, true, version},
        {{"-platform", "offscreen", "--version"}, 0, true, version},
        {{"--list", "--version"}, 0, true, version},
        {{"--help"}, 0, true, ""},
        {{"--list", "--help"}, 0, true, ""},
        {{"--bogus"}, 2, false, unknown},
        {{"--list", "--bogus"}, 2, false, unknown},
        {{"--list", "--wait", "soon"},
         2,
         false,
         "bexil-scanner: --wait needs a number of seconds from 0 to 3600, not 'soon' "
         "(see bexil-scanner --help)\n"},
        {{"--list", "--wait", "-1"},
         2,
         false,
         "bexil-scanner: --wait needs a number of seconds from 0 to 3600, not '-1' "
         "(see bexil-scanner --help)\n"},
        {{"--list", "--sort", "colour"},
         2,
         false,
         "bexil-scanner: --sort needs hostname, map, type, load, ip or ping, optionally followed "
         "by ,desc, not 'colour' (see bexil-scanner --help)\n"},
        {{"--sort", "ping"},
         2,
         false,
         "bexil-scanner: option --sort works only with --list (see bexil-scanner --help)\n"},
        {{"--master"},
         2,
         false,
         "bexil-scanner: option --master needs a value (see bexil-scanner --help)\n"},
        // A window start: pointed to --list rather than left to Qt's abort.
        {{}, 2, false, "no display: use --list to print the servers, see --help\n"},
        {{"--master", "127.0.0.1"},
         2,
         false,
         "no display: use --list to print the servers, see --help\n"},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& a : c.args)
            name += a + " ";
        SCOPED_TRACE(name);
        // env() is not used here because it sets QT_QPA_PLATFORM, which would give Qt a platform
        // and hide the "no display" answer. The last argument names the variables the child has to
        // do without.
        e2e::Process p(BEXIL_SCANNER_EXE, c.args, {{"XDG_CONFIG_HOME", userDir.path()}},
                       kDisplayVariables);
        const auto r = p.wait(10s);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const std::string& shown = c.toStdout ? r.out : r.err;
        // The stream not in use must be empty, so that a script reading one of them misses nothing
        // on the other.
        EXPECT_TRUE((c.toStdout ? r.err : r.out).empty()) << r.err << r.out;
        if (c.line.empty()) {
            // Only the start and four option names are fixed, so the usage text can be reworded
            // without touching this test.
            EXPECT_EQ(shown.rfind("Usage: ", 0), 0u) << shown;
            for (const char* word : {"--list", "--version", "--help", "-platform"})
                EXPECT_NE(shown.find(word), std::string::npos) << word;
        } else {
            EXPECT_EQ(shown, c.line);
        }
    }
}

// --config-dir moves the ini file alone. The other settings stay under XDG_CONFIG_HOME in all
// three cases, and without the option the ini file is looked for beside the executable.
TEST_F(E2E, HelpNamesBothSettingsFilesOfThisRun) {
    const std::string beside =
        std::filesystem::path(BEXIL_SCANNER_EXE).parent_path().string() + "/bs_conf.ini";
    const std::string store = userDir.path() + "/BexilScanner/BexilScanner.conf";
    // The third case puts the folder after --help, with an equals sign and a trailing slash. It
    // must give the same path as the second, so the help may not be printed before the rest of the
    // command line has been read.
    struct Case {
        std::vector<std::string> args;
        std::string ini;
    } cases[] = {
        {{"--help"}, beside},
        {{"--config-dir", confDir.path(), "--help"}, confDir.file("bs_conf.ini")},
        {{"--help", "--config-dir=" + confDir.path() + "/"}, confDir.file("bs_conf.ini")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        e2e::Process p(BEXIL_SCANNER_EXE, c.args, {{"XDG_CONFIG_HOME", userDir.path()}},
                       kDisplayVariables);
        const auto r = p.wait(10s);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The newline belongs to the searched text: it makes sure that the path ends there and is
        // not the start of a longer one.
        EXPECT_NE(r.out.find("chat (section [User]): " + c.ini + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("everything else:       " + store + "\n"), std::string::npos) << r.out;
    }
}

// Qt's own options still reach Qt: without a display in the environment the
// window comes up on the platform the command line names.
TEST_F(E2E, QtOptionsPassThroughToQt) {
    startLab();
    e2e::Process app(BEXIL_SCANNER_EXE,
                     {"-platform", "offscreen", "--master", "127.0.0.1", "-style", "fusion",
                      "--config-dir", confDir.path()},
                     {{"XDG_CONFIG_HOME", userDir.path()}}, kDisplayVariables);
    // The request for the list arrives only if the program got through Qt's start and connected,
    // so it shows that -platform and -style were accepted.
    EXPECT_TRUE(lab->waitForLine("master: <- ?G", 10s)) << lab->output();
    // SIGTERM has to lead to an ordinary close. Its default action would end the process by the
    // signal instead of with exit code 0.
    app.signal(SIGTERM);
    const auto r = app.wait(10s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// The two orders are not mirror images: the five servers that answer are reversed, the silent one
// stays at the end.
TEST_F(E2E, ListSortedByPingPutsTheSilentServerLastBothWays) {
    startLab();
    struct Case {
        const char* sort;
        bool json;
        std::vector<std::string> order;
    } cases[] = {
        {"ping",
         false,
         {"Red Fortress", "Blue Haven", "Type Five", "Клан Волков", "Slow One", "Never Answers"}},
        {"ping",
         true,
         {"Red Fortress", "Blue Haven", "Type Five", "Клан Волков", "Slow One", "Never Answers"}},
        {"ping,desc",
         false,
         {"Slow One", "Клан Волков", "Type Five", "Blue Haven", "Red Fortress", "Never Answers"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sort) + (c.json ? " json" : ""));
        std::vector<std::string> args{"--sort", c.sort, "--wait", "2"};
        if (c.json) args.push_back("--json");
        const auto r = list(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> hosts;
        if (c.json) {
            const QJsonArray rows =
                QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
            for (const auto& row : rows)
                hosts.push_back(row.toObject()["hostname"].toString().toStdString());
            // Stops the test before last(), which must not be called on an empty array.
            ASSERT_FALSE(rows.isEmpty()) << r.out;
            EXPECT_TRUE(rows.last().toObject()["ping"].isNull());
        } else {
            std::istringstream in(r.out);
            std::string line;
            std::getline(in, line); // the heading
            for (; std::getline(in, line);) {
                // The host ends at the first two spaces in a row, so the single space in "Blue
                // Haven" stays part of the name. This relies on columns being at least two spaces
                // apart.
                hosts.push_back(line.substr(0, line.find("  ")));
                // Compares two truth values, so it fails both for a dash on a server that answered
                // and for a number on the silent one.
                EXPECT_EQ(line.back() == '-', hosts.back() == "Never Answers") << line;
            }
        }
        EXPECT_EQ(hosts, c.order) << r.out;
    }
}

// A name that does not resolve: the number and what it means, in one line.
TEST_F(E2E, LookupFailureSaysWhatTheNumberMeans) {
    // No lab is needed, as the run fails before it has an address to connect to. The .invalid
    // domain is reserved and never resolves, whatever network the test runs on.
    const auto r = list({"--master", "nowhere.invalid", "--wait", "1"});
    EXPECT_EQ(r.exitCode, 2);
    // The whole of standard error is compared, so a second line of any kind would fail too.
    EXPECT_EQ(r.err, "bexil-scanner: cannot connect to the master server nowhere.invalid "
                     "(error 11001: host not found)\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// Regression: a close after the end of the list emptied it, and the run
// printed nothing or called it a failure.
TEST_F(E2E, AMasterClosingAfterTheListLeavesTheListPrinted) {
    // The close has to come after the end of the list and within the three-second wait. A record
    // delay that stretched the list past 400 ms would turn this into the "closed early" case.
    startLab({"--close-after", "400"});
    const auto r = list({"--json", "--wait", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    ASSERT_TRUE(doc.isArray()) << r.out;
    EXPECT_EQ(doc.array().size(), qsizetype(std::size(kRows)));
}

TEST_F(E2E, SecondCopyCannotBindAndSaysSo) {
    // At 300 ms a record the list takes about 1800 ms, which keeps the first copy busy while the
    // second one starts.
    startLab({"--record-delay", "300"});
    e2e::Process first(
        BEXIL_SCANNER_EXE,
        {"--list", "--master", "127.0.0.1", "--config-dir", confDir.path(), "--wait", "4"}, env());
    // Gives the first copy time to bind its ports. If the second were started at once, either of
    // them could be the one that fails.
    std::this_thread::sleep_for(500ms);
    const auto second = list({"--wait", "1"});
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.err.find("cannot bind local ports 22001 and 22002"), std::string::npos)
        << second.err;
    // Shows that the first copy finished its list undisturbed, and makes sure it has ended before
    // the third run asks for the same ports.
    const auto r = first.wait(20s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Right after the first copy ends, the ports are free again.
    const auto again = list({"--wait", "1"});
    // Only the bind error is looked for, not the exit code: a list of about 1800 ms cannot be
    // complete within this run's one-second wait.
    EXPECT_EQ(again.err.find("cannot bind"), std::string::npos) << again.err;
}

// Regression: a run killed while connected left its connection on port 22001
// (FIN-WAIT-2, then TIME-WAIT) and the next run could not bind it for up to
// two minutes. Killed in the middle of a list or idle after it, the next run
// lists at once.
TEST_F(E2E, ARunKilledWhileConnectedLeavesItsPortsToTheNextAtOnce) {
    startLab({"--record-delay", "40"});
    // Counts equal lines since the lab started. One lab serves all ten rounds, so the marks of
    // earlier rounds are still among them.
    const auto count = [&](const std::string& line) {
        const auto lines = lab->lines();
        return std::count(lines.begin(), lines.end(), line);
    };
    // Waits until the line has been printed n times in all, for 10 seconds at most. The text given
    // to waitForLine is not one the lab prints, so that call serves as a pause of 20 ms between
    // two counts.
    const auto waitCount = [&](const std::string& line, long n) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (count(line) < n && std::chrono::steady_clock::now() < until)
            lab->waitForLine("(what the lab printed so far)", 20ms);
        return count(line) >= n;
    };
    // Even rounds kill in the middle of the list, odd ones after it, five of each.
    for (int k = 0; k < 10; ++k) {
        const bool idle = k % 2 == 1;
        SCOPED_TRACE(std::to_string(k) +
                     (idle ? ": killed idle after its list" : ": killed mid-list"));
        // The list ends 6 records of 40 ms after it is asked for.
        const std::string mark = idle ? "master: list sent" : "master: <- ?G";
        // Taken before the process starts, since a later count could already include the new line
        // and then wait for one more. It is taken anew in each round because the --list run at the
        // end adds its own marks.
        const long before = count(mark);
        e2e::Process window(BEXIL_SCANNER_EXE,
                            {"--master", "127.0.0.1", "--config-dir", confDir.path()}, env());
        ASSERT_TRUE(waitCount(mark, before + 1)) << lab->output();
        // The list lasts about 6 x 40 = 240 ms, so 80 ms after the request falls about a third of
        // the way through it.
        std::this_thread::sleep_for(idle ? 200ms : 80ms);
        // SIGKILL cannot be caught, so the program gets no chance to close its connection and only
        // the system cleans up.
        window.signal(SIGKILL);
        // The next run must not start while the killed process may still hold the ports.
        window.wait(5s);
        const auto r = list({"--json", "--wait", "1"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
        EXPECT_EQ(doc.array().size(), qsizetype(std::size(kRows))) << r.out;
    }
}

// Regression: a probe port held by another program went unnoticed (the
// later connect's error took the bind's place) and the run waited out
// its time with an empty list.
TEST_F(E2E, APortTakenByAnotherProgramIsToldEitherWay) {
    // The master is up, so the taken port is the only thing wrong in each case.
    startLab({});
    // TCP and UDP ports are separate, so the socket type has to match the one the scanner binds: a
    // datagram socket on 22001 would not be in its way.
    struct Case {
        const char* what;
        int type;
        uint16_t port;
    } cases[] = {{"the master's port", SOCK_STREAM, 22001}, {"the probe port", SOCK_DGRAM, 22002}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = ::socket(AF_INET, c.type, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(c.port);
        // Bound on all local addresses, so it collides with the scanner's bind whichever address
        // that uses.
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        const auto r = list({"--wait", "3"});
        ::close(fd);
        EXPECT_EQ(r.exitCode, 2);
        // One message covers both cases and names both ports, although only one of them is taken.
        EXPECT_EQ(r.err, "bexil-scanner: cannot bind local ports 22001 and 22002 "
                         "(is the scanner already running?)\n");
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(E2E, DebugListenerSeesTheTracesOfAWholeRefreshInOrder) {
    // Started by hand because startLab() passes --no-debug, and this test needs the listener.
    lab = std::make_unique<labtest::Lab>(std::vector<std::string>{"--fixture", fixture.path()});
    ASSERT_TRUE(lab->waitReady()) << lab->errors();
    const auto r = list({"--wait", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Debug is active"), std::string::npos) << r.err;
    // The traces come from another process and may be printed after the scanner has ended. Waiting
    // for the last one makes the lines read below complete.
    ASSERT_TRUE(lab->waitForLine("debug: Check complete 6 servers", 5s)) << lab->output();
    // The refresh as the listener prints it: the traces in the order they were sent.
    // (Whether "Connecting to Zelkexil" makes it depends on how soon the
    // listener's answer is back: the connect follows the hello at once.)
    const std::vector<std::string> want = {"debug: Bexil message recieved.. processing",
                                           "debug:   Zelk Version recieved",
                                           "debug:   Server information recieved",
                                           "debug:   Server information recieved",
                                           "debug: --Server check complete",
                                           "debug: Refresh is half-enabled 2",
                                           "debug: Check complete 6 servers"};
    // Counts how many wanted traces have been met in order. It advances only on a match, so other
    // lines may come between, but a trace that arrives too early is not counted. The two equal
    // "Server information" entries need two separate lines.
    size_t at = 0;
    for (const auto& line : lab->lines()) {
        if (at < want.size() && line == want[at]) ++at;
    }
    // On failure, at is the index of the first trace that was not found in its place.
    EXPECT_EQ(at, want.size()) << "missing from " << want[std::min(at, want.size() - 1)] << " on:\n"
                               << lab->output();
}

TEST_F(E2E, TermSignalClosesTheWindowAndSavesTheSettings) {
    startLab();
    e2e::Process app(BEXIL_SCANNER_EXE, {"--master", "127.0.0.1", "--config-dir", confDir.path()},
                     env());
    ASSERT_TRUE(lab->waitForLine("master: <- ?G", 10s)) << lab->output();
    app.signal(SIGTERM);
    const auto r = app.wait(10s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Read only after the process has ended, so that what it writes on closing is there.
    const std::string ini = e2e::readFile(confDir.file("bs_conf.ini"));
    for (const char* key : {"[User]", "Name=User", "IP=", "Port=7777", "Server=0"})
        EXPECT_NE(ini.find(key), std::string::npos) << key << " in:\n" << ini;
    // QSettings writes the space in a key as %20, so a plain text search for "Zelk Path" would
    // fail. Reading the file through QSettings undoes that.
    QSettings user(QString::fromStdString(userDir.path() + "/BexilScanner/BexilScanner.conf"),
                   QSettings::IniFormat);
    for (const char* key :
         {"Zelk Path", "Zelk Logs", "Command Line", "Refresh Rate", "Filter params", "Allow invite",
          "Colors", "Message", "Logs", "Sections"})
        EXPECT_TRUE(user.contains(key)) << key;
    EXPECT_EQ(user.value("Sections").toByteArray().size(), 10);
}

// The reconnect tick shortened for tests: the master closes, the window
// reconnects within the tick, again and again.
TEST_F(E2E, ShortenedReconnectTickReconnectsEachTime) {
    startLab({"--close-after", "300"});
    auto shortTick = env();
    // A connection lasts about 300 ms and the next follows within 200 ms, so the fourth is due
    // after about 1.5 seconds, well before the deadline of 10.
    shortTick["BEXIL_TEST_RECONNECT_MS"] = "200";
    e2e::Process app(BEXIL_SCANNER_EXE, {"--master", "127.0.0.1", "--config-dir", confDir.path()},
                     shortTick);
    // The matched line includes the peer's port, so a reconnect counts only if it comes from 22001
    // again.
    const auto connects = [&] {
        lab->waitForLine("(what the lab printed so far)", 50ms);
        const auto lines = lab->lines();
        return std::count(lines.begin(), lines.end(), "master: connect from 127.0.0.1:22001");
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The body is empty because connects() itself pauses for up to 50 ms in each call.
    while (connects() < 4 && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_GE(connects(), 4) << lab->output();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(10s).exitCode, 0);
}

// The master down at start: the list shows the error, and once the lab is
// up the next (shortened) reconnect tick lists its servers by itself.
TEST_F(E2E, MasterDownAtStartIsListedAtTheNextReconnectTick) {
    e2e::TempDir logs;
    std::filesystem::create_directories(userDir.path() + "/BexilScanner");
    // Written before the program starts, so that it begins with logging on. The script it then
    // writes is how the test sees what the list shows. The key is spelled with %20, as QSettings
    // stores it.
    std::ofstream(userDir.path() + "/BexilScanner/BexilScanner.conf")
        << "[General]\nLogs=1\nZelk%20Logs=" << logs.path() << "/\n";
    auto shortTick = env();
    shortTick["BEXIL_TEST_RECONNECT_MS"] = "300";
    e2e::Process app(BEXIL_SCANNER_EXE, {"--master", "127.0.0.1", "--config-dir", confDir.path()},
                     shortTick);
    // Reads the file again in each call, since the program changes it while the test watches.
    const auto script = [&] { return e2e::readFile(logs.file("test.js")); };
    // The last look after the loop catches a text that came just as the time ran out.
    const auto waitFor = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (script().find(text) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return script().find(text) != std::string::npos;
    };
    // The error must be seen before the lab starts. Otherwise the first attempt could already find
    // a master, and no reconnect would be tested.
    ASSERT_TRUE(waitFor("Zelk Bexil is off")) << script();
    std::this_thread::sleep_for(700ms); // a few ticks find nobody
    startLab();
    // The fixture's players add up to 3 + 6 + 0 + 8 + 2 + 1 = 20, so the silent server counts with
    // its 2.
    EXPECT_TRUE(waitFor("6 servers / 20 players")) << script();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(10s).exitCode, 0);
}

// SIGTERM right after the end of the list, with the records 30 ms apart so
// that the web script is inside its 100 ms gap: the script left behind
// holds the whole list all the same.
TEST_F(E2E, TermSignalInsideTheWebScriptsGapLeavesTheWholeList) {
    // The result is checked by running the script, which needs Node, so the test is skipped before
    // anything is set up.
    if (!std::filesystem::exists(bexil::test::kNode)) GTEST_SKIP() << "node is not installed";
    e2e::TempDir logs;
    std::filesystem::create_directories(userDir.path() + "/BexilScanner");
    std::ofstream(userDir.path() + "/BexilScanner/BexilScanner.conf")
        << "[General]\nLogs=1\nZelk%20Logs=" << logs.path() << "/\n";
    startLab({"--record-delay", "30", "--verbose"});
    e2e::Process app(BEXIL_SCANNER_EXE, {"--master", "127.0.0.1", "--config-dir", confDir.path()},
                     env());
    // The probe of the last record says it has been handled; the end follows.
    const auto lastProbed = [&] {
        // Much shorter than the pauses in the other tests: the signal has to be sent within the
        // 100 ms gap, and a slow look at the output would use it up.
        lab->waitForLine("(what the lab printed so far)", 2ms);
        for (const auto& line : lab->lines())
            if (line.rfind("games: probe to 127.0.0.7", 0) == 0) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!lastProbed() && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_TRUE(lastProbed()) << lab->output();
    // Longer than the 30 ms between records, so that the list has ended, and short enough to stay
    // inside the gap. Past 100 ms the script could be written in the normal way and the test would
    // show nothing.
    std::this_thread::sleep_for(40ms);
    app.signal(SIGTERM);
    const auto r = app.wait(10s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Running the script, instead of searching its text, also shows that the file left behind is
    // whole enough to execute.
    const auto lines = bexil::test::runWebScriptInNode(logs.path(), logs.file("test.js"));
    // One line for the totals and one for each server. The last server sits at index 6, so its
    // presence shows that the end of the list was written.
    ASSERT_EQ(lines.size(), std::size(kRows) + 1) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(lines[0], "<center><b>6 servers / 20 players</b></center><hr>");
    // The script's bytes are the master's Windows-1251; this line is all ASCII.
    EXPECT_EQ(lines[6], "<left><b>Type Five | yssa</b></left><br>");
}

} // namespace
