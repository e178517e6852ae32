#include "master/conversation.h"

#include <arpa/inet.h>

#include <utility>

namespace bexil {

namespace {

const std::string kVersionRequest = "?V\r\n";
const std::string kListRequest = "?G\r\n";
const std::string kKeepAlive = "?K\r\n";

// Sets a flag for the length of a scope, also when the scope throws.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }

  private:
    bool& flag_;
};

} // namespace

MasterConversation::MasterConversation(NetTcp& net, MessageQueue& queue, Clock& clock,
                                       const Guard& guard, const Settings& settings,
                                       MasterClient& client)
    : net_(net), queue_(queue), clock_(clock), guarded_(guard), settings_(settings),
      client_(client) {}

void MasterConversation::reset() {
    Disconnected = RefreshTimeOk = ListComplete = MasterReady = false;
    RecvCarry.clear();
    NextAutoRefresh = clock_.now() + uint32_t(settings_.RefreshRate) * 1000u;
    LocalIP.clear();
    ++connection_;
}

void MasterConversation::handleTcp(const Message& m) {
    switch (m.event()) {
    case FdRead: {
        // A read that comes while a record is still being handled (a message
        // box inside it) waits, so every byte is handled once and in order.
        if (inProcessMessage_) {
            tcpReadPending_ = true;
            return;
        }
        std::string text;
        net_.ReceiveTcp(text);
        net_.DebugOut("Bexil message recieved.. processing");
        processMessage(text);
        if (tcpReadPending_) {
            tcpReadPending_ = false;
            queue_.post(m);
        }
        // One pass over the queue at a time; an inner read leaves the rest
        // to the pass already running, so the stack cannot grow with reads.
        if (!inNestedPass_) {
            FlagScope pass(inNestedPass_);
            queue_.processMessages();
        }
        break;
    }
    case FdConnect:
        if (m.error() == 0) {
            net_.SendTcp(kVersionRequest);
            Disconnected = false;
        } else {
            client_.connectFailed(m.error());
        }
        break;
    case FdClose:
        // Bytes still waiting are not read; the carry and the list's end
        // mark stay as they are.
        MasterReady = false;
        RefreshTimeOk = false;
        Disconnected = true;
        client_.connectionClosed();
        break;
    default:
        break;
    }
}

void MasterConversation::ConnectToBexil() {
    net_.DebugOut("Connecting to Zelkexil");
    const auto address = net_.ResolveMasterHost();
    if (!address) {
        net_.NotifyConnectFailure(net_.resolveError);
        return;
    }
    in_addr a{};
    a.s_addr = *address;
    net_.ConnectTcp(kMasterPort, inet_ntoa(a));
}

void MasterConversation::processMessage(const std::string& data) {
    FlagScope busy(inProcessMessage_);
    const uint32_t connection = connection_;
    RecordSplitter split(std::exchange(RecvCarry, {}), data);
    while (const auto record = split.next())
        handleRecord(*record);
    guarded_([this] { client_.recordsHandled(); });
    std::string rest = split.rest();
    if (split.dropped() != 0)
        net_.DebugOut("Unterminated data dropped: " + std::to_string(split.dropped()) + " bytes");
    // A reconnect inside a message box has started a new stream meanwhile.
    if (connection == connection_) RecvCarry = std::move(rest);
}

void MasterConversation::handleRecord(const StreamRecord& record) {
    // Each record is handled whole; a failure in one is reported and the
    // records after it in this read are still handled.
    switch (record.kind) {
    case 'E':
        guarded_([this] {
            net_.DebugOut("--Server check complete");
            net_.DebugOut("Refresh is half-enabled 2");
            ListComplete = true;
            client_.listEnded();
        });
        break;
    case 'K':
        net_.DebugOut("Ping?Pong!");
        break;
    case 'L': {
        net_.DebugOut("  Server information recieved");
        const std::string bytes(record.serverRecord());
        guarded_([&] { client_.serverRecord(bytes); });
        break;
    }
    case 'V': {
        net_.DebugOut("  Zelk Version recieved");
        const std::string_view chars = record.versionChars();
        std::string version = "Bexil Version: ";
        version += chars.substr(0, 1);
        version += '.';
        version += chars.substr(1);
        guarded_([&] {
            MasterReady = true;
            NextKeepAlive = clock_.now() + kKeepAliveMs;
            ListComplete = true;
            RefreshTimeOk = true;
            LocalIP = net_.GetLocalIP();
            client_.versionReceived(version, LocalIP);
            CheckServers();
        });
        break;
    }
    default:
        // Not a record kind we know: it went through its terminator.
        break;
    }
}

void MasterConversation::CheckServers() {
    if (!(RefreshTimeOk && ListComplete)) return;
    ListComplete = false;
    RefreshTimeOk = false;
    RefreshCooldownEnd = clock_.now() + kCooldownMs;
    client_.listRequested();
    net_.SendTcp(kListRequest);
}

void MasterConversation::Timer1Timer() {
    if (reached(clock_.now(), NextKeepAlive) && MasterReady) {
        net_.SendTcp(kKeepAlive);
        NextKeepAlive = clock_.now() + kKeepAliveMs;
    }
    if (reached(clock_.now(), RefreshCooldownEnd) && ListComplete && !RefreshTimeOk &&
        client_.refreshHovered()) {
        net_.DebugOut("Refresh is half-enabled 1");
        RefreshTimeOk = true;
        client_.refreshButtonRedraw();
    }
    if (reached(clock_.now(), RefreshCooldownEnd) && MasterReady) {
        if (!RefreshTimeOk) net_.DebugOut("Refresh is half-enabled 1");
        RefreshTimeOk = true;
    }
    if (reached(clock_.now(), NextAutoRefresh) && settings_.RefreshRate != 0 && ListComplete) {
        NextAutoRefresh = clock_.now() + uint32_t(settings_.RefreshRate) * 1000u;
        CheckServers();
    }
}

} // namespace bexil
