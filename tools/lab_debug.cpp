/*
 * Receives debug datagrams on a loopback UDP port, answers a hello unless muted, and logs all
 * other datagrams as text. Each wake drains the socket through one reused buffer, up to a fixed
 * number of datagrams; what is left makes poll report the socket again.
 */
#include "lab_debug.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

namespace bexil::lab {
namespace {

constexpr char kHello = 0x01;
constexpr char kHelloAnswer = 0x02;
// Above the largest UDP payload over IPv4, 65507 bytes, so no datagram is cut.
constexpr size_t kMaxDatagram = 65536;
constexpr int kMaxPerWake = 256; // lets the game servers keep their timing during a flood

} // namespace

DebugListener::DebugListener(bool mute, LabLog& log) : mute_(mute), log_(log), buf_(kMaxDatagram) {}

void DebugListener::open() {
    fd_.reset(openBoundSocket(SOCK_DGRAM, "127.0.0.1", kDebugPort, "debug listener UDP"));
}

void DebugListener::collect(std::vector<pollfd>& fds) {
    if (fd_.get() >= 0) fds.push_back({fd_.get(), POLLIN, 0});
}

void DebugListener::dispatch(const pollfd* fds, size_t count, int64_t) {
    for (size_t i = 0; i < count; ++i)
        if (fds[i].revents & POLLIN) readAll();
}

void DebugListener::readAll() {
    for (int i = 0; i < kMaxPerWake; ++i) {
        sockaddr_in from{};
        // recvfrom overwrites len, so it must be set afresh for each datagram.
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_.get(), buf_.data(), buf_.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        // Ends the drain when nothing is waiting. An empty datagram gives 0, not an error, and is
        // logged as empty text.
        if (n < 0) return;
        // Only a lone byte is a hello; a longer text that starts with it is printed.
        if (n == 1 && buf_[0] == kHello) {
            const std::string port = std::to_string(ntohs(from.sin_port));
            if (mute_) {
                log_.line("debug: hello from " + port + " (muted, no answer)");
                continue;
            }
            sendto(fd_.get(), &kHelloAnswer, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                   len);
            log_.line("debug: hello from " + port);
            continue;
        }
        log_.line("debug: " + printer_.print(std::string_view(buf_.data(), size_t(n))));
    }
}

} // namespace bexil::lab
