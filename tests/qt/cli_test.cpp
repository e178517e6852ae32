// The command line as units, with no application object and no display: how
// each option is read, what a mistake says, and the printed order by ping.
#include "cli/listmode.h"
#include "entry/options.h"
#include "platform/qt/cp1251.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace bexil;

namespace {

// Calls the command line's functions directly and compares what they return, without starting the
// program. Argument lists go through parseOptions, and the resulting Options are checked field by
// field or by their error text. The later tests build server rows by hand and check the order by
// ping and the JSON text, both the streamed form and the one Qt writes. This struct holds the
// expected options, with defaults equal to what an empty command line gives, so a table row names
// only what differs.
struct Want {
    bool list = false;
    // Milliseconds, though --wait takes seconds: "2.5" becomes 2500. The default applies when the
    // option is absent.
    int waitMs = 3000;
    bool json = false;
    // -1 means no order was asked for. Otherwise it is the position in the list hostname, map,
    // type, load, ip, ping, so ip is 4 and ping is 5.
    int sortColumn = -1;
    bool sortDescending = false;
    QString configDir;
    std::string master;
    bool stats = false;
    QString sinceFile;
    // 0 means the option was not given; it cannot be confused with a given value, because --probes
    // accepts 1 to 1000 only.
    int probes = 0;
    std::vector<std::string> watch;
    bool untilFree = false;
    QString search;
    QuickFilters filters;
};

TEST(CommandLine, UsableOptions) {
    struct Case {
        QStringList args;
        Want want;
    };
    // Designated initializers must follow the order in which the members are declared, so moving a
    // field in Want means reordering these rows. Both spellings, "--wait 0" and "--wait=0", have
    // to work, options may come in any order, and column names ignore case, as HOSTNAME shows.
    const Case cases[] = {
        {{}, {}},
        {{"--list"}, {.list = true}},
        {{"--list", "--wait", "2.5"}, {.list = true, .waitMs = 2500}},
        {{"--wait=0", "--list"}, {.list = true, .waitMs = 0}},
        {{"--list", "--wait", "3600"}, {.list = true, .waitMs = 3600000}},
        {{"--list", "--json", "--stats"}, {.list = true, .json = true, .stats = true}},
        {{"--list", "--sort", "ping"}, {.list = true, .sortColumn = 5}},
        {{"--list", "--sort=ping,desc"}, {.list = true, .sortColumn = 5, .sortDescending = true}},
        {{"--list", "--sort", "HOSTNAME,asc"}, {.list = true, .sortColumn = 0}},
        {{"--list", "--sort", "ip,desc"}, {.list = true, .sortColumn = 4, .sortDescending = true}},
        {{"--master", "127.0.0.1"}, {.master = "127.0.0.1"}},
        {{"--master=lab", "--config-dir", "d"}, {.configDir = "d", .master = "lab"}},
        {{"--stats"}, {.stats = true}},
        {{"--list", "--json", "--since", "before.json"},
         {.list = true, .json = true, .sinceFile = "before.json"}},
        {{"--since=old list.json", "--list"}, {.list = true, .sinceFile = "old list.json"}},
        {{"--list", "--probes", "20"}, {.list = true, .probes = 20}},
        {{"--list", "--probes=1"}, {.list = true, .probes = 1}},
        {{"--list", "--probes", "1000"}, {.list = true, .probes = 1000}},
        {{"--list", "--search", "Зал Ёлок"}, {.list = true, .search = "Зал Ёлок"}},
        {{"--search=kel", "--list"}, {.list = true, .search = "kel"}},
        {{"--list", "--hide-empty"}, {.list = true, .filters = {.hideEmpty = true}}},
        {{"--list", "--hide-full"}, {.list = true, .filters = {.hideFull = true}}},
        {{"--list", "--favourites"}, {.list = true, .filters = {.favouritesOnly = true}}},
        {{"--list", "--max-ping", "80"},
         {.list = true, .filters = {.pingLimitOn = true, .pingLimit = 80}}},
        {{"--list", "--max-ping=1"},
         {.list = true, .filters = {.pingLimitOn = true, .pingLimit = 1}}},
        {{"--max-ping", "9999", "--list", "--hide-full", "--hide-empty", "--favourites"},
         {.list = true,
          .filters = {.hideFull = true,
                      .hideEmpty = true,
                      .pingLimitOn = true,
                      .pingLimit = 9999,
                      .favouritesOnly = true}}},
        {{"--watch", "127.0.0.2", "--until-free"}, {.watch = {"127.0.0.2"}, .untilFree = true}},
        {{"--until-free", "--watch=10.0.0.1:27960", "--watch", "127.0.0.3", "--wait", "60"},
         {.waitMs = 60000, .watch = {"10.0.0.1:27960", "127.0.0.3"}, .untilFree = true}},
        {{"--watch", "127.0.0.2", "--until-free", "--json", "--list"},
         {.list = true, .json = true, .watch = {"127.0.0.2"}, .untilFree = true}},
        // Qt's own options, left for Qt with their values.
        {{"-platform", "offscreen"}, {}},
        {{"--platform", "offscreen", "--list"}, {.list = true}},
        {{"-style=fusion", "-style", "fusion", "-stylesheet", "a.qss"}, {}},
        {{"-display", ":0", "-reverse", "-qmljsdebugger=port:1"}, {}},
        {{"-platform", "--list"}, {}}, // Qt takes the next word as the platform
    };
    for (const auto& c : cases) {
        // Names the failing row by its own command line, since these rows carry no name.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Options o = parseOptions(c.args);
        // Stops at the first row refused by mistake, because the other fields say little once
        // there is an error.
        ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        EXPECT_FALSE(o.help || o.version);
        EXPECT_EQ(o.list, c.want.list);
        // Compared in every row, so an option that disturbed an unrelated default would show as
        // well.
        EXPECT_EQ(o.waitMs, c.want.waitMs);
        EXPECT_EQ(o.json, c.want.json);
        EXPECT_EQ(o.sortColumn, c.want.sortColumn);
        EXPECT_EQ(o.sortDescending, c.want.sortDescending);
        EXPECT_EQ(o.configDir, c.want.configDir);
        EXPECT_EQ(o.master, c.want.master);
        EXPECT_EQ(o.stats, c.want.stats);
        EXPECT_EQ(o.sinceFile, c.want.sinceFile);
        EXPECT_EQ(o.probes, c.want.probes);
        EXPECT_EQ(o.watch, c.want.watch);
        EXPECT_EQ(o.untilFree, c.want.untilFree);
        EXPECT_EQ(o.search, c.want.search);
        // The filters are compared member by member, so a filter added to QuickFilters needs a
        // line here too, or a wrong value would go unnoticed.
        EXPECT_EQ(o.filters.hideEmpty, c.want.filters.hideEmpty);
        EXPECT_EQ(o.filters.hideFull, c.want.filters.hideFull);
        EXPECT_EQ(o.filters.pingLimitOn, c.want.filters.pingLimitOn);
        // Checked even when the limit is off, so a row without --max-ping also pins the default
        // limit of QuickFilters.
        EXPECT_EQ(o.filters.pingLimit, c.want.filters.pingLimit);
        EXPECT_EQ(o.filters.favouritesOnly, c.want.filters.favouritesOnly);
        // Tells a --wait that was typed from the default of 3000, which waitMs alone cannot do.
        // The expectation is a plain text search, so it covers "--wait=0" too, but no row may use
        // that word inside another option's value.
        EXPECT_EQ(o.waitGiven, c.args.join(' ').contains("--wait"));
    }
    // Holds only while nothing in this test program creates an application object; parsing has to
    // work before there is one.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(CommandLine, HelpAndVersion) {
    struct Case {
        QStringList args;
        bool help, version;
    };
    // Help is found even after an unknown option, as in "--bogus --help". In the row with
    // -platform, its value "offscreen" must be stepped over for --version to be seen.
    const Case cases[] = {
        {{"--help"}, true, false},
        {{"-h"}, true, false},
        {{"--list", "--help"}, true, false},
        {{"--bogus", "--help"}, true, false},
        {{"--version"}, false, true},
        {{"--list", "--version"}, false, true},
        {{"-platform", "offscreen", "--version"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The error text is not looked at here, so these rows settle only the two flags.
        const Options o = parseOptions(c.args);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.version, c.version);
    }
}

// One row for each way to go wrong: unknown words, missing or unwanted values, values out of
// range, and options that do not go together.
TEST(CommandLine, EachMistakeIsOneLine) {
    struct Case {
        QStringList args;
        QString error;
    };
    // The %1 is filled with the text exactly as typed, so the user sees "3600.5" and not a rounded
    // number.
    const QString wait = "--wait needs a number of seconds from 0 to 3600, not '%1'";
    const QString sort = "--sort needs hostname, map, type, load, ip or ping, optionally followed "
                         "by ,desc, not '%1'";
    // Rounds are whole numbers, so "2.5" is refused here although --wait accepts it.
    const QString probes = "--probes needs a number of rounds from 1 to 1000, not '%1'";
    // The row with 99999999999 does not fit in 32 bits; it must be refused like any other number
    // out of range, not wrap round into a valid one.
    const QString maxPing = "--max-ping needs a number of milliseconds from 1 to 9999, not '%1'";
    // "-1" after --wait is read as its value although it begins with a dash, so the message is
    // about the range and not an unknown option. Common number parsers accept "nan" and "inf", and
    // nan compares false with both ends of a range, so both get rows. "-platform=offscreen" is
    // unknown while "-style=fusion" is left for Qt: the equals sign is not accepted for every Qt
    // option.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--list", "--bogus"}, "unknown option --bogus"},
        {{"-list"}, "unknown option -list"},
        {{"-platform=offscreen"}, "unknown option -platform=offscreen"},
        {{"hello"}, "unexpected argument 'hello'"},
        {{"--master"}, "option --master needs a value"},
        {{"--config-dir="}, "option --config-dir needs a value"},
        {{"--list", "--wait"}, "option --wait needs a value"},
        {{"-platform"}, "option -platform needs a value"},
        {{"--json=1", "--list"}, "option --json takes no value"},
        {{"--list=yes"}, "option --list takes no value"},
        {{"--list", "--wait", "soon"}, wait.arg("soon")},
        {{"--list", "--wait", "-1"}, wait.arg("-1")},
        {{"--list", "--wait", "3600.5"}, wait.arg("3600.5")},
        {{"--list", "--wait", "nan"}, wait.arg("nan")},
        {{"--list", "--wait", "inf"}, wait.arg("inf")},
        {{"--list", "--sort", "colour"}, sort.arg("colour")},
        {{"--list", "--sort", "ping,down"}, sort.arg("ping,down")},
        {{"--list", "--sort", "ping,desc,asc"}, sort.arg("ping,desc,asc")},
        {{"--wait", "2"}, "option --wait works only with --list or --watch"},
        {{"--json"}, "option --json works only with --list or --watch"},
        {{"--sort", "ping"}, "option --sort works only with --list"},
        {{"--since", "before.json"}, "option --since works only with --list"},
        {{"--list", "--since"}, "option --since needs a value"},
        {{"--probes", "20"}, "option --probes works only with --list"},
        {{"--list", "--probes", "0"}, probes.arg("0")},
        {{"--list", "--probes", "1001"}, probes.arg("1001")},
        {{"--list", "--probes", "many"}, probes.arg("many")},
        {{"--list", "--probes", "2.5"}, probes.arg("2.5")},
        {{"--list", "--since="}, "option --since needs a value"},
        {{"--list", "--max-ping", "0"}, maxPing.arg("0")},
        {{"--list", "--max-ping", "10000"}, maxPing.arg("10000")},
        {{"--list", "--max-ping", "-5"}, maxPing.arg("-5")},
        {{"--list", "--max-ping", "2.5"}, maxPing.arg("2.5")},
        {{"--list", "--max-ping", "fast"}, maxPing.arg("fast")},
        {{"--list", "--max-ping", "99999999999"}, maxPing.arg("99999999999")},
        {{"--list", "--max-ping="}, "option --max-ping needs a value"},
        {{"--list", "--search"}, "option --search needs a value"},
        {{"--list", "--hide-full=yes"}, "option --hide-full takes no value"},
        {{"--search", "kel"}, "option --search works only with --list"},
        {{"--hide-empty"}, "option --hide-empty works only with --list"},
        {{"--max-ping", "80"}, "option --max-ping works only with --list"},
        {{"--favourites", "--json"}, "option --favourites works only with --list"},
        {{"--watch", "127.0.0.2", "--until-free", "--hide-full"},
         "option --hide-full does not work with --watch"},
        {{"--watch", "127.0.0.2"}, "--watch needs --until-free"},
        {{"--until-free"}, "option --until-free works only with --watch"},
        {{"--list", "--until-free"}, "option --until-free works only with --watch"},
        {{"--watch"}, "option --watch needs a value"},
        {{"--watch", "a b", "--until-free"},
         "--watch needs a server address without blanks, not 'a b'"},
        {{"--watch=", "--until-free"}, "option --watch needs a value"},
        {{"--until-free=yes", "--watch", "127.0.0.2"}, "option --until-free takes no value"},
        {{"--watch", "127.0.0.2", "--until-free", "--sort", "ping"},
         "option --sort does not work with --watch"},
        {{"--watch", "127.0.0.2", "--until-free", "--probes", "3"},
         "option --probes does not work with --watch"},
        {{"--list", "--since", "a.json", "--watch", "127.0.0.2", "--until-free"},
         "option --since does not work with --watch"},
        // The first mistake is the one told.
        {{"--bogus", "--other"}, "unknown option --bogus"},
        {{"-platform", "offscreen", "--bogus"}, "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Options o = parseOptions(c.args);
        // Converted to std::string so that a failure prints readable text.
        EXPECT_EQ(o.error.toStdString(), c.error.toStdString());
        // The error holds the bare message; errorLine puts the program's name before it and the
        // pointer to --help after it.
        const QString line = errorLine(o.error);
        EXPECT_EQ(line.toStdString(),
                  ("bexil-scanner: " + c.error + " (see bexil-scanner --help)").toStdString());
        // One mistake must stay one line on the terminal, whatever the message.
        EXPECT_FALSE(line.contains('\n'));
    }
}

// The history's questions: what each takes, and what does not go with them.
TEST(CommandLine, HistoryQuestions) {
    // The columns up to file describe a successful parse; error is empty for those rows.
    struct Case {
        QStringList args;
        Options::HistoryQuery query;
        std::string address;
        // 48 is the default when --hours is absent.
        double hours;
        bool json;
        QString file, error;
    };
    // 0 itself is refused and 87600 itself is within the range, as the wording says; the rows try
    // 0, 87601 and nan.
    const QString hours = "--hours needs a number of hours above 0, at most 87600, not '%1'";
    // Both questions take the address as their own value, with or without a port, and
    // --history-file also goes with --list, where no question is asked. --hours belongs to
    // --history alone, so --busy-hours refuses it.
    const Case cases[] = {
        {{"--history", "127.0.0.2"}, Options::Samples, "127.0.0.2", 48, false, "", ""},
        {{"--history=127.0.0.2:27910", "--hours", "1.5", "--json"},
         Options::Samples,
         "127.0.0.2:27910",
         1.5,
         true,
         "",
         ""},
        {{"--busy-hours", "127.0.0.3", "--json", "--history-file", "/tmp/h.sqlite"},
         Options::BusyHours,
         "127.0.0.3",
         48,
         true,
         "/tmp/h.sqlite",
         ""},
        {{"--list", "--history-file", "h.sqlite"}, Options::NoQuery, "", 48, false, "h.sqlite", ""},
        {{"--history", "127.0.0.2", "--hours", "0"},
         Options::Samples,
         "127.0.0.2",
         48,
         false,
         "",
         hours.arg("0")},
        {{"--history", "127.0.0.2", "--hours", "87601"},
         Options::Samples,
         "127.0.0.2",
         48,
         false,
         "",
         hours.arg("87601")},
        {{"--history", "127.0.0.2", "--hours", "nan"},
         Options::Samples,
         "127.0.0.2",
         48,
         false,
         "",
         hours.arg("nan")},
        {{"--hours", "3"},
         Options::NoQuery,
         "",
         3,
         false,
         "",
         "option --hours works only with --history"},
        {{"--busy-hours", "127.0.0.2", "--hours", "3"},
         Options::BusyHours,
         "127.0.0.2",
         3,
         false,
         "",
         "option --hours works only with --history"},
        {{"--history", "127.0.0.2", "--busy-hours", "127.0.0.2"},
         Options::Samples,
         "127.0.0.2",
         48,
         false,
         "",
         "--history and --busy-hours ask one question at a time"},
        {{"--history", "127.0.0.2", "--list"},
         Options::Samples,
         "127.0.0.2",
         48,
         false,
         "",
         "option --history does not work with --list"},
        {{"--busy-hours", "127.0.0.2", "--watch", "127.0.0.2", "--until-free"},
         Options::BusyHours,
         "127.0.0.2",
         48,
         false,
         "",
         "option --busy-hours does not work with --watch"},
        {{"--history", "127.0.0.2", "--wait", "2"},
         Options::Samples,
         "127.0.0.2",
         48,
         false,
         "",
         "option --wait does not work with --history"},
        {{"--busy-hours", "127.0.0.2", "--sort", "ping"},
         Options::BusyHours,
         "127.0.0.2",
         48,
         false,
         "",
         "option --sort does not work with --busy-hours"},
        {{"--history"}, Options::NoQuery, "", 48, false, "", "option --history needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Options o = parseOptions(c.args);
        EXPECT_EQ(o.error.toStdString(), c.error.toStdString());
        // After an error nothing else is compared, so the query, address and hours written in the
        // failing rows are not verified by this test.
        if (!c.error.isEmpty()) continue;
        EXPECT_EQ(o.historyQuery, c.query);
        EXPECT_EQ(o.historyAddress, c.address);
        // Allows for rounding in the last digits, as fits a value parsed from decimal text.
        EXPECT_DOUBLE_EQ(o.historyHours, c.hours);
        EXPECT_EQ(o.json, c.json);
        EXPECT_EQ(o.historyFile, c.file);
    }
}

// The file is the option's value, but the address is a free word, which elsewhere is an unexpected
// argument.
TEST(CommandLine, PlotTakesAFileAndTheAddressAfterIt) {
    struct Case {
        QStringList args;
        QString file;
        std::string address;
        QString error;
    };
    // In "--plot lab.png --history-file h.sqlite" the last word belongs to --history-file, so no
    // address is left and the message asks for one. A second address is refused by name. The
    // ending is compared without regard to case, as Lab.SVG shows, and needs its dot: "png" alone
    // is not enough.
    const Case cases[] = {
        {{"--plot", "lab.png", "127.0.0.2"}, "lab.png", "127.0.0.2", ""},
        {{"--plot=/tmp/Lab.SVG", "127.0.0.2:27910", "--history-file", "h.sqlite"},
         "/tmp/Lab.SVG",
         "127.0.0.2:27910",
         ""},
        {{"--history-file", "h.sqlite", "--plot", "lab.png", "127.0.0.2", "-platform", "xcb"},
         "lab.png",
         "127.0.0.2",
         ""},
        {{"--plot", "lab.png"}, "", "", "--plot needs a file and a server address"},
        {{"--plot", "lab.png", "--history-file", "h.sqlite"},
         "",
         "",
         "--plot needs a file and a server address"},
        {{"--plot", "lab.png", "127.0.0.2", "127.0.0.3"},
         "",
         "",
         "unexpected argument '127.0.0.3'"},
        {{"--plot", "lab.jpg", "127.0.0.2"},
         "",
         "",
         "--plot FILE must end in .png or .svg, not 'lab.jpg'"},
        {{"--plot", "png", "127.0.0.2"}, "", "", "--plot FILE must end in .png or .svg, not 'png'"},
        {{"--plot", "lab.png", "127.0.0.2", "--list"},
         "",
         "",
         "option --plot does not work with --list"},
        {{"--plot", "lab.png", "127.0.0.2", "--busy-hours", "127.0.0.2"},
         "",
         "",
         "option --plot does not work with --busy-hours"},
        {{"--plot", "lab.png", "127.0.0.2", "--sort", "ping"},
         "",
         "",
         "option --sort works only with --list"},
        {{"--plot"}, "", "", "option --plot needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Options o = parseOptions(c.args);
        EXPECT_EQ(o.error.toStdString(), c.error.toStdString());
        if (!c.error.isEmpty()) continue;
        EXPECT_EQ(o.plotFile, c.file);
        EXPECT_EQ(o.plotAddress, c.address);
        // Plotting must not switch the list on as a side effect.
        EXPECT_FALSE(o.list);
    }
}

TEST(CommandLine, UsageNamesEveryOption) {
    // The paths are made up and handed in, so the text can be checked without touching any real
    // configuration.
    const QString usage = usageText("bexil-scanner", "/home/u/.config/BexilScanner/bs_conf.ini",
                                    "/home/u/.config/BexilScanner/BexilScanner.conf");
    // The list is kept by hand: a new option has to be added here for its place in the help to be
    // checked.
    for (const char* word :
         {"--config-dir", "--master",     "--list",         "--wait",       "--json",
          "--sort",       "--stats",      "--version",      "--help",       "-platform",
          "--since",      "--probes",     "--watch",        "--until-free", "--search",
          "--hide-empty", "--hide-full",  "--max-ping",     "--favourites", "--history",
          "--hours",      "--busy-hours", "--history-file", "--plot"})
        EXPECT_TRUE(usage.contains(word)) << word;
    // Both files as this run resolved them, each on a line of its own.
    for (const char* path : {"/home/u/.config/BexilScanner/bs_conf.ini\n",
                             "/home/u/.config/BexilScanner/BexilScanner.conf\n"})
        EXPECT_TRUE(usage.contains(path)) << path;
}

TEST(WatchInterval, TheRefreshRateButAtLeastTenSeconds) {
    struct Case {
        uint16_t rate;
        int64_t ms;
    };
    // Seconds become milliseconds and anything below 10000 is raised to it: 9 gives 10000, 11
    // gives 11000. 0 must not lead to an interval of nothing, and 65535 is the largest rate the
    // type holds.
    const Case cases[] = {{0, 10000},  {1, 10000},    {9, 10000},       {10, 10000},
                          {11, 11000}, {300, 300000}, {65535, 65535000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(watchIntervalMs(c.rate), c.ms);
    }
    // Tests wait less: only through the variable.
    qputenv("BEXIL_TEST_WATCH_INTERVAL_MS", "1500");
    // The variable replaces the result outright, so it may go below the ten seconds. It is read at
    // each call, since the same rate gives 30000 again once it is unset.
    EXPECT_EQ(watchIntervalMs(30), 1500);
    // The environment belongs to the whole process; left set, it would shorten the interval for
    // tests that run later.
    qunsetenv("BEXIL_TEST_WATCH_INTERVAL_MS");
    EXPECT_EQ(watchIntervalMs(30), 30000);
}

// A ping of -1 stands for no answer, while 0 is a real and the best answer.
TEST(ListOrder, ByPingAnsweredServersComeFirstBothWays) {
    struct Case {
        const char* name;
        std::vector<int> pings;
        bool descending;
        std::vector<int> want; // the input positions in printed order
    };
    // For -1, 20, 5, -1, 0, 5 the ascending order is position 4 (0), then 2 and 5 (both 5), then 1
    // (20), and last the silent 0 and 3. Descending is not simply the reverse: the silent ones
    // stay last, and equal pings keep their input order both ways.
    const Case cases[] = {
        {"ascending", {-1, 20, 5, -1, 0, 5}, false, {4, 2, 5, 1, 0, 3}},
        {"descending", {-1, 20, 5, -1, 0, 5}, true, {1, 2, 5, 4, 0, 3}},
        {"nobody answered", {-1, -1, -1}, false, {0, 1, 2}},
        {"all answered", {30, 10, 20}, true, {0, 2, 1}},
        {"empty", {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TServ> rows;
        for (size_t i = 0; i < c.pings.size(); ++i) {
            TServ s;
            // The address carries the input position, so the order can be read back after sorting.
            s.IP = std::to_string(i);
            s.Ping = c.pings[i];
            rows.push_back(s);
        }
        orderByPing(rows, c.descending);
        std::vector<int> got;
        for (const auto& s : rows)
            got.push_back(std::stoi(s.IP));
        EXPECT_EQ(got, c.want);
    }
}

// --json writes its rows one at a time; a script reading the output must
// get the same document the whole array would give, for any number of rows.
TEST(JsonRows, StreamedRowsAreTheTextOfTheWholeArray) {
    // Two rows are enough: one that answered and a copy that did not.
    TServ answered;
    answered.IP = "127.0.4.9";
    // Every byte but the caret's pairs: quotes, escapes, controls, the
    // code page's letters and its one empty place (0x98).
    for (int b = 1; b < 256; ++b)
        if (b != '^') answered.HostName += char(b);
    // One real colour pair is added on purpose, so the cleaning of names is exercised. A caret
    // among the bytes above would have paired with whatever byte came next.
    answered.HostName += "^1Tarn Keep";
    answered.Map = "tarn";
    answered.GameType = "CTF";
    answered.Load = "3/8";
    answered.Ping = 12;
    answered.PingUs = 12345;
    // Copied after the name is complete, so both rows carry the same difficult text and differ
    // only in address and pings.
    TServ silent = answered;
    silent.IP = "127.0.4.10";
    silent.Ping = -1;
    silent.PingUs = -1;
    // No rows, one row and several: the brackets alone, a row without a separator, and separators
    // between rows.
    const std::vector<std::vector<TServ>> cases = {{}, {answered}, {answered, silent, answered}};
    for (const auto& rows : cases) {
        SCOPED_TRACE(rows.size());
        std::string text;
        // Each part is copied as it arrives, because a string_view does not own its text.
        streamJson([&](std::string_view part) { text += part; }, rows, nullptr);
        const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromStdString(text));
        ASSERT_TRUE(parsed.isArray()) << text;
        // Asserted, since the loop below uses the same index for both lists.
        ASSERT_EQ(parsed.array().size(), qsizetype(rows.size()));
        // Parsing the text and letting Qt print it again must give the same bytes, so indentation,
        // escapes, key order and the final line end all have to match Qt's own output.
        EXPECT_EQ(QByteArray::fromStdString(text),
                  QJsonDocument(parsed.array()).toJson(QJsonDocument::Indented));
        for (qsizetype i = 0; i < parsed.array().size(); ++i) {
            const QJsonObject o = parsed.array()[i].toObject();
            // The name is expected without its colour pairs and turned from the code page into
            // Unicode, in that order.
            EXPECT_EQ(o["hostname"].toString(), fromCp1251(cleanstr(rows[size_t(i)].HostName)));
            EXPECT_EQ(o["ip"].toString().toStdString(), rows[size_t(i)].IP);
            // No answer is written as null in both fields, so a script never takes -1 for a time.
            if (rows[size_t(i)].Ping < 0) {
                EXPECT_TRUE(o["ping"].isNull() && o["ping_us"].isNull());
            } else {
                // 12 and 12345 are the values set on the answered row above, milliseconds beside
                // microseconds.
                EXPECT_EQ(o["ping"].toInt(), 12);
                EXPECT_EQ(o["ping_us"].toInteger(), 12345);
            }
        }
    }
}

// Players and maximum as numbers beside the load text: the digit of each
// part, 0 where the master sent something else; the streamed rows and the
// ones --since and --watch print through Qt are the same document.
TEST(JsonRows, CountsAreTheDigitsOfTheLoad) {
    struct Case {
        const char* load;
        int players, maximum;
    };
    // "3/8" gives 3 and 8, while "x/8" gives 0 and 8: one bad part does not spoil the other. "9/4"
    // passes as it is, without being capped. \xC7 is a letter of the code page above the ASCII
    // range, where a plain char can be negative.
    const Case cases[] = {{"0/8", 0, 8}, {"3/8", 3, 8}, {"8/8", 8, 8},   {"x/8", 0, 8},
                          {"9/4", 9, 4}, {"5/-", 5, 0}, {"\xC7/6", 0, 6}};
    std::vector<TServ> rows;
    // Holds the same rows built through rowObject, the form to which the streamed text is
    // compared.
    QJsonArray whole;
    for (size_t i = 0; i < std::size(cases); ++i) {
        TServ s;
        s.IP = "127.0.5." + std::to_string(i + 2);
        s.HostName = "^2Tarn^7 Keep";
        s.Map = "tarn";
        s.GameType = "DM";
        s.Load = cases[i].load;
        // Every second row is silent, so null pings are compared as well: row 1 gets -1, row 2
        // gets 2 ms and 2000 microseconds.
        s.Ping = i % 2 ? -1 : int32_t(i);
        s.PingUs = i % 2 ? -1 : int64_t(i) * 1000;
        rows.push_back(s);
        whole.append(rowObject(s));
    }
    std::string text;
    streamJson([&](std::string_view part) { text += part; }, rows, nullptr);
    // Unlike the test above, the expected text does not come from the streamed output itself, so
    // the two ways of writing a row are held to each other.
    EXPECT_EQ(QByteArray::fromStdString(text),
              QJsonDocument(whole).toJson(QJsonDocument::Indented));
    const QJsonArray parsed = QJsonDocument::fromJson(QByteArray::fromStdString(text)).array();
    ASSERT_EQ(parsed.size(), qsizetype(std::size(cases))) << text;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].load);
        const QJsonObject o = parsed[qsizetype(i)].toObject();
        // Qt reports any JSON number as a double, so this tells a number from text or null.
        ASSERT_TRUE(o["players"].isDouble() && o["max_players"].isDouble()) << text;
        // The fallback of -1 keeps a value that is no whole number from passing as the 0 some rows
        // expect.
        EXPECT_EQ(o["players"].toInt(-1), cases[i].players);
        EXPECT_EQ(o["max_players"].toInt(-1), cases[i].maximum);
        // The load text itself is passed on unchanged apart from its encoding, even where a count
        // fell back to 0.
        EXPECT_EQ(o["load"].toString(), fromCp1251(cases[i].load));
    }
}

} // namespace
