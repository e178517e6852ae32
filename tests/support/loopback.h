#pragma once
// Peers on loopback for the tests that look at real bytes on the wire: a
// master server that accepts one connection, a UDP game server, and a loop
// that delivers socket readiness to the rig until something has happened.
#include "tests/support/fakes.h"

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace bexil::test {

inline sockaddr_in loopbackAddress(const std::string& ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    return sa;
}

inline bool waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Polls the rig's sockets and works off its queue until done() holds.
inline bool pumpUntil(Rig& rig, const std::function<bool()>& done, int ms = 2000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        rig.watcher.pollOnce(10);
        rig.queue.drain();
    }
    return true;
}

// The master server's end of the conversation: listens, takes one client.
class TcpPeer {
  public:
    TcpPeer(const std::string& ip, uint16_t port) {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in sa = loopbackAddress(ip, port);
        listening = ::bind(listenFd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 &&
                    ::listen(listenFd, 4) == 0;
    }
    ~TcpPeer() {
        closePeer();
        if (listenFd >= 0) ::close(listenFd);
    }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    uint16_t port() const {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&sa), &len);
        return ntohs(sa.sin_port);
    }
    bool accept(int ms) {
        if (!waitReadable(listenFd, ms)) return false;
        peerFd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        return peerFd >= 0;
    }
    void send(const std::string& bytes) const {
        [[maybe_unused]] auto n = ::send(peerFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Everything that arrives until `want` bytes are in or ms have passed.
    std::string read(size_t want, int ms = 500) const {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < want) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !waitReadable(peerFd, int(left.count()))) break;
            char buf[4096];
            const ssize_t n = ::recv(peerFd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }
    // Whatever is waiting now, after a short grace for bytes in flight.
    std::string pending(int graceMs = 30) const { return read(SIZE_MAX, graceMs); }
    void closePeer() {
        if (peerFd >= 0) ::close(peerFd);
        peerFd = -1;
    }

    int listenFd = -1, peerFd = -1;
    bool listening = false;
};

struct Datagram {
    std::string data, address;
    uint16_t port = 0;
};

// A game server (or any datagram peer) bound to one loopback address.
class UdpPeer {
  public:
    UdpPeer(const std::string& ip, uint16_t port) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in sa = loopbackAddress(ip, port);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~UdpPeer() {
        if (fd >= 0) ::close(fd);
    }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    uint16_t port() const {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        return ntohs(sa.sin_port);
    }
    std::optional<Datagram> receive(int ms = 500) const {
        if (!waitReadable(fd, ms)) return std::nullopt;
        char buf[65536];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        return Datagram{std::string(buf, size_t(n)), text, ntohs(from.sin_port)};
    }
    void sendTo(const std::string& ip, uint16_t port, const std::string& data) const {
        const sockaddr_in sa = loopbackAddress(ip, port);
        [[maybe_unused]] auto n = ::sendto(fd, data.data(), data.size(), 0,
                                           reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    }
    void replyTo(const Datagram& d, const std::string& data) const {
        sendTo(d.address, d.port, data);
    }

    int fd = -1;
    bool bound = false;
};

// Bound but not listening: connections to it are refused.
struct RefusingPort {
    RefusingPort(const std::string& ip, uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in sa = loopbackAddress(ip, port);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~RefusingPort() { ::close(fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int fd = -1;
    bool bound = false;
};

// The debug listener's end: keeps every datagram that reached it.
struct DebugListener {
    void collect() {
        while (auto d = peer.receive(0))
            texts.push_back(d->data);
    }
    std::vector<std::string> texts;
    UdpPeer peer{"127.0.0.1", 0};
};

// The core started against a master server of the test's own on
// 127.0.0.1:10003, the port the core always connects to.
struct WiredRig {
    explicit WiredRig(uint32_t startTick = 1000000)
        : rig(startTick), master("127.0.0.1", kMasterPort) {}
    Scanner& core() { return rig.core(); }

    // Start-up, the master accepts, the connect notification is handled;
    // `first` is what the core sent first.
    bool start(std::string& first) {
        if (!master.listening) return fail("127.0.0.1:10003 is taken by someone else");
        core().net().MasterHost = "127.0.0.1";
        core().FormCreate();
        if (core().net().NetError == "Binding socket failed")
            return fail("ports 22001 and 22002 are taken by someone else");
        if (!master.accept(2000)) return fail("the core did not connect");
        if (!pumpUntil(rig, [&] { return waitReadable(master.peerFd, 0); }))
            return fail("the core sent nothing after connecting");
        first = master.read(4);
        return true;
    }
    bool fail(const std::string& why) {
        failure = why;
        return false;
    }
    // The master sends; the core works until done() holds.
    bool masterSends(const std::string& bytes, const std::function<bool()>& done) {
        master.send(bytes);
        return pumpUntil(rig, done);
    }
    // The version record; the core answers with its first list request.
    bool version(std::string& answer) {
        if (!masterSends(std::string("V075\n\0", 6), [&] { return core().master().MasterReady(); }))
            return false;
        answer = master.read(4);
        return true;
    }
    bool endOfList() {
        return masterSends(std::string("E\n\0", 3), [&] { return core().master().ListComplete(); });
    }

    Rig rig;
    TcpPeer master;
    std::string failure;
};

} // namespace bexil::test
