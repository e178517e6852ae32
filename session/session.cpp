#include "session/session.h"

#include "master/records.h"
#include "platform/wsa.h"

namespace bexil {

namespace {
const char* const kHello = "\x01";
} // namespace

Session::Session(SessionEnv e, SessionListener& listener)
    : env_(e), listener_(listener), guard_(e.dialogs, e.queue), net_(e.watcher, e.queue),
      reports_(list_, settings_, e.dialogs, e.clock, e.timers, guard_), probes_(net_, e.clock),
      master_(net_, e.queue, e.clock, guard_, settings_, *this) {
    net_.MasterHost = kDefaultMasterHost;
    net_.onConnectedAtOnce = [this] { listener_.connectedAtOnce(); };
}

Session::~Session() {
    guard_([this] { finishHistory(); });
}

// ---- start-up and shutdown

void Session::readIniSettings(const std::string& randomNick, const std::string& defaultChatHost) {
    bexil::readIniSettings(env_.ini, settings_, randomNick, defaultChatHost);
}

bool Session::readUserSettings() {
    return bexil::readUserSettings(env_.user, settings_);
}

void Session::resetForStartup() {
    net_.DebugActive = false;
    master_.reset();
    list_.SelectedServ = -1;
}

OpenResult Session::openSockets() {
    const OpenResult opened = net_.OpenSockets(kLocalTcpPort);
    probes_.socketsOpened();
    // Whether or not an earlier run got to its end, its debug socket goes.
    if (net_.debugOpen()) net_.CloseDebugSocket();
    net_.OpenDebugSocket();
    net_.SendDebug(kHello);
    return opened;
}

void Session::hookMessages(std::function<void(const Message&, bool&)> route) {
    // The one application hook; a reconnect finds it in place.
    if (!hookSet_) {
        env_.queue.setHook([this, route = std::move(route)](const Message& m, bool& handled) {
            guard_([&] { route(m, handled); });
        });
        hookSet_ = true;
    }
    env_.queue.processMessages();
}

void Session::resetSort() {
    list_.SortState.fill(MarkNone);
    list_.SortState[ColHost] = MarkAsc;
}

void Session::loadFinder() {
    const Settings& s = settings_;
    finder_.filters.hideFull = s.HideFull == 1;
    finder_.filters.hideEmpty = s.HideEmpty == 1;
    finder_.filters.pingLimitOn = s.PingLimitOn == 1;
    finder_.filters.pingLimit = s.PingLimit;
    finder_.filters.favouritesOnly = s.FavouritesOnly == 1;
    finder_.favouritesFirst = s.FavouritesFirst == 1;
    finder_.favourites.setAddresses(s.Favourites);
}

std::string Session::saveSettings() {
    settings_.Watched = watch_.addresses();
    settings_.Favourites = finder_.favourites.addresses();
    settings_.HideFull = finder_.filters.hideFull ? 1 : 0;
    settings_.HideEmpty = finder_.filters.hideEmpty ? 1 : 0;
    settings_.PingLimitOn = finder_.filters.pingLimitOn ? 1 : 0;
    settings_.PingLimit = finder_.filters.pingLimit;
    settings_.FavouritesOnly = finder_.filters.favouritesOnly ? 1 : 0;
    settings_.FavouritesFirst = finder_.favouritesFirst ? 1 : 0;
    std::string failed;
    if (!writeIniSettings(env_.ini, settings_)) failed += "the settings file";
    if (!writeUserSettings(env_.user, settings_))
        failed += std::string(failed.empty() ? "" : " and ") + "the user settings";
    return failed;
}

void Session::closeSockets() {
    net_.CloseDebugSocket();
    net_.CloseSockets();
}

// ---- events

void Session::handleMessage(const Message& m) {
    // The log lines of a read's records go to the file together.
    const Reports::LogBatch batch(reports_);
    switch (m.msg) {
    case MsgTcpSocket:
        master_.handleTcp(m);
        break;
    case MsgUdpSocket:
        udpReply(m);
        break;
    case MsgDebugSocket:
        handleDebug(m);
        break;
    default:
        break;
    }
}

void Session::handleDebug(const Message& m) {
    if (m.error() != 0 || m.event() != FdRead) return;
    std::string text;
    net_.ReceiveDebug(text);
    if (!text.empty() && uint8_t(text[0]) == 0x02) {
        env_.dialogs.messageBox("Debug is active", kAppTitle);
        net_.DebugActive = true;
        tellBufferShortfall();
        if (const std::string trace = net_.takePortTrace(); !trace.empty()) DebugOut(trace);
    }
}

void Session::tellBufferShortfall() {
    if (bufferTold_ || !net_.DebugActive) return;
    const std::string text = probes_.bufferShortfall();
    if (text.empty()) return;
    DebugOut(text);
    bufferTold_ = true;
}

void Session::Timer1Timer() {
    if (attempting_ && reached(env_.clock.now(), attemptEnds_)) {
        // A late answer from the master given up on must not count.
        net_.dropMasterSocket();
        connectFailed(wsa::TimedOut);
    }
    master_.Timer1Timer();
    probes_.tick();
    historyTick();
}

// ---- the master servers

std::vector<std::string> Session::masterHosts() const {
    const std::string& names = !masterOverride.empty()            ? masterOverride
                               : !settings_.MasterServers.empty() ? settings_.MasterServers
                                                                  : net_.MasterHost;
    std::vector<std::string> hosts;
    size_t at = 0;
    while (at < names.size()) {
        const size_t start = names.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        const size_t end = std::min(names.find_first_of(" \t", start), names.size());
        hosts.push_back(names.substr(start, end - start));
        at = end;
    }
    if (hosts.empty()) hosts.emplace_back(kDefaultMasterHost);
    return hosts;
}

void Session::ConnectToBexil() {
    hosts_ = masterHosts();
    hostAt_ = 0;
    tryMaster();
}

void Session::tryMaster() {
    net_.attemptHost = hosts_[hostAt_];
    attempting_ = true;
    attemptEnds_ = env_.clock.now() + kMasterAttemptMs;
    master_.ConnectToBexil();
}

bool Session::tryNextMaster(uint16_t error) {
    attempting_ = false;
    // With one name the trace stays as it always was.
    if (!severalMasters()) return false;
    DebugOut("Master server " + hosts_[hostAt_] + ": " + wsa::describe(error));
    if (hostAt_ + 1 >= hosts_.size()) return false;
    ++hostAt_;
    // A socket whose connection failed cannot connect again.
    net_.OpenSockets(kLocalTcpPort);
    probes_.socketsOpened();
    tryMaster();
    return true;
}

void Session::AddServ(const std::string& record) {
    TServ serv = parseServerRecord(record);
    serv.PingSent = env_.clock.now();
    const TServ& added = list_.add(std::move(serv));
    probes_.sendProbe(added.IP);
    if (reports_.logsOn()) reports_.appendServerLog(added);
    // A long list keeps the loop busy: take the replies in between, so
    // that places in the window free up and the queue never overflows.
    if (++recordsSinceReplies_ >= kRecordsBetweenReplies) {
        recordsSinceReplies_ = 0;
        takeReplies();
    }
}

void Session::udpReply(const Message& m) {
    if (m.error() != 0 || m.event() != FdRead) return;
    takeReplies();
}

void Session::takeReplies() {
    bool changed = false;
    probes_.takeReplies([&](const ProbeReply& r) {
        if (probeReplyTap) {
            probeReplyTap(r.address, double(r.pingUs) / 1000.0);
            return false;
        }
        const int i = list_.ip2servEx(r.address);
        if (i < 0) return false;
        // Only the first reply counts (a duplicate must not turn a ping into
        // 999), unless the server was probed again.
        if (list_.Servs[size_t(i)].Ping != -1 && pingAgain_.erase(r.address) == 0) return false;
        list_.setPing(i, r.ping, r.pingUs);
        historyReply(r.address, int(list_.Servs[size_t(i)].Ping));
        changed = true;
        return true;
    });
    // One redraw for the whole batch of replies read.
    if (changed) listener_.repliesTaken();
}

bool Session::pingAgain(const std::string& ip) {
    const int i = list_.ip2servEx(ip);
    if (i < 0) return false;
    list_.setPingSent(i, env_.clock.now());
    pingAgain_.insert(ip);
    probes_.sendProbe(ip);
    return true;
}

int Session::prepareShown() {
    FilterServs();
    // Rows chosen now or before may stand elsewhere than the selection's row.
    const bool moved = finder_.active() || !list_.showingAll();
    finder_.apply(list_, env_.clock.now(),
                  [this](const std::string& ip) { return probes_.sentTick(ip); });
    const int n = list_.shownCount();
    if (moved) {
        if (!list_.SelectedIP.empty())
            list_.SelectedServ = list_.ip2shown(list_.SelectedIP);
        else if (list_.SelectedServ >= n)
            list_.SelectedServ = -1;
    }
    if (master_.ListComplete()) {
        DebugOut("Check complete " + std::to_string(list_.FilteredServs.size()) + " servers");
        list_.SelectedServ = list_.ip2shown(list_.SelectedIP);
        // A server the search or a filter hides stays unselected, so that
        // Enter cannot join another one.
        if (list_.SelectedServ == -1 && !list_.hiddenFromView(list_.SelectedIP))
            list_.SelectedServ = 0;
    }
    return n;
}

void Session::shown(int rows) {
    if (rows == 0) list_.SelectedServ = -1;
    reports_.listDrawn();
}

// ---- the master server's side

void Session::versionReceived(const std::string& versionText, const std::string& localIP) {
    if (attempting_) {
        attempting_ = false;
        answered_ = hosts_[hostAt_];
        if (severalMasters()) DebugOut("Master server " + answered_ + " answered");
    }
    listener_.versionReceived(versionText, localIP);
}

void Session::serverRecord(const std::string& record) {
    AddServ(record);
    listener_.recordTaken();
}

void Session::recordsHandled() {
    listener_.recordBatchTaken();
}

void Session::listEnded() {
    if (historyOn())
        historyDue_ = env_.clock.now() + historyDelayMs;
    listener_.listEnded();
}

void Session::listRequested() {
    listener_.listGoing(list_);
    dropList();
    tellBufferShortfall();
    listener_.listStarted();
}

void Session::connectFailed(uint16_t error) {
    if (attempting_ && tryNextMaster(error)) return;
    attempting_ = false;
    listener_.connectFailed(error);
    if (reports_.logsOn()) reports_.writeWebScriptOffline();
}

void Session::connectionClosed() {
    // Closed before it answered: the attempt failed, and the next name is tried.
    if (attempting_) {
        list_.clearRecords();
        if (tryNextMaster(wsa::ConnReset)) return;
        attempting_ = false;
    }
    // Told while the list still stands, for whoever wants it as it was when
    // it had come to its end; then it goes.
    listener_.connectionClosed(master_.ListComplete() ? &list_.Servs : nullptr);
    dropList();
    net_.CloseSockets();
}

void Session::dropList() {
    if (historyDue_) recordHistoryNow();
    historyListTime_.reset();
    list_.clearRecords();
    pingAgain_.clear();
    probes_.forget();
}

} // namespace bexil
