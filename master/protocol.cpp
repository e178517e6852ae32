#include "app/core/scanner.h"

#include <arpa/inet.h>

#include <algorithm>

namespace bexil {

namespace {

const std::string kVersionRequest = "?V\r\n";
const std::string kListRequest = "?G\r\n";
const std::string kKeepAlive = "?K\r\n";
const std::string kTerminator("\n\0", 2);

// Sets a flag for the length of a scope, also when the scope throws.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }

  private:
    bool& flag_;
};

} // namespace

void Scanner::AppMessage(const Message& m, bool& /*handled*/) {
    switch (m.msg) {
    case MsgTcpSocket:
        handleTcp(m);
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

void Scanner::handleTcp(const Message& m) {
    switch (m.event()) {
    case FdRead: {
        // A read that comes while a record is still being handled (a message
        // box inside it) waits, so every byte is handled once and in order.
        if (inProcessMessage_) {
            tcpReadPending_ = true;
            return;
        }
        std::string text;
        net.ReceiveTcp(text);
        DebugOut("Bexil message recieved.. processing");
        processMessage(text);
        if (tcpReadPending_) {
            tcpReadPending_ = false;
            env.queue.post(m);
        }
        // One pass over the queue at a time; an inner read leaves the rest
        // to the pass already running, so the stack cannot grow with reads.
        if (!inNestedPass_) {
            FlagScope pass(inNestedPass_);
            env.queue.processMessages();
        }
        break;
    }
    case FdConnect:
        if (m.error() == 0) {
            net.SendTcp(kVersionRequest);
            Disconnected = false;
        } else {
            ServsTextOut(5, 5, "Error " + std::to_string(m.error()), false);
            if (LogsOn == 1) {
                writeWebScriptOffline();
                Timer2->setEnabled(true);
            }
        }
        break;
    case FdClose:
        MasterReady = false;
        clearServs();
        ServsClear();
        ServsTextOut(5, 5, "Disconnected from ZelkBexil", false);
        RefreshTimeOk = false;
        Disconnected = true;
        net.CloseSockets();
        Timer2->setEnabled(true);
        setCaption("Disconnected");
        break;
    default:
        break;
    }
}

void Scanner::handleDebug(const Message& m) {
    if (m.error() != 0 || m.event() != FdRead) return;
    std::string text;
    net.ReceiveDebug(text);
    if (!text.empty() && uint8_t(text[0]) == 0x02) {
        env.dialogs.messageBox("Debug is active", kAppTitle);
        DebugActive = true;
    }
}

void Scanner::ConnectToBexil() {
    DebugOut("Connecting to Zelkexil");
    const auto address = net.ResolveMasterHost();
    if (!address) {
        net.NotifyConnectFailure(net.resolveError);
        return;
    }
    in_addr a{};
    a.s_addr = *address;
    net.ConnectTcp(kMasterPort, inet_ntoa(a));
}

void Scanner::refreshButtonRedraw() {
    ButtonState = BtnNone;
    UpdateButtons(kButtons[1].left + 1, kButtons[1].top + 1);
}

void Scanner::processMessage(const std::string& data) {
    FlagScope busy(inProcessMessage_);
    const uint32_t connection = connection_;
    std::string buf;
    buf.swap(RecvCarry);
    // The carry holds no terminator, so the search can start at its last
    // byte: a peer that drips unterminated bytes costs no more than it sends.
    const size_t searchFrom = buf.empty() ? 0 : buf.size() - 1;
    buf += data;
    size_t pos = 0;
    for (;;) {
        const size_t term = buf.find(kTerminator, std::max(pos, searchFrom));
        if (term == std::string::npos || pos >= buf.size()) break;
        const char kind = buf[pos];
        // Each record is handled whole; a failure in one is reported and the
        // records after it in this read are still handled.
        switch (kind) {
        case 'E':
            pos += 3;
            guarded([this] {
                DebugOut("--Server check complete");
                DebugOut("Refresh is half-enabled 2");
                ListComplete = true;
                DrawServs();
                if (RefreshTimeOk && ButtonState == BtnRefresh) refreshButtonRedraw();
            });
            break;
        case 'K':
            pos += 3;
            DebugOut("Ping?Pong!");
            break;
        case 'L': {
            DebugOut("  Server information recieved");
            const std::string record = buf.substr(pos, term + 1 - pos);
            pos = term + 2;
            guarded([&] {
                AddServ(record);
                DrawServs();
            });
            break;
        }
        case 'V': {
            DebugOut("  Zelk Version recieved");
            std::string version = "Bexil Version: ";
            for (size_t i = 1; i <= 3; ++i) {
                if (pos + i < buf.size()) version += buf[pos + i];
                if (i == 1) version += '.';
            }
            pos += 6;
            guarded([&] {
                statusPanel[1] = version;
                env.window.setStatusPanel(1, version);
                MasterReady = true;
                NextKeepAlive = env.clock.now() + kKeepAliveMs;
                ListComplete = true;
                RefreshTimeOk = true;
                LocalIP = net.GetLocalIP();
                env.window.setIPMemoText(LocalIP);
                env.window.setIPMemoVisible(true);
                statusPanel[0] = "IP address:";
                env.window.setStatusPanel(0, statusPanel[0]);
                CheckServers();
            });
            break;
        }
        default:
            // Not a record kind we know: drop it through its terminator.
            pos = term + 2;
            break;
        }
    }
    if (pos >= buf.size()) {
        buf.clear();
    } else {
        buf.erase(0, pos);
        if (buf.size() > kCarryLimit) {
            DebugOut("Unterminated data dropped: " + std::to_string(buf.size()) + " bytes");
            buf.clear();
        }
    }
    // A reconnect inside a message box has started a new stream meanwhile.
    if (connection == connection_) RecvCarry = std::move(buf);
}

void Scanner::CheckServers() {
    if (!(RefreshTimeOk && ListComplete)) return;
    clearServs();
    ListComplete = false;
    RefreshTimeOk = false;
    RefreshCooldownEnd = env.clock.now() + kCooldownMs;
    if (ButtonState == BtnRefresh) refreshButtonRedraw();
    net.SendTcp(kListRequest);
}

void Scanner::iRefreshClick() {
    if (!(RefreshTimeOk && ListComplete)) return;
    DebugOut("Refresh clicked, checking servers");
    CheckServers();
    refreshButtonRedraw();
}

void Scanner::Timer1Timer() {
    if (reached(env.clock.now(), NextKeepAlive) && MasterReady) {
        net.SendTcp(kKeepAlive);
        NextKeepAlive = env.clock.now() + kKeepAliveMs;
    }
    if (reached(env.clock.now(), RefreshCooldownEnd) && ListComplete && !RefreshTimeOk &&
        ButtonState == BtnRefresh) {
        DebugOut("Refresh is half-enabled 1");
        RefreshTimeOk = true;
        refreshButtonRedraw();
    }
    if (reached(env.clock.now(), RefreshCooldownEnd) && MasterReady) {
        if (!RefreshTimeOk) DebugOut("Refresh is half-enabled 1");
        RefreshTimeOk = true;
    }
    if (reached(env.clock.now(), NextAutoRefresh) && RefreshRate != 0 && ListComplete) {
        NextAutoRefresh = env.clock.now() + uint32_t(RefreshRate) * 1000u;
        CheckServers();
    }
    if (reached(env.clock.now(), StatusIPShowAt) && !env.window.ipMemoVisible()) {
        statusPanel[0] = "IP address:";
        env.window.setStatusPanel(0, statusPanel[0]);
        env.window.setIPMemoVisible(true);
    }
}

} // namespace bexil
