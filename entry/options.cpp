/*
 * Turns the command line into an Options value, or into the text of its first mistake.
 * parseOptions() offers each argument to the program's own table first and to Qt's names second; a
 * table row's function stores the value and returns an error text, empty when all is well. While
 * reading, ScopedSeen remembers which options depend on a mode, and only after the last argument
 * are the combinations judged, so the order on the command line does not matter for them. The
 * usage, version and error texts are built here too.
 */
#include "entry/options.h"

#include "platform/dialogs.h"
#include "serverlist/tserv.h"
#include "watch/watchlist.h"

#include <QFileInfo>

#include <optional>
#include <utility>

namespace bexil {

namespace {

const char* const kProgram = "bexil-scanner";
// In milliseconds this is 3,600,000, which fits the int of waitMs.
constexpr double kMaxWaitSeconds = 3600;
constexpr int kMaxProbeRounds = 1000; // at most 1 s each

// Qt takes these itself when the application object is made, with one or
// two leading dashes; they are Qt's to check.
struct QtOption {
    // Written without dashes; skipQtOption() puts one in front before comparing.
    const char* name;
    bool separate; // the value is the next argument
    bool joined;   // the value may follow after '='
};
// An option that is in neither this table nor kOwnOptions is reported as unknown, so Qt would
// never get to see it.
const QtOption kQtOptions[] = {
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"geometry", true, false},
    {"qwindowtitle", true, false},
    {"title", true, false},
    {"qwindowicon", true, false},
    {"icon", true, false},
    {"session", true, false},
    {"display", true, false},
    {"name", true, false},
    {"visual", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"qmljsdebugger", false, true},
    {"reverse", false, false},
    {"widgetcount", false, false},
    {"testability", false, false},
    {"nograb", false, false},
    {"dograb", false, false},
};

// The position in the table is the column number that sortColumn stores, so the names must stay in
// column order: "type" gives 2, and "TYPE" does too.
std::optional<int> columnByName(const QString& name) {
    static const char* const names[kColumns] = {"hostname", "map", "type", "load", "ip", "ping"};
    for (int c = 0; c < kColumns; ++c)
        if (name.compare(QLatin1String(names[c]), Qt::CaseInsensitive) == 0) return c;
    return std::nullopt;
}

QString setWait(Options& o, const QString& v) {
    bool ok = false;
    const double wait = v.toDouble(&ok);
    // Written so that "nan" fails too.
    if (!ok || !(wait >= 0 && wait <= kMaxWaitSeconds))
        return QStringLiteral("--wait needs a number of seconds from 0 to 3600, not '%1'").arg(v);
    // Fractions of a second count: "0.5" becomes 500. Anything below a millisecond is cut off.
    o.waitMs = int(wait * 1000);
    o.waitGiven = true;
    return {};
}

QString addWatch(Options& o, const QString& v) {
    const std::string address = v.toStdString();
    if (!Watchlist::watchable(address))
        return QStringLiteral("--watch needs a server address without blanks, not '%1'").arg(v);
    // Each --watch adds one more address, and a repeated one is stored again;
    // WatchRun::freeServers() drops the duplicates.
    o.watch.push_back(address);
    return {};
}

QString setSort(Options& o, const QString& v) {
    // "ping,desc" gives two parts. With "ping" alone, value(1) is an empty string rather than an
    // access out of range, and the order is ascending. Three parts are refused, and the direction,
    // unlike the column, must be in lower case.
    const QStringList parts = v.split(',');
    const auto col = columnByName(parts.value(0));
    const QString dir = parts.value(1);
    if (!col || parts.size() > 2 || (!dir.isEmpty() && dir != "desc" && dir != "asc"))
        return QStringLiteral("--sort needs hostname, map, type, load, ip or ping, optionally "
                              "followed by ,desc, not '%1'")
            .arg(v);
    o.sortColumn = *col;
    o.sortDescending = dir == "desc";
    return {};
}

QString setProbes(Options& o, const QString& v) {
    bool ok = false;
    const int n = v.toInt(&ok);
    // Text that is no whole number or overflows an int clears ok. 0 is refused because in Options
    // it stands for no probing. In the message the typed text is filled in last, so a "%1" inside
    // it is not taken for a placeholder.
    if (!ok || n < 1 || n > kMaxProbeRounds)
        return QStringLiteral("--probes needs a number of rounds from 1 to %1, not '%2'")
            .arg(kMaxProbeRounds)
            .arg(v);
    o.probes = n;
    return {};
}

QString setMaxPing(Options& o, const QString& v) {
    bool ok = false;
    const long ms = v.toLong(&ok);
    // The limit is checked as a long, before the cast to int below could change its value.
    if (!ok || !QuickFilters::validPingLimit(ms))
        return QStringLiteral("--max-ping needs a number of milliseconds from %1 to %2, not '%3'")
            .arg(QuickFilters::kMinPingLimit)
            .arg(QuickFilters::kMaxPingLimit)
            .arg(v);
    // The limit needs its switch as well: giving the option is what turns the filter on.
    o.filters.pingLimitOn = true;
    o.filters.pingLimit = int(ms);
    return {};
}

// Ten years of 365 days, 87,600 hours.
constexpr double kMaxHistoryHours = 24.0 * 3650;

QString setHistoryQuery(Options& o, const QString& v, Options::HistoryQuery q, const char* name) {
    // Refuses any second question, the same option given twice included, since Options has room
    // for one query and one address.
    if (o.historyQuery != Options::NoQuery)
        return QStringLiteral("--history and --busy-hours ask one question at a time");
    if (v.contains(QLatin1Char(' ')))
        return QStringLiteral("%1 needs a server address without blanks, not '%2'")
            .arg(QLatin1String(name), v);
    o.historyQuery = q;
    o.historyAddress = v.toStdString();
    return {};
}

QString setHours(Options& o, const QString& v) {
    bool ok = false;
    const double hours = v.toDouble(&ok);
    // Stated as what must hold and then negated, so that "nan", for which every comparison is
    // false, is refused as well. 0 fails too, while 0.5 passes.
    if (!ok || !(hours > 0 && hours <= kMaxHistoryHours))
        return QStringLiteral("--hours needs a number of hours above 0, at most %1, not '%2'")
            .arg(kMaxHistoryHours)
            .arg(v);
    o.historyHours = hours;
    return {};
}

bool plotEndingKnown(const QString& file) {
    // The suffix is what follows the last dot, so "week.1.PNG" counts as PNG. A name without a dot
    // has an empty suffix and is refused.
    const QString ending = QFileInfo(file).suffix();
    return ending.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0 ||
           ending.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
}

// Where an option belongs: anywhere, only with --list, with --list or
// --watch, only with --watch, only with --history, or with any printing mode.
enum Scope { Anywhere, ListOnly, ListOrWatch, WatchOnly, HistoryOnly, AnyOutput };

struct OwnOption {
    const char* name;
    bool value;
    // Only noted while reading; parseOptions() judges it once all arguments are known.
    Scope scope;
    // Stores the value in the Options and returns the error text, empty on success. Options
    // without a value are called with an empty string.
    QString (*apply)(Options&, const QString&);
};
// To add an option, add a row. The short lambdas use the comma operator: they set their field,
// then return an empty QString, meaning no error.
const OwnOption kOwnOptions[] = {
    {"--help", false, Anywhere,
     [](Options& o, const QString&) { return o.help = true, QString(); }},
    {"-h", false, Anywhere, [](Options& o, const QString&) { return o.help = true, QString(); }},
    {"--version", false, Anywhere,
     [](Options& o, const QString&) { return o.version = true, QString(); }},
    {"--stats", false, Anywhere,
     [](Options& o, const QString&) { return o.stats = true, QString(); }},
    {"--list", false, Anywhere,
     [](Options& o, const QString&) { return o.list = true, QString(); }},
    {"--json", false, AnyOutput,
     [](Options& o, const QString&) { return o.json = true, QString(); }},
    {"--wait", true, ListOrWatch, setWait},
    {"--sort", true, ListOnly, setSort},
    {"--probes", true, ListOnly, setProbes},
    {"--since", true, ListOnly,
     [](Options& o, const QString& v) { return o.sinceFile = v, QString(); }},
    {"--search", true, ListOnly,
     [](Options& o, const QString& v) { return o.search = v, QString(); }},
    {"--hide-empty", false, ListOnly,
     [](Options& o, const QString&) { return o.filters.hideEmpty = true, QString(); }},
    {"--hide-full", false, ListOnly,
     [](Options& o, const QString&) { return o.filters.hideFull = true, QString(); }},
    {"--max-ping", true, ListOnly, setMaxPing},
    {"--favourites", false, ListOnly,
     [](Options& o, const QString&) { return o.filters.favouritesOnly = true, QString(); }},
    {"--watch", true, Anywhere, addWatch},
    {"--until-free", false, WatchOnly,
     [](Options& o, const QString&) { return o.untilFree = true, QString(); }},
    {"--master", true, Anywhere,
     [](Options& o, const QString& v) { return o.master = v.toStdString(), QString(); }},
    {"--config-dir", true, Anywhere,
     [](Options& o, const QString& v) { return o.configDir = v, QString(); }},
    {"--history-file", true, Anywhere,
     [](Options& o, const QString& v) { return o.historyFile = v, QString(); }},
    {"--history", true, Anywhere,
     [](Options& o, const QString& v) {
         return setHistoryQuery(o, v, Options::Samples, "--history");
     }},
    {"--busy-hours", true, Anywhere,
     [](Options& o, const QString& v) {
         return setHistoryQuery(o, v, Options::BusyHours, "--busy-hours");
     }},
    {"--hours", true, HistoryOnly, setHours},
    // The address follows the file; parseOptions takes it.
    {"--plot", true, Anywhere,
     [](Options& o, const QString& v) { return o.plotFile = v, QString(); }},
};

// The first option of each scope met on the command line.
struct ScopedSeen {
    // Each holds an option's name for the error message; empty means that none of its scope was
    // met.
    QString list, listOrWatch, watchOnly, historyOnly;
    // The first of ListOrWatch alone; listOrWatch above counts AnyOutput too.
    QString onlyListOrWatch;
};

// Steps over a Qt option and its value; false when the argument is none.
bool skipQtOption(const QStringList& args, qsizetype& i, QString& error) {
    QString a = args[i];
    // Takes off one dash, so "--style" and "-style" compare alike.
    if (a.startsWith(QLatin1String("--"))) a.remove(0, 1);
    for (const QtOption& q : kQtOptions) {
        const QString name = QLatin1Char('-') + QLatin1String(q.name);
        // The value is part of this argument, as in "-style=fusion", so the index stays where it
        // is.
        if (q.joined && a.startsWith(name + QLatin1Char('='))) return true;
        if (a != name) continue;
        // The index moves on to the value, which the caller's loop then steps past. If there is
        // none, the index equals the size, args[i - 1] is still the option itself, and the loop
        // ends.
        if (q.separate && ++i >= args.size())
            error = QStringLiteral("option %1 needs a value").arg(args[i - 1]);
        else if (!q.separate && q.joined)
            error = QStringLiteral("option %1 needs =VALUE").arg(a);
        return true;
    }
    return false;
}

// Reads one of our options at args[i]; false when the argument is none.
bool readOwnOption(const QStringList& args, qsizetype& i, Options& o, QString& error,
                   ScopedSeen& seen) {
    const QString& a = args[i];
    for (const OwnOption& own : kOwnOptions) {
        const QString name = QLatin1String(own.name);
        // The name has to be followed by '=' at once; a plain prefix test would let
        // "--history-file" pass for "--history".
        const bool joined = a.startsWith(name + QLatin1Char('='));
        if (a != name && !joined) continue;
        // --json works with the list, the watch and both history questions, --wait only with the
        // first two. Both are noted in listOrWatch, but only --wait goes into onlyListOrWatch,
        // which is what a history question is checked against.
        QString* first = own.scope == ListOnly                                ? &seen.list
                         : own.scope == ListOrWatch || own.scope == AnyOutput ? &seen.listOrWatch
                         : own.scope == WatchOnly                             ? &seen.watchOnly
                         : own.scope == HistoryOnly                           ? &seen.historyOnly
                                                                              : nullptr;
        if (first && first->isEmpty()) *first = name;
        if (own.scope == ListOrWatch && seen.onlyListOrWatch.isEmpty()) seen.onlyListOrWatch = name;
        QString value;
        if (joined && !own.value) {
            error = QStringLiteral("option %1 takes no value").arg(name);
            // True despite the error: the argument was one of ours, and false would make the
            // caller replace this message with "unknown option".
            return true;
        }
        if (joined)
            value = a.mid(name.size() + 1);
        else if (own.value && i + 1 < args.size())
            value = args[++i];
        // Covers both "--search=" and a "--search" at the very end. A separate value is taken
        // whatever it looks like, so "--search --list" searches for "--list" and does not turn the
        // list on.
        if (own.value && value.isEmpty())
            error = QStringLiteral("option %1 needs a value").arg(name);
        else
            error = own.apply(o, value);
        return true;
    }
    return false;
}

} // namespace

Options parseOptions(const QStringList& args) {
    Options o;
    ScopedSeen seen;
    bool plotAddressNext = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString error;
        // The exchange clears the flag, so only the argument right after the file can be the
        // address. One that starts with a dash is read as an option instead, and the missing
        // address is reported after the loop.
        if (std::exchange(plotAddressNext, false) && !args[i].startsWith(QLatin1Char('-'))) {
            o.plotAddress = args[i].toStdString();
            continue;
        }
        const QString plotBefore = o.plotFile;
        if (readOwnOption(args, i, o, error, seen)) {
            // A --plot shows itself by the changed plotFile, whether its value came joined or
            // separate.
            plotAddressNext = o.plotFile != plotBefore;
        } else if (!skipQtOption(args, i, error)) {
            error = args[i].startsWith(QLatin1Char('-'))
                        ? QStringLiteral("unknown option %1").arg(args[i])
                        : QStringLiteral("unexpected argument '%1'").arg(args[i]);
        }
        // Later mistakes do not replace the first, though reading goes on to the end.
        if (o.error.isEmpty()) o.error = error;
    }
    const bool watching = !o.watch.empty();
    const bool asking = o.historyQuery != Options::NoQuery;
    // Reads --busy-hours even when nothing was asked; the branches that print it are reached only
    // with a question.
    const QString query = o.historyQuery == Options::Samples ? QStringLiteral("--history")
                                                             : QStringLiteral("--busy-hours");
    // Combinations are judged only when every argument could be read by itself.
    if (!o.error.isEmpty()) return o;
    const bool plotting = !o.plotFile.isEmpty();
    // The first branch that fits decides the message, so the order matters: the plot comes first,
    // then the history questions, then the list and the watch. For example, --sort with --watch is
    // told that it does not work with --watch, and --sort alone that it works only with --list.
    if (plotting && (o.list || watching || asking))
        o.error = QStringLiteral("option --plot does not work with %1")
                      .arg(o.list     ? QStringLiteral("--list")
                           : watching ? QStringLiteral("--watch")
                                      : query);
    else if (plotting && o.plotAddress.empty())
        o.error = QStringLiteral("--plot needs a file and a server address");
    else if (plotting && o.plotAddress.find(' ') != std::string::npos)
        o.error = QStringLiteral("--plot needs a server address without blanks, not '%1'")
                      .arg(QString::fromStdString(o.plotAddress));
    else if (plotting && !plotEndingKnown(o.plotFile))
        o.error = QStringLiteral("--plot FILE must end in .png or .svg, not '%1'").arg(o.plotFile);
    else if (asking && (o.list || watching))
        o.error = QStringLiteral("option %1 does not work with %2")
                      .arg(query, o.list ? QStringLiteral("--list") : QStringLiteral("--watch"));
    else if (asking && !seen.onlyListOrWatch.isEmpty())
        o.error =
            QStringLiteral("option %1 does not work with %2").arg(seen.onlyListOrWatch, query);
    else if (asking && !seen.list.isEmpty())
        o.error = QStringLiteral("option %1 does not work with %2").arg(seen.list, query);
    else if (o.historyQuery != Options::Samples && !seen.historyOnly.isEmpty())
        o.error = QStringLiteral("option %1 works only with --history").arg(seen.historyOnly);
    else if (asking)
        ; // the rest is about the list's options
    else if (watching && !seen.list.isEmpty())
        o.error = QStringLiteral("option %1 does not work with --watch").arg(seen.list);
    else if (!o.list && !seen.list.isEmpty())
        o.error = QStringLiteral("option %1 works only with --list").arg(seen.list);
    else if (!o.list && !watching && !seen.listOrWatch.isEmpty())
        o.error =
            QStringLiteral("option %1 works only with --list or --watch").arg(seen.listOrWatch);
    else if (!watching && !seen.watchOnly.isEmpty())
        o.error = QStringLiteral("option %1 works only with --watch").arg(seen.watchOnly);
    else if (watching && !o.untilFree)
        o.error = QStringLiteral("--watch needs --until-free");
    return o;
}

QStringList commandLine(int argc, char** argv) {
    QStringList args;
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

QString usageText(const QString& program, const QString& iniFile,
                  const QString& userStoreLocation) {
    // All three values go in with one arg() call, which replaces in a single pass: a "%2" inside a
    // path stays as it is. %1 also appears in the examples, so the program's name is filled in
    // there too.
    return QStringLiteral(
               "Usage: %1 [options]\n"
               "A server browser and chat for Zelk.\n\n"
               "Options:\n"
               "  --config-dir DIR  folder of bs_conf.ini (default: the program's folder, or the\n"
               "                    user's configuration folder for an installed copy)\n"
               "  --master HOST     master server to ask for this run\n"
               "  --list [--wait SECONDS] [--json] [--sort COLUMN[,desc]] [--since FILE]\n"
               "                    print the shown list without a window, then exit;\n"
               "                    --since marks what changed against an earlier --json\n"
               "  --list --probes N probe every server in N rounds; adds the median, the loss\n"
               "                    in percent and the jitter\n"
               "  --list [--search TEXT] [--hide-empty] [--hide-full] [--max-ping MS]\n"
               "         [--favourites]\n"
               "                    only the servers the window's search and quick filters\n"
               "                    leave: TEXT in the host name or the map (either case),\n"
               "                    someone playing, a free slot, a ping of at most MS ms\n"
               "                    (1 to 9999; no answer counts as too slow), a favourite\n"
               "                    of the user settings; the quick filters the window\n"
               "                    keeps there do not apply. Examples:\n"
               "                    %1 --list --search \"зал\" --hide-empty --max-ping 80\n"
               "                    %1 --list --favourites --hide-full --json\n"
               "  --watch ADDRESS [--watch ADDRESS ...] --until-free [--wait SECONDS] [--json]\n"
               "                    list again at the automatic-refresh interval (at least\n"
               "                    10 s) until a watched server has a free slot: print its\n"
               "                    line, exit 0; 1 when the time is up, 2 without a master\n"
               "  --history ADDRESS [--hours H] [--json]\n"
               "                    print the server's samples of the last H hours (48):\n"
               "                    time, players, maximum, ping; exit 1 when it has none,\n"
               "                    2 when the history cannot be opened\n"
               "  --busy-hours ADDRESS [--json]\n"
               "                    print its average players per weekday and hour\n"
               "  --plot FILE ADDRESS\n"
               "                    draw the window's history of the server (the last 48\n"
               "                    hours and the busy hours) into FILE, PNG or SVG by its\n"
               "                    ending, without a display; exit 1 when it has no\n"
               "                    samples, 2 when the history cannot be opened\n"
               "  --history-file FILE\n"
               "                    the servers' history for this run (default:\n"
               "                    $XDG_DATA_HOME/BexilScanner/history.sqlite)\n"
               "  --stats           print timings of the run to standard error at exit\n"
               "  --version         print the program's version\n"
               "  --help            show this text\n"
               "Qt's own options (-platform NAME, -display DISPLAY, -style NAME, ...) go to Qt.\n\n"
               "Settings of this run:\n"
               "  chat (section [User]): %2\n"
               "  everything else:       %3\n")
        .arg(program, iniFile, userStoreLocation);
}

QString versionText() {
    return QStringLiteral("%1 %2").arg(QLatin1String(kAppTitle), QLatin1String(BEXIL_VERSION));
}

QString errorLine(const QString& error) {
    // %1 is used twice, so the hint names the same program as the start of the line.
    return QStringLiteral("%1: %2 (see %1 --help)").arg(QLatin1String(kProgram), error);
}

} // namespace bexil
