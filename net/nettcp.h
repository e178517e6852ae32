#pragma once
#include "net/links.h"
#include "platform/clock.h"
#include "platform/deadpeer.h"
#include "platform/queue.h"
#include "platform/watcher.h"
#include "platform/wsa.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bexil {

constexpr uint16_t kLocalTcpPort = 22001;
constexpr uint16_t kDebugPort = 2666;
constexpr const char* kDebugHost = "127.0.0.1";
constexpr size_t kBufferSize = 65536;
// Room asked for the probe socket's queue: a list's replies arrive in bursts.
constexpr int kUdpReceiveAsk = 32 << 20;

// Which step of opening the list's sockets failed first. The master's socket
// failing leaves the probe socket usable, so it is not the open's answer.
enum class OpenFailure : uint8_t { None, TcpSocket, TcpBind, UdpSocket, UdpBind };

struct OpenResult {
    OpenFailure failure = OpenFailure::None;
    // What the layer has always answered: the probe socket is open.
    bool probeSocketOpen = false;
    bool bindFailed() const {
        return failure == OpenFailure::TcpBind || failure == OpenFailure::UdpBind;
    }
    explicit operator bool() const { return probeSocketOpen; }
    friend bool operator==(const OpenResult& r, bool open) { return r.probeSocketOpen == open; }
};

// The raw socket layer: three sockets whose readiness arrives as queued
// notifications, and two buffers acquired once and reused.
class NetTcp final : public MasterLink, public ProbeLink {
  public:
    NetTcp(SocketWatcher& watcher, MessageQueue& window);
    ~NetTcp() override;
    NetTcp(const NetTcp&) = delete;
    NetTcp& operator=(const NetTcp&) = delete;

    OpenResult OpenSockets(uint16_t port);
    void OpenDebugSocket();
    void CloseSockets();
    void CloseDebugSocket();
    // First IPv4 address of MasterHost in network byte order; nullopt with
    // resolveError set when the lookup finds none.
    std::optional<uint32_t> ResolveMasterHost();
    bool ConnectTcp(uint16_t port, const std::string& address);
    // MasterHost at kMasterPort, or the failed lookup's notification.
    void connectMaster() override;
    bool SendTcp(const std::string& text) override;
    bool ReceiveTcp(std::string& text) override;
    // Bytes asked for by one ReceiveTcp. Every record of a read is handled
    // before the loop turns, and each sends a probe: a long list read a
    // quarter buffer at a time keeps each turn of the loop within a frame.
    // The rest stays with the platform, which notifies again.
    size_t tcpReadMax = kBufferSize / 4;
    bool SendUdp(const std::string& address, const std::string& data, uint16_t port) override;
    bool ReceiveUdp(std::string& address, std::string& data, uint16_t& port);
    // Answers the read notice as ReceiveUdp does.
    size_t ReceiveUdpBatch(std::vector<UdpDatagram>& out, size_t max) override;
    void SendDebug(const std::string& text);
    // A trace text for the debug listener, sent only once it has answered.
    void DebugOut(const std::string& text) override {
        if (DebugActive) SendDebug(text);
    }
    bool DebugActive = false;
    void ReceiveDebug(std::string& text);
    std::string GetLocalIP() override;
    // A connection attempt that could not even start (no address for the
    // master host) still reports its outcome as a connect notification.
    void NotifyConnectFailure(uint16_t code);

    uint64_t lastUdpSentNs() const override { return lastUdpSentNs_; }
    const ReceiveBuffer& udpReceiveBuffer() const override { return rcvbuf_; }
    // Asked for at the next OpenSockets; a test may cap it (0: no cap).
    int udpReceiveAsk = kUdpReceiveAsk;
    int udpReceiveCap = 0;
    // When the master's stream counts as gone; set at the next OpenSockets.
    DeadPeerLimits deadPeer;
    // Connects made from a port the system picked, because the fixed port
    // still had the same connection of an earlier run (EADDRNOTAVAIL).
    uint32_t pickedPortConnects() const { return pickedPortConnects_; }
    // The trace of such a connect made before the debug listener answered,
    // once: the session passes it on when it has.
    std::string takePortTrace() { return std::exchange(portTrace_, {}); }

    std::string NetError;
    std::string MasterHost;
    // The name the next connection looks up in place of MasterHost, when set.
    std::string attemptHost;
    // Drops the master's socket as it is, connecting or connected; nothing
    // more is told about it.
    void dropMasterSocket();
    uint16_t resolveError = 0;
    // Stops the reconnect timer when a connection is established at once.
    std::function<void()> onConnectedAtOnce;

    // Debug listener address; fixed in the program, moved only by tests.
    std::string debugHost = kDebugHost;
    uint16_t debugPort = kDebugPort;

    bool tcpOpen() const { return tcpFd_ >= 0; }
    // The master's socket itself, for a test to look at its options.
    int tcpSocket() const { return tcpFd_; }
    bool udpOpen() const override { return udpFd_ >= 0; }
    bool debugOpen() const { return debugFd_ >= 0; }
    bool tcpBufferHeld() const { return !tcpBuffer_.empty(); }
    bool udpBufferHeld() const { return !udpBuffer_.empty(); }
    uint16_t debugLocalPort() const;

  private:
    void onTcpReady(bool readable, bool writable);
    void post(uint32_t msg, uint16_t event, uint16_t error);
    void postReady(uint32_t msg, uint16_t event, uint16_t error);
    void closeFd(int& fd, bool abortive);
    // Options, notifications and the watch of a new master's socket; the
    // address-reuse option only on the fixed port.
    void setUpTcpSocket(bool fixedPort);
    // Drops the bound socket for one the connect gives a port of its own.
    bool reopenUnbound();

    SocketWatcher& watcher_;
    MessageQueue& window_;
    int tcpFd_ = -1, udpFd_ = -1, debugFd_ = -1;
    bool tcpNotify_ = false, udpNotify_ = false, debugNotify_ = false;
    // A read notice is out and no receive has answered it yet.
    bool udpNoticeOut_ = false, udpWatchOff_ = false;
    bool connecting_ = false, closePosted_ = false;
    std::vector<char> tcpBuffer_, udpBuffer_;
    uint64_t lastUdpSentNs_ = 0;
    uint32_t pickedPortConnects_ = 0;
    std::string portTrace_;
    ReceiveBuffer rcvbuf_;
    void answerUdpNotice();
};

} // namespace bexil
