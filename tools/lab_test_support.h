#pragma once
// Runs bexil-lab as a child process and talks to it over loopback.
#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace labtest {

using namespace std::chrono_literals;
using LabClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint16_t kMasterPort = 10003;
constexpr uint16_t kGamePort = 10003;
constexpr uint16_t kDebugPort = 2666;

// A file in the temporary folder, removed again at the end of the test.
class TempFile {
  public:
    explicit TempFile(const std::string& content);
    ~TempFile();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The lab as a child process. It is always ended: by stop() or, at the latest, the destructor.
class Lab {
  public:
    explicit Lab(const std::vector<std::string>& args);
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // True once a line reads exactly `text` after its time stamp.
    bool waitForLine(const std::string& text, milliseconds timeout = 5s);
    // The first line, time stamp cut off, that matches; nothing when time is up.
    std::optional<std::string> waitForMatch(const std::function<bool(const std::string&)>& match,
                                            milliseconds timeout = 5s);
    // A line on the lab's standard input (its chat clients' commands).
    void command(const std::string& line);
    bool waitReady() { return waitForLine("lab: ready", 10s); }
    int stop();                             // SIGTERM; the exit code, or -1 if it had to be killed
    int waitExit(milliseconds);             // the exit code of a lab that ends by itself, or -1
    std::vector<std::string> lines() const; // stdout, time stamps cut off
    const std::string& output() const { return out_; }
    const std::string& errors() const { return err_; }

  private:
    void pump(milliseconds timeout);
    bool reap(milliseconds timeout);

    pid_t pid_ = -1;
    int status_ = 0;
    int inFd_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
};

// A socket descriptor that closes itself.
class Sock {
  public:
    explicit Sock(int fd = -1) : fd_(fd) {}
    ~Sock();
    Sock(Sock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Sock& operator=(Sock&& o) noexcept;
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

sockaddr_in endpoint(const std::string& addr, uint16_t port);
std::string addrText(const sockaddr_in& a);

// TCP to the lab's master server; localPort 0 lets the system choose. errno tells a failure.
Sock connectMaster(uint16_t localPort = 0);
uint16_t localPortOf(int fd);
void sendAll(int fd, const std::string& bytes);

struct Stream {
    std::string bytes;
    int reads = 0;
    bool closed = false;
};
// Reads until `want` bytes are in, the peer closes, or the time is up.
Stream receiveStream(int fd, size_t want, milliseconds timeout);

// A UDP socket on 127.0.0.1 with a system-chosen port and room for a burst of replies.
Sock udpSocket();
void sendDatagram(int fd, const std::string& addr, uint16_t port, const std::string& data);

struct Datagram {
    std::string data;
    sockaddr_in from{};
    LabClock::time_point at;
};
std::optional<Datagram> receiveDatagram(int fd, milliseconds timeout);

// A socket holding a port, so that the lab cannot have it.
Sock occupyPort(int type, const std::string& addr, uint16_t port);

} // namespace labtest
