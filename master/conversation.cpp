#include "master/conversation.h"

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

MasterConversation::MasterConversation(MasterLink& net, MessageQueue& queue, Clock& clock,
                                       const Guard& guard, const Settings& settings,
                                       MasterClient& client)
    : net_(net), queue_(queue), clock_(clock), guarded_(guard), settings_(settings),
      client_(client) {}

void MasterConversation::reset() {
    disconnected_ = refreshTimeOk_ = listComplete_ = masterReady_ = false;
    recvCarry_.clear();
    nextAutoRefresh_ = clock_.now() + uint32_t(settings_.RefreshRate) * 1000u;
    localIP_.clear();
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
            disconnected_ = false;
        } else {
            client_.connectFailed(m.error());
        }
        break;
    case FdClose:
        // Bytes still waiting are not read; the carry and the list's end
        // mark stay as they are.
        masterReady_ = false;
        refreshTimeOk_ = false;
        disconnected_ = true;
        client_.connectionClosed();
        break;
    default:
        break;
    }
}

void MasterConversation::ConnectToBexil() {
    net_.DebugOut("Connecting to Zelkexil");
    net_.connectMaster();
}

void MasterConversation::processMessage(const std::string& data) {
    FlagScope busy(inProcessMessage_);
    const uint32_t connection = connection_;
    RecordSplitter split(std::exchange(recvCarry_, {}), data);
    while (const auto record = split.next())
        handleRecord(*record);
    guarded_([this] { client_.recordsHandled(); });
    std::string rest = split.rest();
    if (split.dropped() != 0)
        net_.DebugOut("Unterminated data dropped: " + std::to_string(split.dropped()) + " bytes");
    // A reconnect inside a message box has started a new stream meanwhile.
    if (connection == connection_) recvCarry_ = std::move(rest);
}

void MasterConversation::handleRecord(const StreamRecord& record) {
    // Each record is handled whole; a failure in one is reported and the
    // records after it in this read are still handled.
    switch (record.kind) {
    case 'E':
        guarded_([this] {
            net_.DebugOut("--Server check complete");
            net_.DebugOut("Refresh is half-enabled 2");
            listComplete_ = true;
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
            masterReady_ = true;
            nextKeepAlive_ = clock_.now() + kKeepAliveMs;
            listComplete_ = true;
            refreshTimeOk_ = true;
            localIP_ = net_.GetLocalIP();
            client_.versionReceived(version, localIP_);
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
    if (!(refreshTimeOk_ && listComplete_)) return;
    listComplete_ = false;
    refreshTimeOk_ = false;
    refreshCooldownEnd_ = clock_.now() + kCooldownMs;
    client_.listRequested();
    net_.SendTcp(kListRequest);
}

void MasterConversation::Timer1Timer() {
    if (reached(clock_.now(), nextKeepAlive_) && masterReady_) {
        net_.SendTcp(kKeepAlive);
        nextKeepAlive_ = clock_.now() + kKeepAliveMs;
    }
    if (reached(clock_.now(), refreshCooldownEnd_) && listComplete_ && !refreshTimeOk_ &&
        client_.refreshHovered()) {
        net_.DebugOut("Refresh is half-enabled 1");
        refreshTimeOk_ = true;
        client_.refreshButtonRedraw();
    }
    if (reached(clock_.now(), refreshCooldownEnd_) && masterReady_) {
        if (!refreshTimeOk_) net_.DebugOut("Refresh is half-enabled 1");
        refreshTimeOk_ = true;
    }
    if (reached(clock_.now(), nextAutoRefresh_) && settings_.RefreshRate != 0 && listComplete_) {
        nextAutoRefresh_ = clock_.now() + uint32_t(settings_.RefreshRate) * 1000u;
        CheckServers();
    }
}

} // namespace bexil
