/*
 * Runs the lab as a child process, gathers what it prints through pipes and gives the tests small
 * socket helpers to talk to it. The pipes are read in one place, pump, which the waiting methods
 * call in a loop until a deadline. Text piles up in out_ and err_, so a line printed before a wait
 * began is still found. A pid_ above 0 means the child has not been reaped; waitExit and stop both
 * go through reap, which reads the pipes to their end so that the output is then complete.
 */
#include "lab_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>

namespace labtest {
namespace {

constexpr size_t kStampChars = 13; // "HH:MM:SS.mmm "
constexpr int kUdpBuffer = 8 << 20;
constexpr size_t kReadChunk = 65536;
constexpr size_t kControlRoom = 128;
constexpr auto kStopGrace = 5s;

// Stops at 0 because poll takes a negative timeout as a wait without end. Fractions are cut off,
// so 0.4 ms left gives 0.
int msLeft(LabClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - LabClock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

TempFile::TempFile(const std::string& content) {
    const char* dir = std::getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/bexil-lab-test-XXXXXX";
    // mkstemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer, and tmpl holds the real path afterwards.
    const int fd = mkstemp(tmpl.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    const bool written = write(fd, content.data(), content.size()) == ssize_t(content.size());
    close(fd);
    path_ = tmpl;
    if (!written) throw std::runtime_error("cannot write " + path_);
}

TempFile::~TempFile() {
    unlink(path_.c_str());
}

Lab::Lab(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the lab; the copies dup2 makes on 0, 1 and
    // 2 do not inherit the flag and stay open. Otherwise the lab would hold a writer to its own
    // stdin and could not see it end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(BEXIL_LAB_EXE));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // The parent must give up the child's ends: while it held a writer itself, reading the output
    // would not reach an end and reap would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    inFd_ = in[1];
    outFd_ = out[0];
    errFd_ = err[0];
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

Lab::~Lab() {
    stop();
    for (int fd : {inFd_, outFd_, errFd_})
        if (fd >= 0) close(fd);
}

void Lab::command(const std::string& line) {
    const std::string text = line + "\n";
    if (write(inFd_, text.data(), text.size()) != ssize_t(text.size()))
        throw std::runtime_error("cannot write to the lab");
}

// Looks at the lines before the deadline, so output already collected is found even with a timeout
// of 0. It gives the first match from the start of the run and gives up early once stdout is
// closed.
std::optional<std::string> Lab::waitForMatch(const std::function<bool(const std::string&)>& match,
                                             milliseconds timeout) {
    const auto deadline = LabClock::now() + timeout;
    for (;;) {
        for (const auto& line : lines())
            if (match(line)) return line;
        if (outFd_ < 0 || LabClock::now() >= deadline) return std::nullopt;
        pump(milliseconds(msLeft(deadline)));
    }
}

void Lab::pump(milliseconds timeout) {
    // A pipe already closed has -1 here, which poll skips and leaves without events.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, int(timeout.count())) <= 0) return;
    char buf[kReadChunk];
    for (auto& p : fds) {
        if (p.fd < 0 || !p.revents) continue;
        const ssize_t n = read(p.fd, buf, sizeof buf);
        std::string& into = p.fd == outFd_ ? out_ : err_;
        if (n > 0) {
            into.append(buf, size_t(n));
        } else {
            close(p.fd);
            (p.fd == outFd_ ? outFd_ : errFd_) = -1;
        }
    }
}

std::vector<std::string> Lab::lines() const {
    std::vector<std::string> result;
    std::istringstream in(out_);
    for (std::string line; std::getline(in, line);)
        result.push_back(line.size() >= kStampChars ? line.substr(kStampChars) : line);
    return result;
}

bool Lab::waitForLine(const std::string& text, milliseconds timeout) {
    const auto deadline = LabClock::now() + timeout;
    for (;;) {
        for (const auto& line : lines())
            if (line == text) return true;
        if (outFd_ < 0 || LabClock::now() >= deadline) return false;
        pump(milliseconds(msLeft(deadline)));
    }
}

// Keeps reading while it waits, because a child blocked on a full pipe could not exit. After the
// exit it collects what is left until both pipes report their end.
bool Lab::reap(milliseconds timeout) {
    const auto deadline = LabClock::now() + timeout;
    while (pid_ > 0) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        if (LabClock::now() >= deadline) return false;
        pump(10ms);
    }
    while (outFd_ >= 0 || errFd_ >= 0)
        pump(100ms);
    return true;
}

// Gives -1 on a timeout and also when a signal ended the process. After an earlier reap it returns
// the stored result again.
int Lab::waitExit(milliseconds timeout) {
    if (pid_ > 0 && !reap(timeout)) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int Lab::stop() {
    // The check matters: pid_ is -1 after reaping, and kill with -1 would signal every process the
    // user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!reap(kStopGrace)) {
            kill(pid_, SIGKILL);
            reap(kStopGrace);
            return -1;
        }
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

Sock::~Sock() {
    if (fd_ >= 0) close(fd_);
}

// The source is left at -1, so its destructor does not close the descriptor now held here.
Sock& Sock::operator=(Sock&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

sockaddr_in endpoint(const std::string& addr, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
    return a;
}

std::string addrText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// A localPort of 0 lets the kernel choose. SO_REUSEADDR permits binding a port with an old
// connection in TIME_WAIT. On failure the result is an empty Sock, and errno tells why.
Sock connectMaster(uint16_t localPort) {
    Sock s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in local = endpoint("127.0.0.1", localPort);
    if (bind(s.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return Sock();
    const sockaddr_in master = endpoint("127.0.0.1", kMasterPort);
    if (connect(s.get(), reinterpret_cast<const sockaddr*>(&master), sizeof master) != 0)
        return Sock();
    return s;
}

uint16_t localPortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

void sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error, and so an exception,
        // where SIGPIPE would end the test program.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        done += size_t(n);
    }
}

// Ends when want bytes are in, the time is up or the stream ends. Since closed is set only by a
// read that finds the end, it stays false when want is reached first.
Stream receiveStream(int fd, size_t want, milliseconds timeout) {
    Stream s;
    const auto deadline = LabClock::now() + timeout;
    char buf[kReadChunk];
    while (s.bytes.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0) break;
        const ssize_t n = recv(fd, buf, std::min(sizeof buf, want - s.bytes.size()), 0);
        if (n <= 0) {
            s.closed = true;
            break;
        }
        s.bytes.append(buf, size_t(n));
        ++s.reads;
    }
    return s;
}

Sock udpSocket() {
    Sock s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int size = kUdpBuffer;
    // The forced form may exceed the system limit but needs a privilege; without it the plain
    // option gives as much as the limit allows.
    if (setsockopt(s.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    const int on = 1;
    setsockopt(s.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    const sockaddr_in local = endpoint("127.0.0.1", 0);
    bind(s.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
    return s;
}

void sendDatagram(int fd, const std::string& addr, uint16_t port, const std::string& data) {
    const sockaddr_in to = endpoint(addr, port);
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::optional<Datagram> receiveDatagram(int fd, milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(timeout.count())) <= 0) return std::nullopt;
    Datagram d;
    char buf[kReadChunk];
    alignas(cmsghdr) char control[kControlRoom];
    iovec iov{buf, sizeof buf};
    msghdr m{};
    m.msg_name = &d.from;
    m.msg_namelen = sizeof d.from;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &m, 0);
    d.at = LabClock::now();
    if (n < 0) return std::nullopt;
    // The kernel's arrival time, so a test that reads late still measures the lab alone.
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp{}, real{};
        // Copied out, since the data in the control buffer need not be aligned for a timespec.
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        clock_gettime(CLOCK_REALTIME, &real);
        // The nanosecond part may be negative and the sum is still right: from 10.9 s to 11.1 s is
        // 1 s - 800 ms = 200 ms.
        const auto age = std::chrono::seconds(real.tv_sec - stamp.tv_sec) +
                         std::chrono::nanoseconds(real.tv_nsec - stamp.tv_nsec);
        // The stamp is wall-clock time, so just its age is carried over to LabClock. An age
        // outside 0 to 1 s suggests that the wall clock was set, and the time of reading is kept.
        if (age >= 0s && age < 1s) d.at -= std::chrono::duration_cast<LabClock::duration>(age);
    }
    d.data.assign(buf, size_t(n));
    return d;
}

Sock occupyPort(int type, const std::string& addr, uint16_t port) {
    Sock s(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    // Old connections of earlier tests may linger in TIME_WAIT on the master's port.
    if (type == SOCK_STREAM) {
        const int on = 1;
        setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in a = endpoint(addr, port);
    if (bind(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return Sock();
    // On Linux two sockets with SO_REUSEADDR can bind the same TCP port as long as neither
    // listens, so listening is what truly holds it.
    if (type == SOCK_STREAM) listen(s.get(), 1);
    return s;
}

} // namespace labtest
