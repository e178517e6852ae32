// The list without a window: the same core, sockets and event loop as the
// window, with the window's controls replaced by stand-ins that show nothing.
#include "app/listmode.h"

#include "app/configplace.h"
#include "app/linkrounds.h"
#include "app/options.h"
#include "app/runstats.h"
#include "app/testknobs.h"
#include "app/watchrun.h"

#include "app/core/scanner.h"
#include "platform/cp1251.h"
#include "platform/inifile.h"
#include "platform/qt/cp1251.h"
#include "platform/qt/qtprocess.h"
#include "platform/qt/qtqueue.h"
#include "platform/qt/qttimer.h"
#include "platform/qt/qtuserstore.h"
#include "platform/qt/qtwatcher.h"
#include "platform/qt/x11windows.h"
#include "serverlist/listdiff.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace bexil {

namespace {

// Despite its name, this code also covers a --since file that cannot be used and local ports that
// cannot be bound.
constexpr int kExitMasterFailed = 2;
// Used only by a watch whose wait ran out after at least one list was seen. A plain run that times
// out with a complete list prints it and exits 0.
constexpr int kExitTimeUp = 1;
// The list is asked for again at the user's automatic-refresh rate, but never
// more often than this. Tests set a shorter interval through the variable;
// deliberately not an option a user would meet.
constexpr qint64 kLeastWatchIntervalMs = 10000;

class NullWindow : public MainWindowPort {
  public:
    void setCaption(const std::string&) override {}
    void setStatusPanel(int, const std::string&) override {}
    void createIPMemo() override {}
    void destroyIPMemo() override {}
    void setIPMemoText(const std::string&) override {}
    // The one piece of state kept here. The hub's Timer1Timer runs every 100 ms and shows the memo
    // again whenever ipMemoVisible() is false, so a constant false would make it set the status
    // panel over and over.
    void setIPMemoVisible(bool v) override { memoVisible_ = v; }
    bool ipMemoVisible() const override { return memoVisible_; }
    void paintBevel() override {}
    void drawButtonImage(int, int) override {}
    void repaintButtons() override {}
    void setSectionWidth(int, int) override {}
    void createArrows() override {}
    void placeArrows(int, int) override {}
    void setScrollBar(bool, int, int) override {}
    void setShowMessageChecked(bool) override {}
    void showMainWindow() override {}
    void hideMainWindow() override {}
    void listChanged() override {}

  private:
    bool memoVisible_ = false;
};

// The list mode has no chat: its sockets never connect nor listen.
class NullChat : public ChatArea, public TcpFactory {
  public:
    void appendLine(const std::string&) override {}
    void setUsers(const std::vector<ChatUser>&) override {}
    void setReconnectVisible(bool) override {}
    void setInputReadOnly(bool) override {}
    std::string inputText() const override { return {}; }
    void clearInput() override {}
    std::string nickText() const override { return {}; }
    // FormCreate starts the chat whatever the mode, so the factories must hand out real objects;
    // these accept every call and stay unconnected and not listening.
    std::unique_ptr<TcpClient> createClient() override { return std::make_unique<Client>(); }
    std::unique_ptr<TcpListener> createListener() override { return std::make_unique<Listener>(); }

  private:
    struct Client : TcpClient {
        size_t send(std::string_view) override { return 0; }
        std::string receive(size_t) override { return {}; }
        void close() override {}
        bool connected() const override { return false; }
        void connectTo(const std::string&, uint16_t) override {}
    };
    struct Listener : TcpListener {
        uint16_t listen(uint16_t) override { return 0; }
        bool listening() const override { return false; }
        void close() override {}
    };
};

class NullCanvas : public Canvas {
  public:
    int width() const override { return kListWidth; }
    int height() const override { return kListHeight; }
    void fillRect(int, int, int, int, Rgb) override {}
    void drawChar(int, int, uint8_t, Rgb, Rgb) override {}
    int charWidth(uint8_t) const override { return 6; }
};

// Boxes become lines on standard error; nobody is there to close them.
class StderrDialogs : public Dialogs {
  public:
    // Returns at once, so a message cannot stall the run. The core's text is Windows-1251 and is
    // converted to UTF-8 for the terminal; the caption is dropped.
    void messageBox(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "bexil-scanner: %s\n", fromCp1251(text).toUtf8().constData());
    }
    void reportError(const std::string& text) override { messageBox(text, {}); }
};

class NullDesktop : public Desktop {
  public:
    void playSoundResource(const std::string&) override {}
    void trayBalloon(const std::string&, const std::string&, int) override {}
    void setClipboardText(const std::string&) override {}
    void openUrl(const std::string&) override {}
};

QString text(const std::string& cp1251) {
    return fromCp1251(cp1251);
}

QJsonObject rowObject(const TServ& s) {
    QJsonObject o;
    o["hostname"] = text(cleanstr(s.HostName));
    o["map"] = text(s.Map);
    o["type"] = text(s.GameType);
    o["load"] = text(s.Load);
    o["ip"] = text(s.IP);
    // A negative Ping means no answer yet and becomes null, so a reader of the JSON cannot take it
    // for a very fast server.
    o["ping"] = s.Ping < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(s.Ping);
    // The exact half round trip beside the whole ms the list shows and sorts.
    o["ping_us"] = s.Ping < 0 || s.PingUs < 0 ? QJsonValue(QJsonValue::Null)
                                              : QJsonValue(qint64(s.PingUs));
    return o;
}

QString cellText(const QJsonValue& v) {
    // A key the row lacks reads as undefined and is shown like null. Numbers use QString::number's
    // default format, which has six significant digits: 42 gives "42", but 1234567 would give
    // "1.23457e+06".
    if (v.isNull() || v.isUndefined()) return QStringLiteral("-");
    return v.isDouble() ? QString::number(v.toDouble()) : v.toString();
}

struct TableColumn {
    const char* key;
    const char* head;
    bool twoDecimals;
};
const TableColumn kTableColumns[] = {
    {"hostname", "HOST", false}, {"map", "MAP", false}, {"type", "TYPE", false},
    {"load", "LOAD", false},     {"ip", "IP", false},   {"ping", "PING", false},
};
const TableColumn kLinkColumns[] = {
    {"ping_median", "MEDIAN", true}, {"loss_pct", "LOSS%", true}, {"jitter_ms", "JITTER", true}};

// Builds all cells first, header included, because the column widths need the longest text of each
// column. With "HOST" and a longest name of 10 characters, the first column takes 12, the last two
// being the gap. With marks set, each row must carry a "mark" member.
void printTable(const QJsonArray& rows, bool marks, bool link) {
    std::vector<TableColumn> cols(std::begin(kTableColumns), std::end(kTableColumns));
    if (link) cols.insert(cols.end(), std::begin(kLinkColumns), std::end(kLinkColumns));
    const int ncols = int(cols.size());
    QStringList head;
    for (const auto& c : cols)
        head << c.head;
    std::vector<QStringList> lines{head};
    for (const auto& r : rows) {
        const QJsonObject o = r.toObject();
        QStringList l;
        for (const auto& c : cols)
            l << (c.twoDecimals && o[c.key].isDouble()
                      ? QString::number(o[c.key].toDouble(), 'f', 2)
                      : cellText(o[c.key]));
        lines.push_back(l);
    }
    std::vector<qsizetype> width(cols.size());
    for (const auto& l : lines)
        for (int c = 0; c < ncols; ++c)
            width[size_t(c)] = std::max(width[size_t(c)], l[c].size());
    QTextStream out(stdout);
    for (size_t i = 0; i < lines.size(); ++i) {
        const QStringList& l = lines[i];
        QString line;
        for (int c = 0; c < ncols; ++c) {
            // Control characters from a host name must not move the terminal's cursor.
            QString cell = l[c];
            // Replaced one for one, so the widths measured above still hold.
            for (auto& ch : cell)
                if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) ch = QChar(' ');
            line += c + 1 < ncols ? cell.leftJustified(width[size_t(c)] + 2) : cell;
        }
        if (!marks) {
            out << line.trimmed() << '\n';
            continue;
        }
        // The mark column keeps its place even when blank.
        const QString mark = i == 0 ? QString(" ") : rows[qsizetype(i - 1)]["mark"].toString();
        // Only the end is stripped here. The trimmed() of the unmarked branch would also remove
        // leading spaces, and then a row whose host name starts with a space would shift against
        // the others.
        while (line.endsWith(' '))
            line.chop(1);
        out << mark << ' ' << line << '\n';
    }
}

// The servers of an earlier --json output; the gone ones it listed were not
// in that list.
std::optional<std::vector<QJsonObject>> readEarlier(const QString& path, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QString("cannot read --since file '%1': %2").arg(path, f.errorString());
        return std::nullopt;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    // Valid JSON that is not an array also ends here, but without a parse error, so the message
    // then carries no reason after the colon.
    if (!doc.isArray()) {
        error = QString("--since file '%1' is not a list from --json%2")
                    .arg(path, pe.error != QJsonParseError::NoError ? ": " + pe.errorString()
                                                                    : QString());
        return std::nullopt;
    }
    std::vector<QJsonObject> out;
    for (const auto& v : doc.array()) {
        const QJsonObject o = v.toObject();
        // One bad entry rejects the whole file, since servers are compared by what seen() reads
        // from them. An element that is not an object gives an empty object from toObject(), so
        // the line above is harmless for it.
        if (!v.isObject() || !o["ip"].isString()) {
            error = QString("--since file '%1' has a server without an address").arg(path);
            return std::nullopt;
        }
        if (o["change"].toString() != "gone") out.push_back(o);
    }
    return out;
}

// The values fill SeenServer by position: address, map, type, load. Both the earlier file's rows
// and the current ones pass through here, so the two sides are compared in the same encoding.
SeenServer seen(const QJsonObject& o) {
    return {o["ip"].toString().toStdString(), o["map"].toString().toStdString(),
            o["type"].toString().toStdString(), o["load"].toString().toStdString()};
}

QJsonArray markChanges(const std::vector<QJsonObject>& earlier, const QJsonArray& now) {
    std::vector<SeenServer> before, current;
    for (const auto& o : earlier)
        before.push_back(seen(o));
    for (const auto& v : now)
        current.push_back(seen(v.toObject()));
    QJsonArray out;
    // before and current are filled in the order of earlier and now, so m.index is valid in the
    // list that m.fromEarlier names. A row taken from the earlier file keeps the figures it had
    // there, and its old "change" value is overwritten.
    for (const MarkedServer& m : compareLists(before, current)) {
        QJsonObject o = m.fromEarlier ? earlier[m.index] : now[qsizetype(m.index)].toObject();
        o["change"] = changeName(m.change);
        o["mark"] = QString(QChar(changeMark(m.change)));
        out.append(o);
    }
    return out;
}

void printRows(QJsonArray rows, const Options& opt, const std::vector<QJsonObject>* earlier) {
    // The changes are marked before the format is chosen, so table and JSON show the same rows. A
    // null earlier means no comparison, and the table then has no mark column.
    if (earlier) rows = markChanges(*earlier, rows);
    if (!opt.json) return printTable(rows, earlier != nullptr, opt.probes > 0);
    // The mark is the table's; JSON has the word.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject o = rows[i].toObject();
        o.remove("mark");
        rows[i] = o;
    }
    QTextStream(stdout) << QJsonDocument(rows).toJson(QJsonDocument::Indented);
}

// One server of the list as its JSON object, with what the run found out.
QJsonObject rowWithFigures(const TServ& s, const LinkRounds* rounds) {
    QJsonObject o = rowObject(s);
    // Without rounds the row keeps its basic members only; an address that was not probed adds
    // nothing either, as figures() returns an empty object.
    if (rounds) {
        const QJsonObject f = rounds->figures(s.IP);
        for (auto it = f.begin(); it != f.end(); ++it)
            o[it.key()] = it.value();
    }
    return o;
}

} // namespace

namespace {

// A Windows-1251 text as a JSON string, escaped as QJsonDocument does it.
void appendJsonText(std::string& out, const std::string& cp1251) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const unsigned char b : cp1251) {
        // Plain ASCII is copied as it is, with a backslash put before a quote or a backslash. The
        // continue statements in the switch below go on to the next byte of the text, not to the
        // code after the switch.
        if (b >= 0x20 && b < 0x80) {
            if (b == '"' || b == '\\') out += '\\';
            out += char(b);
            continue;
        }
        switch (b) {
        case '\b': out += "\\b"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\f': out += "\\f"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (b < 0x20) {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 15];
            continue;
        }
        // Every byte of the code page is a character of the first plane.
        const char16_t c = cp1251Char(b);
        // Writes the character as UTF-8. Byte 0xC0 is U+0410, below 0x800, and gives the two bytes
        // D0 90; byte 0x96 is U+2013 and gives the three bytes E2 80 93. The last byte is common
        // to both cases and is added after the branch.
        if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
        }
        out += char(0x80 | (c & 0x3F));
    }
    out += '"';
}

// One row at the depth of an array's element, keys in QJsonObject's order.
void appendJsonRow(std::string& out, const TServ& s) {
    // The indentation and the colon with its space follow Qt's indented output, so rows written
    // here look like those from appendQtJsonRow.
    auto key = [&](const char* name) {
        out += "        \"";
        out += name;
        out += "\": ";
    };
    out += "    {\n";
    key("hostname");
    appendJsonText(out, cleanstr(s.HostName));
    out += ",\n";
    key("ip");
    appendJsonText(out, s.IP);
    out += ",\n";
    key("load");
    appendJsonText(out, s.Load);
    out += ",\n";
    key("map");
    appendJsonText(out, s.Map);
    out += ",\n";
    key("ping");
    out += s.Ping < 0 ? std::string("null") : std::to_string(s.Ping);
    out += ",\n";
    key("ping_us");
    out += s.Ping < 0 || s.PingUs < 0 ? std::string("null") : std::to_string(s.PingUs);
    out += ",\n";
    key("type");
    appendJsonText(out, s.GameType);
    out += "\n    }";
}

// With the link figures the row goes through Qt's own writer: their
// decimals are its to format. One level deeper, as an element.
void appendQtJsonRow(std::string& out, const QJsonObject& o) {
    // Qt ends the document with a newline. Each line gets four more spaces, and the final newline
    // is left out because streamJson adds either a comma and newline or a newline alone.
    const QByteArray one = QJsonDocument(o).toJson(QJsonDocument::Indented);
    qsizetype from = 0;
    while (from < one.size()) {
        qsizetype nl = one.indexOf('\n', from);
        if (nl < 0) nl = one.size();
        out += "    ";
        out.append(one.constData() + from, size_t(nl - from));
        from = nl + 1;
        if (from < one.size()) out += '\n';
    }
}

} // namespace

// Writes the list as one JSON array without building a document of all rows in memory. With
// rounds, each row goes through Qt and gains the link figures; without, it is written directly. An
// empty list comes out as an opening and a closing bracket on two lines.
void streamJson(const std::function<void(std::string_view)>& write, const std::vector<TServ>& rows,
                const LinkRounds* rounds) {
    std::string chunk = "[\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rounds)
            appendQtJsonRow(chunk, rowWithFigures(rows[i], rounds));
        else
            appendJsonRow(chunk, rows[i]);
        chunk += i + 1 < rows.size() ? ",\n" : "\n";
        // Text is handed over once at least 65536 bytes have gathered, so write may be called
        // several times and must append. The size is checked after a whole row, so a piece can be
        // somewhat longer.
        if (chunk.size() >= 1 << 16) {
            write(chunk);
            chunk.clear();
        }
    }
    chunk += "]\n";
    write(chunk);
}

namespace {

// The shown list in the order asked for, with what the run found out.
void printList(Scanner& core, const Options& opt, const LinkRounds* rounds,
               const std::vector<QJsonObject>* earlier) {
    // By ping the list's own rule (used by the window) would put unanswered
    // servers first when ascending.
    const bool byPing = opt.sortColumn == ColPing;
    // Sorting comes before FilterServs, so that the filtered list is built from the sorted one. A
    // negative sortColumn asks for no particular order and leaves the list as it stands.
    if (opt.sortColumn >= 0 && !byPing) core.list().sortColumn(opt.sortColumn, opt.sortDescending);
    core.FilterServs();
    // A copy, so that ordering by ping leaves the core's own filtered list alone.
    std::vector<TServ> rows = core.list().FilteredServs;
    if (byPing) orderByPing(rows, opt.sortDescending);
    if (opt.json && !earlier) {
        // Whatever went to stdout through Qt before stays in front.
        std::fflush(stdout);
        return streamJson(
            [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }, rows,
            rounds);
    }
    // The table and a comparison with an earlier list need all rows at hand, for the column widths
    // and for markChanges, so they go through an array.
    QJsonArray shown;
    for (const auto& s : rows)
        shown.append(rowWithFigures(s, rounds));
    printRows(shown, opt, earlier);
}

} // namespace

// Gives the pause between two list requests of a watch. A rate of 30 gives 30000 ms, while 5 or 0
// gives the floor of 10000. A positive test value is returned as it is, even below the floor.
int64_t watchIntervalMs(uint16_t refreshRate) {
    if (const int64_t ms = testWatchIntervalMs(); ms > 0) return ms;
    return std::max<int64_t>(int64_t(refreshRate) * 1000, kLeastWatchIntervalMs);
}

// Orders by ping with unanswered servers last in both directions: 40, -1, 15 becomes 15, 40, -1
// ascending and 40, 15, -1 descending. Equal pings keep their earlier order.
void orderByPing(std::vector<TServ>& rows, bool descending) {
    std::stable_sort(rows.begin(), rows.end(), [descending](const TServ& a, const TServ& b) {
        const bool aSilent = a.Ping < 0, bSilent = b.Ping < 0;
        // True only when a answered and b did not. For two silent servers it must be false both
        // ways, or the comparison would not be the strict ordering std::stable_sort requires.
        if (aSilent || bSilent) return !aSilent && bSilent;
        return descending ? a.Ping > b.Ping : a.Ping < b.Ping;
    });
}

// Starts the core as the window does, through FormCreate, and lets a 2 ms poll decide when the run
// is over. The poll only sets failure and an exit code; the output is written after the event loop
// has ended.
int runListMode(int argc, char** argv, const Options& opt) {
    // Qt's own event loop costs fewer system calls per datagram than GLib's.
    qputenv("QT_NO_GLIB", "1");
    // Qt reads the variable set above when it creates the application's event dispatcher, so the
    // two statements must keep this order.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kAppTitle);
    const QString configDir = iniFolder(copyFacts(opt.configDir));
    const QString masterName =
        opt.master.empty() ? QString(kDefaultMasterHost) : QString::fromStdString(opt.master);
    SteadyClock clock;
    MessageQueue queue;
    bindQueueToQt(queue, &app);
    QtSocketWatcher watcher;
    QtTimerFactory timers;
    IniFile ini(QDir(configDir).filePath("bs_conf.ini").toStdString());
    QtUserStore user;
    StderrDialogs dialogs;
    NullDesktop desktop;
    NullCanvas canvas;
    NullWindow window;
    QtProcessStarter processes;
    X11Windows windows;
    NullChat chat;
    // Env holds references, so everything passed here has to be declared before core and is
    // destroyed after it. The one chat object serves as both the socket factory and the chat area.
    Scanner core(Env{clock, queue, watcher, timers, ini, user, dialogs, desktop, canvas, window,
                     processes, windows, chat, chat});
    // The Scanner constructor sets the default host, and FormCreate connects, so the chosen name
    // must be set between the two.
    core.net().MasterHost = masterName.toStdString();
    applyTestKnobs(core);
    // Nobody sees the bitmap here.
    core.lazyRender = true;
    core.reports().webScriptMinGapMs = 100;
    queue.onIdle = [&] { core.guarded([&] { core.flushDeferred(); }); };

    QString failure;
    std::optional<std::vector<QJsonObject>> earlier;
    // The assignment inside the condition is intended: earlier stays empty when no file was named,
    // and readEarlier fills failure when it returns nothing.
    if (!opt.sinceFile.isEmpty() && !(earlier = readEarlier(opt.sinceFile, failure))) {
        std::fprintf(stderr, "bexil-scanner: %s\n", failure.toUtf8().constData());
        return kExitMasterFailed;
    }
    QElapsedTimer since;
    // Started before FormCreate, so the wait limit also counts the time spent connecting.
    since.start();
    core.FormCreate();
    if (core.net().NetError == "Binding socket failed") {
        std::fprintf(stderr,
                     "bexil-scanner: cannot bind local ports %u and %u "
                     "(is the scanner already running?)\n",
                     kLocalTcpPort, kLocalTcpPort + 1);
        return kExitMasterFailed;
    }
    const bool watching = !opt.watch.empty();
    std::unique_ptr<WatchRun> watch;
    if (watching) {
        // The interval must be worked out after FormCreate, which reads RefreshRate from the
        // settings, and before the rate is set to 0 below.
        watch = std::make_unique<WatchRun>(core, opt.watch,
                                           watchIntervalMs(core.settings().RefreshRate));
        // The run asks for each list itself.
        core.settings().RefreshRate = 0;
    }
    RunStats stats;
    stats.attach(queue, core);
    std::optional<std::vector<TServ>> closedAfterList;
    // Watch the conversation for the failures a script must hear about.
    stats.beforeMessage = [&](const Message& m) {
        if (m.msg == MsgTcpSocket && m.event() == FdConnect && m.error() != 0)
            failure = QString("cannot connect to the master server %1 (%2)")
                          .arg(masterName, QString::fromStdString(wsa::describe(m.error())));
        // This has to see the message before the hub handles it, because connectionClosed clears
        // the records. A close before the end of the list is a failure; one after it leaves a copy
        // to print.
        if (m.msg == MsgTcpSocket && m.event() == FdClose) {
            // The close empties the list: keep what had arrived when it was whole.
            if (core.master().MasterReady && core.master().ListComplete)
                closedAfterList = core.list().Servs;
            else
                failure = "the master server closed the connection before the end of the list";
        }
    };

    // The rounds of repeated probes follow the list and its first pings.
    std::unique_ptr<LinkRounds> rounds;
    // Called once the list is ready to print. Without repeated probes the run ends here; otherwise
    // it ends when the last round reports back through the callback.
    auto listed = [&] {
        if (opt.probes <= 0) return app.exit(0);
        rounds = std::make_unique<LinkRounds>(
            core, closedAfterList ? *closedAfterList : core.list().Servs, opt.probes,
            [&] { app.exit(0); });
        rounds->start();
    };
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (watch) {
            // Failures are checked before the watch is polled, so a lost connection ends the run
            // even if a free slot was found earlier.
            if (!failure.isEmpty()) return app.exit(kExitMasterFailed);
            if (closedAfterList) {
                failure = "the master server closed the connection";
                return app.exit(kExitMasterFailed);
            }
            watch->poll(since.elapsed());
            if (watch->done()) return app.exit(0);
            // Without an explicit wait the watch goes on until a slot is free or the connection
            // fails; the default waitMs does not limit it.
            if (!opt.waitGiven || since.elapsed() < opt.waitMs) return;
            if (!watch->listSeen()) {
                failure = QString("no complete list from the master server %1 within %2 s")
                              .arg(masterName)
                              .arg(opt.waitMs / 1000.0);
                return app.exit(kExitMasterFailed);
            }
            failure = QString("no watched server had a free slot within %1 s (%2 lists)")
                          .arg(opt.waitMs / 1000.0)
                          .arg(watch->lists());
            return app.exit(kExitTimeUp);
        }
        // The timer keeps firing while the rounds run. Without this return, listed() would be
        // called again and replace the running LinkRounds.
        if (rounds) return;
        const bool timedOut = since.elapsed() >= opt.waitMs;
        if (!failure.isEmpty()) return app.exit(kExitMasterFailed);
        // Once the connection is gone no reply can be taken any more.
        if (closedAfterList) return listed();
        // A list that is still incomplete is waited for up to waitMs and then counts as a failure;
        // a partial list is not printed.
        if (!stats.listDone()) {
            if (!timedOut) return;
            failure = QString("no complete list from the master server %1 within %2 s")
                          .arg(masterName)
                          .arg(opt.waitMs / 1000.0);
            return app.exit(kExitMasterFailed);
        }
        // Fewer pings than servers: not all answered, without a walk of the list.
        const bool allAnswered =
            core.probes().pingsTaken >= core.list().Servs.size() &&
            std::all_of(core.list().Servs.begin(), core.list().Servs.end(),
                        [](const TServ& s) { return s.Ping != -1; });
        // An empty list counts as fully answered and ends at once. Otherwise one silent server
        // holds the run until waitMs, and is then listed with a null ping.
        if (allAnswered || timedOut) listed();
    });
    poll.start();
    const int rc = app.exec();
    // Whatever is still waiting for the web script goes out before we leave.
    core.reports().webScriptMinGapMs = 0;
    // The event loop has ended, so onIdle can no longer be relied on for this; the gap is set to 0
    // first so that it does not hold the write back.
    core.guarded([&] { core.flushDeferred(); });
    if (rc != 0) {
        std::fprintf(stderr, "bexil-scanner: %s\n", failure.toUtf8().constData());
        return rc;
    }
    if (watch) {
        QJsonArray rows;
        // These rows are printed as the watch collected them, without the sorting and filtering of
        // printList.
        for (const TServ& s : watch->freeServers())
            rows.append(rowObject(s));
        printRows(rows, opt, nullptr);
    } else {
        if (closedAfterList) {
            // Puts back the copy taken at the close, since the hub has emptied the list by now.
            // Servs is replaced directly, so reindex() must follow before the list is sorted or
            // filtered.
            core.list().Servs = *closedAfterList;
            core.list().reindex();
        }
        printList(core, opt, rounds.get(), earlier ? &*earlier : nullptr);
    }
    // The CPU of a run counts its output too.
    std::fflush(stdout);
    stats.finish();
    if (opt.stats) std::fputs(stats.report().c_str(), stderr);
    // Only the sockets are closed. FormCloseQuery, which also saves the settings, is not called
    // here, so it cannot store the RefreshRate of 0 that a watch sets.
    core.net().CloseDebugSocket();
    core.net().CloseSockets();
    return 0;
}

} // namespace bexil
