/*
 * Talks to a chat host over loopback TCP on behalf of a test. The constructor dials until
 * something accepts, pump() drains the socket into received without blocking, and the two waits
 * alternate it with a 10 ms poll until a steady-clock deadline. Nothing here clears closed once it
 * is set. send() and offer() do not read, so a reply shows up after the next pump or wait.
 */
#include "peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace chate2e {

namespace {
constexpr size_t kReadChunk = 65536;

int connectOnce(int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Before connect, as TCP agrees on the window scale in the handshake; 0 keeps the system's
    // default.
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(int));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kChatPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}
} // namespace

Peer::Peer(milliseconds patience, int receiveBuffer) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while ((fd_ = connectOnce(receiveBuffer)) < 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
}

Peer::~Peer() {
    if (fd_ >= 0) ::close(fd_);
}

Peer::Peer(Peer&& o) noexcept : received(std::move(o.received)), closed(o.closed), fd_(o.fd_) {
    // Leaves the source without a descriptor, so its destructor does not close the one taken over.
    o.fd_ = -1;
}

bool Peer::pump() {
    char buf[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            received.append(buf, size_t(n));
            continue;
        }
        // 0 is the peer's orderly end, while EAGAIN just means nothing more for now.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
        return !closed;
    }
}

bool Peer::waitFor(const std::string& text, milliseconds timeout, size_t from) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pump();
        // Looked for before closed is tested, so text that came together with the close still
        // counts.
        if (received.find(text, from) != std::string::npos) return true;
        if (closed || std::chrono::steady_clock::now() >= until) return false;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 10);
    }
}

bool Peer::waitClosed(milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!closed && std::chrono::steady_clock::now() < until) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 10);
        pump();
    }
    return closed;
}

bool Peer::send(const std::string& message) {
    return ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
}

size_t Peer::offer(const std::string& bytes) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket and an error both give 0.
    return n > 0 ? size_t(n) : 0;
}

std::string chatLine(const std::string& nick, const std::string& text) {
    return "0[12:00:00]  " + nick + ":  " + text;
}

long residentKiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    // No such process, or no line that starts with the field.
    return -1;
}

} // namespace chate2e
