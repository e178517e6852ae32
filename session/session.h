#pragma once
// The list session: the settings, the socket layer, the list, the probes,
// the master-server conversation, the reports and the watched servers, and
// the operations that move them. It knows no widget and draws nothing; what
// happens is told to one listener, which the window's hub or the command
// line is.
#include "finder/finder.h"
#include "history/writer.h"
#include "master/conversation.h"
#include "master/probes.h"
#include "net/nettcp.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/queue.h"
#include "platform/stores.h"
#include "platform/timer.h"
#include "platform/watcher.h"
#include "reports/reports.h"
#include "serverlist/model.h"
#include "settings/settings.h"
#include "watch/watchlist.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace bexil {

struct SessionEnv {
    Clock& clock;
    MessageQueue& queue;
    SocketWatcher& watcher;
    TimerFactory& timers;
    IniStore& ini;
    UserStore& user;
    Dialogs& dialogs;
};

// What the session tells as it happens. Each call runs inside the handler of
// the event that caused it.
class SessionListener {
  public:
    virtual ~SessionListener() = default;
    // The master answered with its version; the list is asked for next.
    virtual void versionReceived(const std::string& /*versionText*/,
                                 const std::string& /*localIP*/) {}
    // A list request is going out and the old list is about to go.
    virtual void listGoing(const ServerList& /*list*/) {}
    // A list request is going out: the old list is gone.
    virtual void listStarted() {}
    // One record joined the list; every record of one read is in.
    virtual void recordTaken() {}
    virtual void recordBatchTaken() {}
    virtual void listEnded() {}
    // Replies read in one batch gave pings.
    virtual void repliesTaken() {}
    // The connection attempt failed; a reconnect is due.
    virtual void connectFailed(uint16_t /*error*/) {}
    // The connection is gone; a reconnect is due. Told before the list goes:
    // `wholeList` is the list as it stands, when it had come to its end.
    virtual void connectionClosed(const std::vector<TServ>* /*wholeList*/) {}
    // Connected at once: no reconnect is due.
    virtual void connectedAtOnce() {}
    // The Refresh button under the pointer, and its redraw once the gate opens.
    virtual bool refreshHovered() const { return false; }
    virtual void refreshButtonRedraw() {}
};

class Session : private MasterClient {
  public:
    Session(SessionEnv env, SessionListener& listener);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    NetTcp& net() { return net_; }
    const NetTcp& net() const { return net_; }
    ServerList& list() { return list_; }
    const ServerList& list() const { return list_; }
    Reports& reports() { return reports_; }
    MasterConversation& master() { return master_; }
    const MasterConversation& master() const { return master_; }
    Prober& probes() { return probes_; }
    const Prober& probes() const { return probes_; }
    Watchlist& watch() { return watch_; }
    const Watchlist& watch() const { return watch_; }
    Finder& finder() { return finder_; }
    const Finder& finder() const { return finder_; }
    const Guard& guard() const { return guard_; }

    // ---- start-up, one step at a time, in the order the front calls them
    void readIniSettings(const std::string& randomNick, const std::string& defaultChatHost);
    // Debug off, a new stream with its gates closed, nothing selected.
    void resetForStartup();
    // The list's sockets and the debug socket, with its hello.
    OpenResult openSockets();
    // Every notification goes to `route` (set once; a reconnect keeps it),
    // then the waiting ones are handled.
    void hookMessages(std::function<void(const Message&, bool&)> route);
    void resetSort();
    // False when the store holds no settings yet.
    bool readUserSettings();
    // Only at the first start-up: a reconnect must not undo what was ticked since.
    void loadWatched() { watch_.setAddresses(settings_.Watched); }
    // The quick filters, the favourites and favourites first, likewise once.
    void loadFinder();
    // Tries the master servers in order, each for at most kMasterAttemptMs;
    // only when the last one fails is the failure told.
    void ConnectToBexil();

    // ---- the master servers
    // Names given on the command line for this run; they win over the stored.
    std::string masterOverride;
    // The names an attempt goes through, split at blanks: the command line's,
    // else the stored ones, else the host the socket layer was given.
    std::vector<std::string> masterHosts() const;
    // More than one name is being tried.
    bool severalMasters() const { return hosts_.size() > 1; }
    // The one that answered last; empty before any did.
    const std::string& answeredMaster() const { return answered_; }
    static constexpr uint32_t kMasterAttemptMs = 10000;

    // ---- shutdown
    // Both stores written; the names of those that could not be, or empty.
    std::string saveSettings();
    void closeSockets();

    // ---- events of the sockets and the conversation
    void DebugOut(const std::string& text) { net_.DebugOut(text); }
    // One notification of the sockets: the master's stream, the probes' replies, debug.
    void handleMessage(const Message& m);
    void processMessage(const std::string& data) {
        const Reports::LogBatch batch(reports_);
        master_.processMessage(data);
    }
    void CheckServers() { master_.CheckServers(); }
    // The 100 ms tick's share of the list: keep-alive, refresh gates, probes.
    void Timer1Timer();
    void AddServ(const std::string& record);
    void udpReply(const Message& m);
    // Reads every reply the probe socket holds and sets their pings.
    void takeReplies();
    // Probes the server of this address once more; its ping stays as it is
    // until the reply. False when the list has no such server.
    bool pingAgain(const std::string& ip);

    // ---- the list as shown
    void FilterServs() { list_.FilterServs(settings_.FilterParams); }
    // Filters, chooses the rows a search or a quick filter leaves, and keeps
    // the selected address selected (at a list's end, or whenever those rows
    // may have moved); the count of rows shown.
    int prepareShown();
    // When the ping limit hides a server shown now unanswered, if it will.
    std::optional<uint32_t> shownChangeDue() const { return finder_.nextChange(); }
    // The shown list is settled: with no row nothing is selected, and the
    // web script follows.
    void shown(int rows);

    // When set, every probe reply goes here by its address with half its
    // round trip in ms, and the list's pings are left alone (the rounds of
    // repeated probes).
    std::function<void(const std::string& address, double halfRttMs)> probeReplyTap;
    // ---- the servers' history (historyfeed.cpp)
    // The database file; empty: none this run. Nothing is opened until a
    // list is to be recorded, and nothing while "Save history" is off.
    void setHistoryFile(std::string path) { historyPath_ = std::move(path); }
    const std::string& historyFile() const { return historyPath_; }
    // A file to record into and "Save history" on.
    bool historyOn() const { return settings_.SaveHistory == 1 && !historyPath_.empty(); }
    // The wait after the end of the list, and the clock the samples are
    // stamped by (Unix seconds); tests and benchmarks set their own.
    uint32_t historyDelayMs = 2000;
    std::function<int64_t()> historyClock;
    // The setting changed: the writer goes or comes, its limits follow.
    void historySettingsChanged();
    // A list still waiting for its recording is handed over now, then
    // everything handed over is written (at the end of a run).
    void finishHistory();
    // The writer, while one runs (benchmarks read its figures).
    history::Writer* historyWriter() { return history_.get(); }

    // Runs an event handler; a run-time failure ends it and is reported.
    void guarded(const std::function<void()>& handler) { guard_(handler); }

  private:
    // MasterClient
    void versionReceived(const std::string& versionText, const std::string& localIP) override;
    void serverRecord(const std::string& record) override;
    void recordsHandled() override;
    void listEnded() override;
    void listRequested() override;
    void connectFailed(uint16_t error) override;
    void connectionClosed() override;
    bool refreshHovered() const override { return listener_.refreshHovered(); }
    void refreshButtonRedraw() override { listener_.refreshButtonRedraw(); }

    void handleDebug(const Message& m);
    void tryMaster();
    // The attempt at the current name failed: the next name is tried at
    // once (true), or there is none left.
    bool tryNextMaster(uint16_t error);
    // The probe socket's queue came out smaller than asked: said once on
    // the debug channel, as soon as it listens.
    void tellBufferShortfall();

    // The list that came to its end is recorded when its wait is over, or
    // before it goes (a new list, the close, the end of the run).
    void historyTick();
    void recordHistoryNow();
    // The list's records go (a new request, a close): what is due is recorded first.
    void dropList();
    void historyReply(const std::string& address, int ping);

    SessionEnv env_;
    SessionListener& listener_;
    Guard guard_;
    Settings settings_;
    NetTcp net_;
    ServerList list_;
    Reports reports_;
    Prober probes_;
    MasterConversation master_;
    Watchlist watch_;
    Finder finder_;
    // Addresses probed again whose reply is still to come.
    std::unordered_set<std::string> pingAgain_;
    bool hookSet_ = false;
    bool bufferTold_ = false;
    std::string historyPath_;
    std::unique_ptr<history::Writer> history_;
    std::optional<uint32_t> historyDue_;
    // The stamp of the list recorded last, while its later replies count.
    std::optional<int64_t> historyListTime_;
    static constexpr int kRecordsBetweenReplies = 64;
    int recordsSinceReplies_ = 0;
    std::vector<std::string> hosts_;
    size_t hostAt_ = 0;
    // An attempt waits for the master's version until attemptEnds_.
    bool attempting_ = false;
    uint32_t attemptEnds_ = 0;
    std::string answered_;
};

} // namespace bexil
