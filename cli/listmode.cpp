// The list without a window: the session on the platform layer's Qt Core
// side, told what happens through its listener, and the list printed.
#include "cli/listmode.h"

#include "cli/linkrounds.h"
#include "cli/watchrun.h"
#include "entry/configplace.h"
#include "entry/historyplace.h"
#include "entry/options.h"
#include "entry/runstats.h"
#include "entry/sessionplatform.h"
#include "entry/testknobs.h"
#include "platform/qt/cp1251.h"
#include "platform/qt/qtbus.h"
#include "session/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <utility>

namespace bexil {

namespace {

std::optional<std::vector<TServ>> rowsFromJson(const QByteArray& json);

constexpr int kExitMasterFailed = 2;
constexpr int kExitTimeUp = 1;
// The list is asked for again at the user's automatic-refresh rate, but never
// more often than this. Tests set a shorter interval through the variable;
// deliberately not an option a user would meet.
constexpr qint64 kLeastWatchIntervalMs = 10000;
constexpr uint32_t kTickMs = 100;
constexpr const char* kListNick = "User";

// Boxes become lines on standard error; nobody is there to close them.
class StderrDialogs : public Dialogs {
  public:
    void messageBox(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "bexil-scanner: %s\n", fromCp1251(text).toUtf8().constData());
    }
    void reportError(const std::string& text) override { messageBox(text, {}); }
};

// One run: what the session tells decides when it ends and how.
class ListRun : public SessionListener {
  public:
    ListRun(const Options& opt, const QString& masterName, SessionEnv env)
        : opt_(opt), masterName_(masterName), session_(env, *this), clock_(env.clock),
          queue_(env.queue), timers_(env.timers) {}

    Session& session() { return session_; }
    int start();
    // The list of the window that runs, as its List() gave it (nothing: the
    // wait ran out), printed as a list of our own would be.
    int fromWindow(const std::optional<QByteArray>& json);
    int finish(int rc);

  private:
    // SessionListener
    void listStarted() override {
        if (watch_) watch_->listStarted(since_.elapsed());
    }
    void recordTaken() override { owed_ = true; }
    void recordBatchTaken() override {
        if (std::exchange(owed_, false)) showList();
    }
    void listEnded() override;
    void repliesTaken() override;
    void connectFailed(uint16_t error) override {
        fail(QString("cannot connect to the master server %1 (%2)")
                 .arg(masterName_, QString::fromStdString(wsa::describe(error))));
    }
    void connectionClosed(const std::vector<TServ>* wholeList) override;

    // What the window would have drawn: the shown list and the web script.
    void showList() { session_.shown(session_.prepareShown()); }
    // Only what the options ask for chooses the rows; the favourites are the stored ones.
    void chooseRows();
    // When the probe of a listed server went out, also once the close forgot it.
    std::optional<uint32_t> probeSent(const std::string& ip) const;
    void fail(const QString& why, int rc = kExitMasterFailed);
    void exit(int rc);
    // The list and its replies are in, or the wait is over.
    void listed();
    // Ends the run when what it waits for is in.
    void settle();
    bool allAnswered() const;
    void timeUp();
    void tick();

    const Options& opt_;
    QString masterName_;
    Session session_;
    Clock& clock_;
    MessageQueue& queue_;
    TimerFactory& timers_;
    std::unique_ptr<Timer> tick_;
    QTimer wait_;
    QElapsedTimer since_;
    QString failure_;
    bool owed_ = false, exiting_ = false, listEnded_ = false;
    std::optional<std::vector<QJsonObject>> earlier_;
    std::optional<std::vector<TServ>> closedAfterList_;
    std::unordered_map<std::string, uint32_t> closedSent_;
    std::unique_ptr<WatchRun> watch_;
    std::unique_ptr<LinkRounds> rounds_;
    RunStats stats_;
};

int ListRun::start() {
    QString error;
    if (!opt_.sinceFile.isEmpty() && !(earlier_ = readEarlier(opt_.sinceFile, error))) {
        std::fprintf(stderr, "bexil-scanner: %s\n", error.toUtf8().constData());
        return kExitMasterFailed;
    }
    since_.start();
    // The session's start-up, in the order the window's takes it.
    // The chat's part of the file is read, and nothing uses it here.
    session_.readIniSettings(kListNick, kDefaultChatHost);
    session_.resetForStartup();
    if (session_.openSockets().bindFailed()) {
        std::fprintf(stderr,
                     "bexil-scanner: cannot bind local ports %u and %u "
                     "(is the scanner already running?)\n",
                     kLocalTcpPort, kLocalTcpPort + 1);
        return kExitMasterFailed;
    }
    session_.hookMessages([this](const Message& m, bool&) { session_.handleMessage(m); });
    session_.resetSort();
    session_.readUserSettings();
    session_.DebugOut("Registry information loaded");
    if (!opt_.watch.empty()) {
        watch_ = std::make_unique<WatchRun>(session_, opt_.watch,
                                            watchIntervalMs(session_.settings().RefreshRate));
        // The run asks for each list itself.
        session_.settings().RefreshRate = 0;
    } else {
        chooseRows();
    }
    tick_ = timers_.createTimer();
    tick_->setInterval(kTickMs);
    tick_->onTimer = [this] { session_.guarded([this] { tick(); }); };
    tick_->setEnabled(true);
    stats_.attach(queue_, session_);
    // --watch waits without end unless told how long.
    if (!watch_ || opt_.waitGiven) {
        wait_.setSingleShot(true);
        // A coarse timer may fire a little early, and the wait is a promise.
        wait_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&wait_, &QTimer::timeout, [this] { timeUp(); });
        wait_.start(std::max(0, opt_.waitMs - int(since_.elapsed())));
    }
    session_.ConnectToBexil();
    return 0;
}

int ListRun::fromWindow(const std::optional<QByteArray>& json) {
    std::optional<std::vector<TServ>> rows;
    if (json) rows = rowsFromJson(*json);
    if (!rows) {
        std::fprintf(stderr, "bexil-scanner: %s\n",
                     json ? "the running window's list could not be read"
                          : qPrintable(QString("no complete list from the running window within "
                                               "%1 s")
                                           .arg(opt_.waitMs / 1000.0)));
        return kExitMasterFailed;
    }
    // The favourites are the stored ones, as on a run of our own.
    session_.readIniSettings(kListNick, kDefaultChatHost);
    session_.readUserSettings();
    chooseRows();
    // The window's game-type filter has chosen the rows already.
    session_.settings().FilterParams = 0;
    ServerList& list = session_.list();
    list.Servs = std::move(*rows);
    list.reindex();
    // A whole list's unanswered servers had their wait in the window: --max-ping
    // leaves them out as it does once their probes are old.
    const uint32_t now = clock_.now();
    printList(session_, opt_, nullptr, nullptr, now, [now](const std::string&) {
        return std::optional<uint32_t>(now - Finder::kUnansweredGraceMs);
    });
    std::fflush(stdout);
    return 0;
}

void ListRun::chooseRows() {
    session_.loadFinder();
    Finder& finder = session_.finder();
    // The window's stored filters and order are the window's.
    finder.filters = opt_.filters;
    finder.favouritesFirst = false;
    // A character the code page lacks is in no host name or map.
    const std::string search = toCp1251(opt_.search);
    const bool fits = fitsCp1251(opt_.search);
    if (!fits)
        std::fprintf(stderr,
                     "bexil-scanner: --search '%s' has characters that Windows-1251 lacks, "
                     "so no server can match\n",
                     opt_.search.toUtf8().constData());
    finder.setSearch(search, fits);
}

std::optional<uint32_t> ListRun::probeSent(const std::string& ip) const {
    if (!closedAfterList_) return session_.probes().sentTick(ip);
    const auto it = closedSent_.find(ip);
    return it == closedSent_.end() ? std::nullopt : std::optional<uint32_t>(it->second);
}

void ListRun::tick() {
    session_.Timer1Timer();
    // The watch's next list and its ping wait go by the clock too.
    if (watch_) settle();
}

void ListRun::listEnded() {
    owed_ = false;
    showList();
    listEnded_ = true;
    if (watch_) watch_->listEnded(since_.elapsed());
    settle();
}

void ListRun::repliesTaken() {
    showList();
    settle();
}

void ListRun::settle() {
    if (exiting_) return;
    if (watch_) {
        watch_->check(since_.elapsed());
        if (watch_->done()) exit(0);
        return;
    }
    if (listEnded_ && allAnswered()) listed();
}

void ListRun::connectionClosed(const std::vector<TServ>* wholeList) {
    if (!wholeList)
        return fail("the master server closed the connection before the end of the list");
    if (watch_) return fail("the master server closed the connection");
    // The close empties the list: keep it as it was when whole, and when its
    // probes went out, which the ping limit goes by.
    closedAfterList_ = *wholeList;
    if (session_.finder().filters.pingLimitOn)
        for (const TServ& s : *wholeList)
            if (const auto sent = session_.probes().sentTick(s.IP)) closedSent_[s.IP] = *sent;
    // Once the connection is gone no reply can be taken any more; the rest
    // waits until the close has been handled.
    QTimer::singleShot(0, [this] { listed(); });
}

bool ListRun::allAnswered() const {
    const ServerList& list = session_.list();
    // Fewer pings than servers: not all answered, without a walk of the list.
    return session_.probes().pingsTaken() >= list.Servs.size() &&
           std::all_of(list.Servs.begin(), list.Servs.end(),
                       [](const TServ& s) { return s.Ping != -1; });
}

void ListRun::timeUp() {
    if (exiting_ || rounds_) return;
    if (const qint64 left = opt_.waitMs - since_.elapsed(); left > 0) {
        wait_.start(int(left));
        return;
    }
    if (!watch_ && (listEnded_ || closedAfterList_)) return listed();
    if (!watch_ || !watch_->listSeen())
        return fail(QString("no complete list from the master server %1 within %2 s")
                        .arg(masterName_)
                        .arg(opt_.waitMs / 1000.0));
    fail(QString("no watched server had a free slot within %1 s (%2 lists)")
             .arg(opt_.waitMs / 1000.0)
             .arg(watch_->lists()),
         kExitTimeUp);
}

void ListRun::listed() {
    if (exiting_ || rounds_) return;
    wait_.stop();
    if (opt_.probes <= 0) return exit(0);
    rounds_ = std::make_unique<LinkRounds>(
        session_, closedAfterList_ ? *closedAfterList_ : session_.list().Servs, opt_.probes,
        [this] { exit(0); });
    rounds_->start();
}

void ListRun::fail(const QString& why, int rc) {
    if (exiting_) return;
    failure_ = why;
    exit(rc);
}

void ListRun::exit(int rc) {
    if (exiting_) return;
    exiting_ = true;
    // Once the loop runs, also when this comes before it does.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [rc] { QCoreApplication::exit(rc); }, Qt::QueuedConnection);
}

int ListRun::finish(int rc) {
    // The list taken is recorded before the run ends, also when its wait is not over.
    session_.guarded([this] { session_.finishHistory(); });
    // Whatever is still waiting for the web script goes out before we leave.
    session_.reports().webScriptMinGapMs = 0;
    session_.guarded([this] { session_.reports().flush(); });
    if (rc != 0) {
        std::fprintf(stderr, "bexil-scanner: %s\n", failure_.toUtf8().constData());
        return rc;
    }
    if (watch_) {
        QJsonArray rows;
        for (const TServ& s : watch_->freeServers())
            rows.append(rowObject(s));
        printRows(rows, opt_, nullptr);
    } else {
        if (closedAfterList_) {
            session_.list().Servs = *closedAfterList_;
            session_.list().reindex();
        }
        printList(session_, opt_, rounds_.get(), earlier_ ? &*earlier_ : nullptr, clock_.now(),
                  [this](const std::string& ip) { return probeSent(ip); });
    }
    // The CPU of a run counts its output too.
    std::fflush(stdout);
    stats_.finish();
    if (opt_.stats) std::fputs(stats_.report().c_str(), stderr);
    session_.closeSockets();
    return 0;
}

// A list as --json prints it, back as servers.
std::optional<std::vector<TServ>> rowsFromJson(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isArray()) return std::nullopt;
    std::vector<TServ> rows;
    for (const auto& v : doc.array()) {
        const QJsonObject o = v.toObject();
        if (!v.isObject() || !o["ip"].isString()) return std::nullopt;
        TServ s;
        s.HostName = toCp1251(o["hostname"].toString());
        s.Map = toCp1251(o["map"].toString());
        s.GameType = toCp1251(o["type"].toString());
        s.Load = toCp1251(o["load"].toString());
        s.IP = toCp1251(o["ip"].toString());
        s.Ping = o["ping"].isDouble() ? int32_t(o["ping"].toInt()) : -1;
        s.PingUs = o["ping_us"].isDouble() ? int64_t(o["ping_us"].toDouble()) : -1;
        rows.push_back(std::move(s));
    }
    return rows;
}

// Only the list and how it is chosen and printed: anything else (another
// master, another settings folder, a watch, the link's figures, the marks,
// the timings) is a run of its own.
bool windowMayAnswer(const Options& opt) {
    return opt.list && opt.watch.empty() && !opt.untilFree && opt.configDir.isEmpty() &&
           opt.master.empty() && !opt.stats && opt.sinceFile.isEmpty() && opt.probes <= 0;
}

} // namespace

int64_t watchIntervalMs(uint16_t refreshRate) {
    if (const int64_t ms = testWatchIntervalMs(); ms > 0) return ms;
    return std::max<int64_t>(int64_t(refreshRate) * 1000, kLeastWatchIntervalMs);
}

int runListMode(int argc, char** argv, const Options& opt) {
    // Qt's own event loop costs fewer system calls per datagram than GLib's.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kAppTitle);
    const QString configDir = iniFolder(copyFacts(opt.configDir));
    const QString masterName =
        opt.master.empty() ? QString(kDefaultMasterHost) : QString::fromStdString(opt.master);
    SessionPlatform platform(app, configDir);
    StderrDialogs dialogs;
    ListRun run(opt, masterName, platform.env(dialogs));
    Session& session = run.session();
    setUpHistory(session, opt);
    session.net().MasterHost = masterName.toStdString();
    // The command line asks the one master it names (or the built-in one).
    session.masterOverride = session.net().MasterHost;
    if (const int cap = testReceiveBufferCap()) session.net().udpReceiveCap = cap;
    if (const uint32_t secs = testDeadPeerSeconds())
        session.net().deadPeer = shortDeadPeerLimits(secs);
    session.reports().webScriptMinGapMs = 100;
    // Nobody sees a picture here: the idle moment only writes the web script.
    platform.queue.onIdle = [&] { session.guarded([&] { session.reports().flush(); }); };
    // A window that runs holds the ports: it answers instead.
    if (windowMayAnswer(opt))
        if (const auto answer = runningwindow::list(opt.waitMs))
            return run.fromWindow(answer->json);
    if (const int rc = run.start(); rc != 0) return rc;
    return run.finish(app.exec());
}

} // namespace bexil
