#pragma once
// A chat client of the test's own, on a plain socket: it connects to the
// scanner playing host, gathers what arrives, and sends what it is told.
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace chate2e {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr uint16_t kChatPort = 7777;

class Peer {
  public:
    // Connects, trying again until the host listens or the time is up.
    explicit Peer(milliseconds patience = 10s, int receiveBuffer = 0);
    ~Peer();
    Peer(Peer&& o) noexcept;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Takes what has arrived; false once the host has closed.
    bool pump();
    // Pumps until the text is in what arrived (from `from` on), or time is up.
    bool waitFor(const std::string& text, milliseconds timeout, size_t from = 0);
    bool waitClosed(milliseconds timeout);
    // One send of the whole message; false when the socket did not take it all.
    bool send(const std::string& message);
    // As much as the socket takes now, without waiting.
    size_t offer(const std::string& bytes);

    std::string received;
    bool closed = false;

  private:
    int fd_ = -1;
};

// "0[HH:MM:SS]  nick:  text" with a fixed stamp.
std::string chatLine(const std::string& nick, const std::string& text);

// Resident memory of a process in KiB (VmRSS), and its peak (VmHWM).
long residentKiB(pid_t pid, const char* field = "VmRSS:");

} // namespace chate2e
