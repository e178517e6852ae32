/*
 * Plays game servers on one UDP socket: probes are read in batches and checked, and each one to be
 * answered waits in a queue until its server's delay has passed. readProbes hands datagrams to
 * takeDatagram, which drops them or pushes a Due; sendDue pops what is due and gives it to
 * sendBatch. When the kernel takes no more, wantWrite_ halts sending until poll reports POLLOUT.
 * Until open has run, collect offers no descriptor. Deadlines are monotonic nanoseconds, and
 * addresses stay in network order.
 */
#include "lab_games.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

namespace bexil::lab {
namespace {

// The length is given because the first byte is zero: built from the bare literal, the view would
// be empty.
constexpr std::string_view kProbe{"\x00\x01\x05\x01\x48", 5};
constexpr std::string_view kReply{"\x00\x02\x05\x01", 4}; // the scanner looks at no byte of it
constexpr int kBatch = 64;
// 8 rounds of 64 read at most 512 datagrams a wake; poll reports the rest again at once.
constexpr int kBatchesPerWake = 8; // then due replies get their turn again
constexpr size_t kDatagramRoom = 64;
constexpr size_t kControlRoom = 128;
constexpr int kReceiveBuffer = 16 << 20; // a burst of 10,000 probes must not overflow it
constexpr size_t kMaxPending = 1u << 20;
constexpr int64_t kCountersPeriod = 5 * kNsPerSec;
constexpr int64_t kStampTrust = kNsPerSec; // older kernel stamps mean the clock was stepped
constexpr uint64_t kOddLogLimit = 20;
constexpr uint32_t kLoopbackNet = 127;

int64_t realNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

std::string hexBytes(const char* data, size_t len) {
    std::string out;
    char byte[4];
    for (size_t i = 0; i < len; ++i) {
        std::snprintf(byte, sizeof byte, "%s%02X", i ? " " : "", unsigned(uint8_t(data[i])));
        out += byte;
    }
    return out;
}

std::string msText(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", double(ns) / kNsPerMs);
    return text;
}

struct Received {
    uint32_t dst = 0;
    int64_t rxAt = 0;
};

// The destination address and the kernel's receive time of one datagram.
Received readControl(msghdr& msg, int64_t monoNow, int64_t clockOffset) {
    // Without usable control data the address stays 0, which the constructor keeps out of delays_,
    // so takeDatagram finds no server; the time falls back to the moment of reading.
    Received r{0, monoNow};
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
        if (cm->cmsg_level == IPPROTO_IP && cm->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(cm), sizeof info);
            r.dst = info.ipi_addr.s_addr;
        } else if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts{};
            std::memcpy(&ts, CMSG_DATA(cm), sizeof ts);
            // The kernel stamps in wall-clock time; taking off the offset gives monotonic time.
            // With a stamp of 1000.5 s and an offset of 900 s the probe came at 100.5 s. A result
            // in the future, or a second or more old, is not used.
            const int64_t at = int64_t(ts.tv_sec) * kNsPerSec + ts.tv_nsec - clockOffset;
            if (at <= monoNow && at > monoNow - kStampTrust) r.rxAt = at;
        }
    }
    return r;
}

} // namespace

// Servers without a game address get no entry. The lowest bit of the seed is set because xorshift
// started at zero gives nothing but zeros; seed 0 thus starts from 1.
Games::Games(const std::vector<LabServer>& servers, bool verbose, LabLog& log, LinkTrouble trouble)
    : trouble_(trouble), rng_(trouble.seed | 1), verbose_(verbose), log_(log) {
    for (const auto& s : servers)
        if (s.gameAddr != 0)
            delays_.emplace(s.gameAddr, s.delayMs); // the first one listed at an address wins
}

void Games::open() {
    fd_.reset(openBoundSocket(SOCK_DGRAM, "0.0.0.0", kGamePort, "game servers UDP"));
    const int on = 1;
    // Replies must leave from the probed address, which this option reports, so a failure ends the
    // lab. The timestamp below is optional, as readControl can do without it.
    if (setsockopt(fd_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        throw LabError(std::string("IP_PKTINFO: ") + std::strerror(errno));
    // The probe's arrival, not the moment the lab reads it, starts the server's delay.
    setsockopt(fd_.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    const int size = kReceiveBuffer;
    // The forced size passes the system's limit but needs a privilege; otherwise the plain option
    // gets what the limit allows.
    if (setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    nextCounters_ = monoNs() + kCountersPeriod;
}

void Games::collect(std::vector<pollfd>& fds) {
    // POLLOUT is asked for only while sending is held up: a UDP socket is writable nearly all the
    // time and would keep waking the loop.
    if (fd_.get() >= 0) fds.push_back({fd_.get(), short(POLLIN | (wantWrite_ ? POLLOUT : 0)), 0});
}

void Games::dispatch(const pollfd* fds, size_t count, int64_t now) {
    for (size_t i = 0; i < count; ++i) {
        if (fds[i].revents & POLLOUT) {
            // Cleared first, since sendDue sends nothing while it is set; sendBatch sets it again
            // if the kernel still refuses.
            wantWrite_ = false;
            sendDue(now);
        }
        if (fds[i].revents & POLLIN) readProbes();
    }
    // The clock is read anew: a probe just read may be stamped later than now, and its reply would
    // wait for another round.
    sendDue(monoNs()); // a server without delay answers at once
}

int64_t Games::nextDue() const {
    int64_t due = nextCounters_;
    // While sending is held up, a reply past its time must not count, or the loop would wake again
    // and again; POLLOUT ends the wait instead.
    if (!due_.empty() && !wantWrite_) due = std::min(due, due_.top().at);
    return due;
}

void Games::tick(int64_t now) {
    sendDue(now);
    if (now >= nextCounters_) {
        if (probes_ != printedProbes_ || replies_ != printedReplies_) printCounters();
        nextCounters_ = now + kCountersPeriod;
    }
}

void Games::printCounters() {
    std::string text =
        "games: " + std::to_string(probes_) + " probes, " + std::to_string(replies_) + " replies";
    if (other_) text += ", " + std::to_string(other_) + " other datagrams";
    if (dropped_) text += ", " + std::to_string(dropped_) + " replies dropped";
    if (droppedByPlan_) text += ", " + std::to_string(droppedByPlan_) + " probes dropped";
    log_.line(text);
    printedProbes_ = probes_;
    printedReplies_ = replies_;
}

void Games::readProbes() {
    mmsghdr msgs[kBatch];
    iovec iov[kBatch];
    sockaddr_in src[kBatch];
    char data[kBatch][kDatagramRoom];
    alignas(cmsghdr) char control[kBatch][kControlRoom];
    for (int round = 0; round < kBatchesPerWake; ++round) {
        std::memset(msgs, 0, sizeof msgs);
        for (int i = 0; i < kBatch; ++i) {
            iov[i] = {data[i], kDatagramRoom};
            msgs[i].msg_hdr.msg_name = &src[i];
            msgs[i].msg_hdr.msg_namelen = sizeof src[i];
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_control = control[i];
            msgs[i].msg_hdr.msg_controllen = kControlRoom;
        }
        const int n = recvmmsg(fd_.get(), msgs, kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) return;
        const int64_t monoNow = monoNs();
        const int64_t offset = realNs() - monoNow;
        for (int i = 0; i < n; ++i) {
            const Received r = readControl(msgs[i].msg_hdr, monoNow, offset);
            takeDatagram(src[i], r.dst, r.rxAt, data[i], msgs[i].msg_len,
                         (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) != 0);
        }
        if (n < kBatch) return;
    }
}

void Games::takeDatagram(const sockaddr_in& src, uint32_t dst, int64_t rxAt, const char* data,
                         size_t len, bool truncated) {
    auto where = [&] {
        return endpointText(dst, htons(kGamePort)) + " from " +
               endpointText(src.sin_addr.s_addr, src.sin_port);
    };
    // Bound to all addresses, the socket also hears the network; the lab plays loopback only.
    if ((ntohl(src.sin_addr.s_addr) >> 24) != kLoopbackNet) {
        ++other_;
        logOdd("games: ignored a datagram to " + where());
        return;
    }
    if (truncated || std::string_view(data, len) != kProbe) {
        ++other_;
        logOdd("games: not a probe, " + std::to_string(len) + " bytes to " + where() + ": " +
               hexBytes(data, std::min(len, kDatagramRoom)));
        return;
    }
    ++probes_;
    const auto it = delays_.find(dst);
    if (it == delays_.end() || it->second == kSilent) {
        if (verbose_)
            log_.line("games: probe to " + where() +
                      (it == delays_.end() ? ": no server there" : ": silent"));
        return;
    }
    // Counted per server, and only for probes it would otherwise answer. With dropEvery 3 the
    // counts 3, 6 and 9 leave no remainder and are dropped.
    if (trouble_.dropEvery > 0 && ++probesTo_[dst] % uint64_t(trouble_.dropEvery) == 0) {
        ++droppedByPlan_;
        if (verbose_) log_.line("games: probe to " + where() + " dropped");
        return;
    }
    if (due_.size() >= kMaxPending) {
        ++dropped_;
        logOdd("games: too many replies waiting, probe to " + where() + " dropped");
        return;
    }
    // Counted from arrival, so time spent in the socket is part of the delay: a probe that came at
    // 100 ms, with a delay of 50 ms and 3 ms of jitter, is due at 153 ms.
    due_.push({rxAt + it->second * kNsPerMs + jitterNs(), seq_++, rxAt, dst, src});
    if (verbose_)
        log_.line("games: probe to " + where() + ", answer in " + std::to_string(it->second) +
                  " ms");
}

void Games::sendDue(int64_t now) {
    Due batch[kBatch];
    while (!wantWrite_ && !due_.empty() && due_.top().at <= now) {
        int k = 0;
        for (; k < kBatch && !due_.empty() && due_.top().at <= now; ++k) {
            batch[k] = due_.top();
            due_.pop();
        }
        // Replies not done go back with their old time and seq, so they keep their place. After a
        // failed first reply the loop goes on with the rest; after a refusal wantWrite_ ends it.
        const int done = sendBatch(batch, k);
        for (int i = done; i < k; ++i)
            due_.push(batch[i]);
    }
}

// Sends the replies in one call; answers how many are done with (sent, or failed for good).
int Games::sendBatch(const Due* batch, int k) {
    mmsghdr msgs[kBatch];
    iovec iov{const_cast<char*>(kReply.data()), kReply.size()};
    alignas(cmsghdr) char control[kBatch][CMSG_SPACE(sizeof(in_pktinfo))];
    std::memset(msgs, 0, sizeof msgs);
    std::memset(control, 0, sizeof control);
    for (int i = 0; i < k; ++i) {
        msghdr& m = msgs[i].msg_hdr;
        m.msg_name = const_cast<sockaddr_in*>(&batch[i].to);
        m.msg_namelen = sizeof batch[i].to;
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control[i];
        m.msg_controllen = sizeof control[i];
        cmsghdr* cm = CMSG_FIRSTHDR(&m);
        cm->cmsg_level = IPPROTO_IP;
        cm->cmsg_type = IP_PKTINFO;
        cm->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = batch[i].from; // answer from the probed address
        std::memcpy(CMSG_DATA(cm), &info, sizeof info);
    }
    // An error is reported only when the first message fails. If a later one does, the answer is
    // the number sent before it, and sendDue comes back with that one in front.
    const int sent = sendmmsg(fd_.get(), msgs, unsigned(k), 0);
    if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
            wantWrite_ = true;
            return 0;
        }
        ++dropped_;
        logOdd("games: reply from " + endpointText(batch[0].from, htons(kGamePort)) +
               " failed: " + std::strerror(errno));
        return 1; // only the first one failed; the rest are tried again
    }
    replies_ += uint64_t(sent);
    if (verbose_) {
        const int64_t at = monoNs();
        for (int i = 0; i < sent; ++i)
            log_.line("games: reply from " + endpointText(batch[i].from, htons(kGamePort)) +
                      " to " + endpointText(batch[i].to.sin_addr.s_addr, batch[i].to.sin_port) +
                      ", " + msText(at - batch[i].probedAt) + " after the probe");
    }
    return sent;
}

int64_t Games::jitterNs() {
    if (trouble_.jitterMs <= 0) return 0;
    // xorshift64: the same draws for the same seed on every system.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    // The added 1 makes the upper end reachable: for 5 ms the span is 5,000,001 and the draw lies
    // in 0 to 5,000,000 ns.
    const uint64_t span = uint64_t(trouble_.jitterMs) * kNsPerMs + 1;
    return int64_t(rng_ % span);
}

// Callers raise other_ or dropped_ first, so the sum includes the event at hand: 1 to 20 are
// logged, 21 gives the notice, later ones are silent. With verbose on, all are logged.
void Games::logOdd(const std::string& text) {
    if (verbose_ || other_ + dropped_ <= kOddLogLimit)
        log_.line(text);
    else if (other_ + dropped_ == kOddLogLimit + 1)
        log_.line("games: more odd datagrams and dropped replies are only counted");
}

} // namespace bexil::lab
