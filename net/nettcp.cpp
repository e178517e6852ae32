/*
 * Runs a TCP stream to the master server, a UDP socket for probes and a loopback UDP socket for
 * debug text, and turns their readiness into queued messages. OpenSockets binds the first two and
 * registers them with the watcher, whose callbacks post a message; the matching receive method
 * then takes the data and lets the next notice through. Watching pauses while a notice waits, so a
 * handler that skips the receive hears no more of that socket. The stream and probe buffers are
 * held while the sockets are open, and an empty buffer makes their sends and receives do nothing.
 */
#include "net/nettcp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bexil {

namespace {

// There is no library to start on POSIX, so "WSAStartup failed" never happens.
const char* const kErrSocket = "Socket initialization failed";
const char* const kErrBind = "Binding socket failed";
const char* const kErrConnect = "Couldn't connect to ZelkBexil";
const char* const kErrRecv = "Couldn't recieve data.";

sockaddr_in ipv4(const std::string& address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // As inet_addr: a text that is no address gives INADDR_NONE.
    sa.sin_addr.s_addr = inet_addr(address.c_str());
    return sa;
}

bool usable(const sockaddr_in& sa) {
    return sa.sin_addr.s_addr != INADDR_NONE && sa.sin_addr.s_addr != INADDR_ANY;
}

// SOCK_CLOEXEC keeps a program started by this one from inheriting the socket and holding its
// port.
int makeSocket(int type) {
    return ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
}

// The address comes in network byte order and the port in host order; port 0 lets the system pick
// one. On failure errno is left for the caller, and OpenSockets reads it.
bool bindTo(int fd, uint32_t addr, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addr;
    return ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// 0 stands for no socket as well as for one not yet bound; ConnectTcp uses this to tell whether a
// local port was fixed.
uint16_t localPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

} // namespace

NetTcp::NetTcp(SocketWatcher& watcher, MessageQueue& window) : watcher_(watcher), window_(window) {}

// Closing also ends the watches, whose callbacks hold this object's pointer and must not outlive
// it.
NetTcp::~NetTcp() {
    CloseDebugSocket();
    CloseSockets();
}

namespace {
Message notice(uint32_t msg, uint16_t event, uint16_t error) {
    Message m;
    m.msg = msg;
    m.lparam = makeSelectLParam(event, error);
    return m;
}
} // namespace

void NetTcp::post(uint32_t msg, uint16_t event, uint16_t error) {
    window_.post(notice(msg, event, error));
}

// For use inside the watcher's callbacks; post() serves calls made from elsewhere, such as
// ConnectTcp.
void NetTcp::postReady(uint32_t msg, uint16_t event, uint16_t error) {
    window_.postFromLoop(notice(msg, event, error));
}

void NetTcp::closeFd(int& fd, bool abortive) {
    if (fd < 0) return;
    // The watch must end before the close: once closed, the same descriptor number can be given to
    // the next socket, which the old callback would then answer for.
    watcher_.unwatch(fd);
    if (abortive) {
        // No TIME_WAIT on the fixed local port: the next run must bind it at once.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fd);
    // Written through the reference, so the member itself shows the socket as gone and a second
    // close does nothing.
    fd = -1;
}

// The stream gets the given port and the probes the next one: 22001 and 22002 for kLocalTcpPort. A
// stream socket that fails does not end the opening, but a probe socket that fails does.
OpenResult NetTcp::OpenSockets(uint16_t port) {
    OpenResult result;
    // Sockets still held from an earlier start are not leaked.
    CloseSockets();
    tcpFd_ = makeSocket(SOCK_STREAM);
    const bool tcpBound = tcpFd_ >= 0 && bindTo(tcpFd_, INADDR_ANY, port);
    // errno still belongs to the bind here; it is kept as a flag because the calls below overwrite
    // it before the retry needs to know.
    const bool tcpHeld = tcpFd_ >= 0 && !tcpBound && errno == EADDRINUSE;
    if (tcpFd_ < 0) {
        NetError = kErrSocket;
        result.failure = OpenFailure::TcpSocket;
    } else if (!tcpBound) {
        // The unbound socket stays open without a watch or notifications: ConnectTcp refuses it as
        // it is, and the retry below can still bind it.
        NetError = kErrBind;
        result.failure = OpenFailure::TcpBind;
    } else {
        setUpTcpSocket(true);
    }
    udpFd_ = makeSocket(SOCK_DGRAM);
    const auto failed = [&](OpenFailure f) {
        // Keeps the first failure: after a failed stream bind, a failed probe bind leaves TcpBind
        // in the result, while NetError already holds the later text.
        if (result.failure == OpenFailure::None) result.failure = f;
        return result;
    };
    if (udpFd_ < 0) {
        NetError = kErrSocket;
        return failed(OpenFailure::UdpSocket);
    }
    if (!bindTo(udpFd_, INADDR_ANY, uint16_t(port + 1))) {
        NetError = kErrBind;
        return failed(OpenFailure::UdpBind);
    }
    // The probe port is free, so no copy of ours runs: what holds the master's
    // port is a connection a crashed run left behind (FIN-WAIT-2, TIME-WAIT),
    // which the address-reuse option lets us bind beside. A second running
    // copy still fails on both ports as before.
    if (tcpHeld) {
        const int reuse = 1;
        ::setsockopt(tcpFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        // A failed bind leaves the socket unbound, so the same descriptor can be bound again.
        // Success takes back the failure and the error text recorded above.
        if (bindTo(tcpFd_, INADDR_ANY, port)) {
            setUpTcpSocket(true);
            result.failure = OpenFailure::None;
            NetError.clear();
        }
    }
    setNonBlocking(udpFd_);
    const int on = 1;
    ::setsockopt(udpFd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    // Thousands of replies can arrive in one burst while the list comes in.
    rcvbuf_ = ReceiveBuffer{};
    rcvbuf_.asked = udpReceiveAsk;
    // A test's cap stands for a low rmem_max: the same ask, less obtained.
    const int ask = udpReceiveCap > 0 ? std::min(udpReceiveAsk, udpReceiveCap) : udpReceiveAsk;
    // Only a process with CAP_NET_ADMIN may pass rmem_max; others get EPERM.
    rcvbuf_.forced = udpReceiveCap <= 0 &&
                     ::setsockopt(udpFd_, SOL_SOCKET, SO_RCVBUFFORCE, &ask, sizeof ask) == 0;
    if (!rcvbuf_.forced) ::setsockopt(udpFd_, SOL_SOCKET, SO_RCVBUF, &ask, sizeof ask);
    socklen_t len = sizeof rcvbuf_.room;
    if (::getsockopt(udpFd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf_.room, &len) != 0) rcvbuf_.room = 0;
    // When the full default ask is granted, Linux reports 67108864 as room, which halves to the
    // 33554432 asked for.
    rcvbuf_.got = rcvbuf_.room / 2;
    udpNotify_ = true;
    // These can be left over from an earlier opening; a notice flag still set would make the
    // callback return at once, and no reply would be announced.
    udpNoticeOut_ = udpWatchOff_ = false;
    watcher_.watch(udpFd_, [this](int, bool r, bool) {
        // One notice until the next receive, so a burst is one wake-up.
        if (!r || udpNoticeOut_) return;
        // Set before posting, so that a receive running within the post can clear it; the check
        // after the post then leaves the watch on.
        udpNoticeOut_ = true;
        postReady(MsgUdpSocket, FdRead, 0);
        // Still unanswered (the notice waits in the queue): stop the watch
        // so the loop does not spin on a socket that stays readable.
        if (udpNoticeOut_ && udpFd_ >= 0) {
            watcher_.setRead(udpFd_, false);
            udpWatchOff_ = true;
        }
    });
    watcher_.setRead(udpFd_, true);
    udpBuffer_.assign(kBufferSize, 0);
    result.probeSocketOpen = true;
    return result;
}

void NetTcp::setUpTcpSocket(bool fixedPort) {
    // Set on the bound socket, so that the connection this run leaves behind
    // if it crashes does not keep the next run from binding the port.
    const int on = 1;
    if (fixedPort) ::setsockopt(tcpFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    applyDeadPeerLimits(tcpFd_, deadPeer);
    setNonBlocking(tcpFd_);
    tcpNotify_ = true;
    connecting_ = false;
    // One close notice per socket, so each new socket starts with the flag down.
    closePosted_ = false;
    watcher_.watch(tcpFd_, [this](int, bool r, bool w) { onTcpReady(r, w); });
    tcpBuffer_.assign(kBufferSize, 0);
}

// While a connect is under way, the first readiness means its outcome, not data. SO_ERROR gives 0
// for success, and reading is then watched; a refusal gives ECONNREFUSED, reading stays off and
// the translated code goes out with FdConnect.
void NetTcp::onTcpReady(bool readable, bool writable) {
    if (connecting_ && (writable || readable)) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(tcpFd_, SOL_SOCKET, SO_ERROR, &err, &len);
        connecting_ = false;
        watcher_.setWrite(tcpFd_, false);
        watcher_.setRead(tcpFd_, err == 0);
        postReady(MsgTcpSocket, FdConnect, wsa::fromErrno(err));
        return;
    }
    if (!readable) return;
    // Off before the post, not after: a ReceiveTcp running within the post switches it on again,
    // and the reverse order would undo that and silence the stream.
    watcher_.setRead(tcpFd_, false);
    char probe;
    // Looks at one byte without taking it, so ReceiveTcp still gets the whole data. A positive
    // count means data, 0 the peer's orderly end, and an error other than "try again" or an
    // interruption a broken stream.
    const ssize_t n = ::recv(tcpFd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        postReady(MsgTcpSocket, FdRead, 0);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // An ended stream stays readable, so the watch is left off here; otherwise the loop would
        // wake for it without end.
        if (closePosted_) return;
        closePosted_ = true;
        postReady(MsgTcpSocket, FdClose, n == 0 ? 0 : wsa::fromErrno(errno));
    } else {
        // Woken with nothing to read: no notice goes out, so no receive would turn the watch on
        // again.
        watcher_.setRead(tcpFd_, true);
    }
}

void NetTcp::OpenDebugSocket() {
    CloseDebugSocket();
    debugFd_ = makeSocket(SOCK_DGRAM);
    if (debugFd_ < 0) {
        NetError = kErrSocket;
        return;
    }
    // Loopback only: the debug channel is for a listener on this machine.
    if (!bindTo(debugFd_, htonl(INADDR_LOOPBACK), 0)) {
        NetError = kErrBind;
        return;
    }
    setNonBlocking(debugFd_);
    debugNotify_ = true;
    watcher_.watch(debugFd_, [this](int, bool r, bool) {
        if (!r) return;
        // Stays off until ReceiveDebug has read, as with the stream.
        watcher_.setRead(debugFd_, false);
        postReady(MsgDebugSocket, FdRead, 0);
    });
    watcher_.setRead(debugFd_, true);
}

// Leaves the debug socket alone. Clearing keeps a vector's capacity, so shrink_to_fit asks for the
// memory back as well.
void NetTcp::CloseSockets() {
    tcpBuffer_.clear();
    tcpBuffer_.shrink_to_fit();
    udpBuffer_.clear();
    udpBuffer_.shrink_to_fit();
    closeFd(tcpFd_, true);
    closeFd(udpFd_, false);
    tcpNotify_ = udpNotify_ = false;
    connecting_ = false;
}

// Unlike CloseSockets, this keeps the probe socket and both buffers, so replies can still come in
// while the master is gone.
void NetTcp::dropMasterSocket() {
    closeFd(tcpFd_, true);
    tcpNotify_ = false;
    connecting_ = false;
}

void NetTcp::CloseDebugSocket() {
    closeFd(debugFd_, false);
    debugNotify_ = false;
}

std::optional<uint32_t> NetTcp::ResolveMasterHost() {
    resolveError = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // Only IPv4 results are asked for, which makes the cast to sockaddr_in below valid; the first
    // one is taken.
    const std::string& name = attemptHost.empty() ? MasterHost : attemptHost;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) {
        resolveError = wsa::HostNotFound;
        return std::nullopt;
    }
    const uint32_t addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(res);
    return addr;
}

// True only when the connection stands at once. False also covers one still under way, so the
// outcome is to be taken from the FdConnect message, which comes in every case but the refusal
// just below.
bool NetTcp::ConnectTcp(uint16_t port, const std::string& address) {
    // A socket without notifications could never report the outcome.
    if (tcpFd_ < 0 || !tcpNotify_) return false;
    const sockaddr_in sa = ipv4(address, port);
    int done = ::connect(tcpFd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    // The same connection of an earlier run still stands (its TIME-WAIT).
    if (done != 0 && errno == EADDRNOTAVAIL && localPort(tcpFd_) != 0) {
        if (!reopenUnbound()) {
            // The new socket could not be made, so errno holds that reason. The message is posted
            // directly because NotifyConnectFailure needs an open socket.
            post(MsgTcpSocket, FdConnect, wsa::fromErrno(errno));
            return false;
        }
        done = ::connect(tcpFd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        // Building the trace and sending it make calls that can change errno, and the branches
        // below still have to tell a connect in progress from a failed one.
        const int err = errno;
        ++pickedPortConnects_;
        const std::string trace = "Port " + std::to_string(kLocalTcpPort) +
                                  " still held by an earlier connection; connecting from port " +
                                  std::to_string(localPort(tcpFd_));
        if (DebugActive)
            SendDebug(trace);
        else
            portTrace_ = trace;
        errno = err;
    }
    if (done == 0) {
        if (onConnectedAtOnce) onConnectedAtOnce();
        watcher_.setRead(tcpFd_, true);
        post(MsgTcpSocket, FdConnect, 0);
        return true;
    }
    NetError = kErrConnect;
    // An interrupted connect goes on in the background just like one in progress, and calling it
    // again would not restart it; writability tells the end of both.
    if (errno == EINPROGRESS || errno == EINTR) {
        connecting_ = true;
        watcher_.setWrite(tcpFd_, true);
    } else {
        // Failed at once: the outcome still arrives as a connect notification.
        post(MsgTcpSocket, FdConnect, wsa::fromErrno(errno));
    }
    return false;
}

bool NetTcp::reopenUnbound() {
    closeFd(tcpFd_, true);
    // Cleared for the case that no new socket can be made; setUpTcpSocket sets it again otherwise.
    tcpNotify_ = false;
    tcpFd_ = makeSocket(SOCK_STREAM);
    if (tcpFd_ < 0) return false;
    setUpTcpSocket(false);
    return true;
}

void NetTcp::connectMaster() {
    const auto address = ResolveMasterHost();
    if (!address) {
        NotifyConnectFailure(resolveError);
        return;
    }
    in_addr a{};
    a.s_addr = *address;
    ConnectTcp(kMasterPort, inet_ntoa(a));
}

// True in every case, with the socket closed or the send failing, so the answer tells nothing
// about delivery. One call sends at most kBufferSize bytes.
bool NetTcp::SendTcp(const std::string& text) {
    if (tcpBuffer_.empty() || tcpFd_ < 0) return true;
    const size_t n = std::min(text.size(), kBufferSize);
    std::memcpy(tcpBuffer_.data(), text.data(), n);
    // MSG_NOSIGNAL turns a write to a broken stream into an error; without it SIGPIPE would end
    // the process by default.
    [[maybe_unused]] ssize_t sent = ::send(tcpFd_, tcpBuffer_.data(), n, MSG_NOSIGNAL);
    return true;
}

// With 40000 bytes waiting and the default limit, three notices bring 16384, 16384 and 7232 bytes.
// At the stream's end the answer is true with an empty text.
bool NetTcp::ReceiveTcp(std::string& text) {
    if (tcpBuffer_.empty() || tcpFd_ < 0) return false;
    const ssize_t n =
        ::recv(tcpFd_, tcpBuffer_.data(), std::min(tcpReadMax, kBufferSize), MSG_DONTWAIT);
    // Comes before the error check, so a failed receive still lets the next notice through.
    if (tcpNotify_) watcher_.setRead(tcpFd_, true);
    if (n < 0) {
        NetError = kErrRecv;
        return false;
    }
    text.assign(tcpBuffer_.data(), size_t(n));
    return true;
}

bool NetTcp::SendUdp(const std::string& address, const std::string& data, uint16_t port) {
    // Reset first, so that each early return below leaves 0 for "not sent" and not the time of the
    // previous probe.
    lastUdpSentNs_ = 0;
    if (udpBuffer_.empty() || udpFd_ < 0) return true;
    const sockaddr_in sa = ipv4(address, port);
    if (!usable(sa)) return true;
    const size_t n = std::min(data.size(), kBufferSize);
    std::memcpy(udpBuffer_.data(), data.data(), n);
    const ssize_t sent = ::sendto(udpFd_, udpBuffer_.data(), n, 0,
                                  reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    // The probe's time starts when it has left, not when it was asked for.
    lastUdpSentNs_ = sent >= 0 ? wallClockNs() : 0;
    return true;
}

bool NetTcp::ReceiveUdp(std::string& address, std::string& data, uint16_t& port) {
    if (udpBuffer_.empty() || udpFd_ < 0) return false;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(udpFd_, udpBuffer_.data(), kBufferSize, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    // Answered before the result is looked at: an empty or failed read must not leave the notice
    // out, or no further one would come.
    answerUdpNotice();
    if (n <= 0) return false;
    data.assign(udpBuffer_.data(), size_t(n));
    address = inet_ntoa(from.sin_addr);
    port = ntohs(from.sin_port);
    return true;
}

void NetTcp::answerUdpNotice() {
    udpNoticeOut_ = false;
    // If the receive ran within the callback's post, the watch was never stopped and clearing the
    // flag is enough.
    if (udpNotify_ && udpWatchOff_) {
        watcher_.setRead(udpFd_, true);
        udpWatchOff_ = false;
    }
}

// One call takes at most 256 datagrams; 600 waiting replies need three, giving 256, 256 and 88,
// since the rest makes the socket readable again. A max of 0 returns without answering the notice,
// so ask for at least one.
size_t NetTcp::ReceiveUdpBatch(std::vector<UdpDatagram>& out, size_t max) {
    out.clear();
    if (udpBuffer_.empty() || udpFd_ < 0 || max == 0) return 0;
    // The replies' content is never examined: a few bytes each show that
    // there was one.
    constexpr size_t kBatch = 256, kKeep = 16;
    constexpr size_t kControl = CMSG_SPACE(sizeof(timespec));
    struct Slot {
        sockaddr_in from;
        iovec iov;
        alignas(cmsghdr) char control[kControl];
    };
    static_assert(kBatch * kKeep <= kBufferSize);
    Slot slots[kBatch];
    mmsghdr msgs[kBatch];
    const size_t want = std::min(max, kBatch);
    for (size_t i = 0; i < want; ++i) {
        // Each datagram has 16 bytes of the shared buffer to itself: number 3 starts at byte 48,
        // and all 256 fill 4096.
        slots[i].iov = {udpBuffer_.data() + i * kKeep, kKeep};
        msghdr& mh = msgs[i].msg_hdr;
        mh = msghdr{};
        mh.msg_name = &slots[i].from;
        mh.msg_namelen = sizeof slots[i].from;
        mh.msg_iov = &slots[i].iov;
        mh.msg_iovlen = 1;
        mh.msg_control = slots[i].control;
        mh.msg_controllen = kControl;
        msgs[i].msg_len = 0;
    }
    const int n = ::recvmmsg(udpFd_, msgs, unsigned(want), MSG_DONTWAIT, nullptr);
    answerUdpNotice();
    if (n <= 0) return 0;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        // Empty datagrams are skipped, so the count returned can be below what the kernel
        // delivered, even 0.
        if (msgs[i].msg_len == 0) continue;
        UdpDatagram d;
        d.address = slots[i].from.sin_addr.s_addr;
        d.port = ntohs(slots[i].from.sin_port);
        // Counts the bytes kept, so a longer reply shows as 16.
        d.size = msgs[i].msg_len;
        msghdr& mh = msgs[i].msg_hdr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                // Copied out because control data need not be aligned for a timespec. 2 s and 5 ns
                // become 2000000005.
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                d.arrivedNs = uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
            }
        }
        out.push_back(d);
    }
    return out.size();
}

// Sends whether or not the listener has answered; DebugOut is the one that checks DebugActive
// first.
void NetTcp::SendDebug(const std::string& text) {
    if (debugFd_ < 0) return;
    const sockaddr_in sa = ipv4(debugHost, debugPort);
    const size_t n = std::min(text.size(), kBufferSize);
    // The shared buffer may be released after a disconnect; send from the text.
    [[maybe_unused]] ssize_t sent =
        ::sendto(debugFd_, text.data(), n, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

// The text is left as it was when nothing arrives or the sender is another, so a caller should
// pass an empty one to tell.
void NetTcp::ReceiveDebug(std::string& text) {
    if (debugFd_ < 0) return;
    char buf[512];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(debugFd_, buf, sizeof buf, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    // Before the sender is checked, so that a stranger's datagram does not stop the notices.
    if (debugNotify_) watcher_.setRead(debugFd_, true);
    if (n <= 0) return;
    // Only the listener itself may switch the channel on.
    const sockaddr_in expected = ipv4(debugHost, debugPort);
    if (from.sin_addr.s_addr != expected.sin_addr.s_addr || from.sin_port != expected.sin_port)
        return;
    text.assign(buf, size_t(n));
}

void NetTcp::NotifyConnectFailure(uint16_t code) {
    // The same condition as in ConnectTcp: without an open, watched socket no outcome is reported.
    if (tcpFd_ >= 0 && tcpNotify_) post(MsgTcpSocket, FdConnect, code);
}

std::string NetTcp::GetLocalIP() {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (tcpFd_ < 0 || ::getsockname(tcpFd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return "0.0.0.0";
    return inet_ntoa(sa.sin_addr);
}

uint16_t NetTcp::debugLocalPort() const {
    return localPort(debugFd_);
}

} // namespace bexil
