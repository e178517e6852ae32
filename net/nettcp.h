#pragma once
#include "platform/queue.h"
#include "platform/watcher.h"
#include "platform/wsa.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bexil {

constexpr uint16_t kMasterPort = 10003;
constexpr uint16_t kGamePort = 10003;
constexpr uint16_t kLocalTcpPort = 22001;
constexpr uint16_t kDebugPort = 2666;
constexpr const char* kDebugHost = "127.0.0.1";
constexpr size_t kBufferSize = 65536;

// The raw socket layer: three sockets whose readiness arrives as queued
// notifications, and two buffers acquired once and reused.
class NetTcp {
  public:
    NetTcp(SocketWatcher& watcher, MessageQueue& window);
    ~NetTcp();
    NetTcp(const NetTcp&) = delete;
    NetTcp& operator=(const NetTcp&) = delete;

    bool OpenSockets(uint16_t port);
    void OpenDebugSocket();
    void CloseSockets();
    void CloseDebugSocket();
    // First IPv4 address of MasterHost in network byte order; nullopt with
    // resolveError set when the lookup finds none.
    std::optional<uint32_t> ResolveMasterHost();
    bool ConnectTcp(uint16_t port, const std::string& address);
    bool SendTcp(const std::string& text);
    bool ReceiveTcp(std::string& text);
    bool SendUdp(const std::string& address, const std::string& data, uint16_t port);
    bool ReceiveUdp(std::string& address, std::string& data, uint16_t& port);
    void SendDebug(const std::string& text);
    // A trace text for the debug listener, sent only once it has answered.
    void DebugOut(const std::string& text) {
        if (DebugActive) SendDebug(text);
    }
    bool DebugActive = false;
    void ReceiveDebug(std::string& text);
    std::string GetLocalIP();
    // A connection attempt that could not even start (no address for the
    // master host) still reports its outcome as a connect notification.
    void NotifyConnectFailure(uint16_t code);

    // Age in ms of the datagram last taken by ReceiveUdp, from the kernel's
    // arrival stamp: how long it waited in the queue before we got to it.
    uint32_t lastUdpAgeMs() const { return lastUdpAgeMs_; }

    std::string NetError;
    std::string MasterHost;
    uint16_t resolveError = 0;
    // Stops the reconnect timer when a connection is established at once.
    std::function<void()> onConnectedAtOnce;

    // Debug listener address; fixed in the program, moved only by tests.
    std::string debugHost = kDebugHost;
    uint16_t debugPort = kDebugPort;

    bool tcpOpen() const { return tcpFd_ >= 0; }
    bool udpOpen() const { return udpFd_ >= 0; }
    bool debugOpen() const { return debugFd_ >= 0; }
    bool tcpBufferHeld() const { return !tcpBuffer_.empty(); }
    bool udpBufferHeld() const { return !udpBuffer_.empty(); }
    uint16_t debugLocalPort() const;

  private:
    void onTcpReady(bool readable, bool writable);
    void post(uint32_t msg, uint16_t event, uint16_t error);
    void postReady(uint32_t msg, uint16_t event, uint16_t error);
    void closeFd(int& fd, bool abortive);

    SocketWatcher& watcher_;
    MessageQueue& window_;
    int tcpFd_ = -1, udpFd_ = -1, debugFd_ = -1;
    bool tcpNotify_ = false, udpNotify_ = false, debugNotify_ = false;
    // A read notice is out and no receive has answered it yet.
    bool udpNoticeOut_ = false, udpWatchOff_ = false;
    bool connecting_ = false, closePosted_ = false;
    std::vector<char> tcpBuffer_, udpBuffer_;
    uint32_t lastUdpAgeMs_ = 0;
};

} // namespace bexil
