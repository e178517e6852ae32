/*
 * Measures pings by sending one fixed datagram per probe and timing the answers, with a limit on
 * how many are out at once. sendProbe sends or queues an address; an answer in takeReplies or a
 * timeout in expire frees a place, and pump fills it from the queue. socketsOpened has to follow
 * each opening of the socket, as it sizes the window and resets the counts. tick has to keep
 * running, or waiting addresses could stay behind silent servers.
 */
#include "master/probes.h"

#include <arpa/inet.h>

#include <algorithm>

namespace bexil {

namespace {
// The length is given because the first byte is zero, where a plain C string would end.
const std::string kProbe("\x00\x01\x05\x01\x48", 5);
constexpr uint32_t kMaxPing = 999;

std::string dotted(uint32_t address) {
    char text[INET_ADDRSTRLEN];
    in_addr a{address};
    return inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}
} // namespace

void Prober::socketsOpened() {
    const int room = net_.udpReceiveBuffer().room;
    // A room of 65536 gives 64 places. Zero or a negative room still gives one, so probing never
    // stalls.
    window_ = std::max<size_t>(1, size_t(std::max(room, 0)) / kReplyCharge);
    // A new socket: nothing of ours is queued in it.
    outstanding_ = 0;
    // Deadlines from the old socket would otherwise settle probes sent on the new one.
    due_.clear();
    for (auto& [address, s] : sent_)
        s.pending = 0;
    pump();
}

std::string Prober::bufferShortfall() const {
    const auto& b = net_.udpReceiveBuffer();
    if (!net_.udpOpen() || b.got >= b.asked) return {};
    return "receive buffer: asked " + std::to_string(b.asked) + ", got " + std::to_string(b.got);
}

void Prober::sendProbe(const std::string& ip) {
    expire();
    // A newcomer goes straight out only when nobody waits, so it cannot overtake the queue.
    if (outstanding_ < window_ && waiting() == 0) return send(ip);
    waiting_.push_back(ip);
}

void Prober::send(const std::string& ip) {
    const uint32_t tick = clock_.now();
    net_.SendUdp(ip, kProbe, kGamePort);
    const uint64_t ns = net_.lastUdpSentNs();
    // Not sent (no usable address, no socket): nothing to wait for.
    if (ns == 0) return;
    const uint32_t address = inet_addr(ip.c_str());
    Sent& s = sent_[address];
    s.tick = tick;
    s.ns = ns;
    s.stale = false;
    ++s.pending;
    ++outstanding_;
    ++probesSent_;
    lastSentNs_ = ns;
    due_.push_back({tick + kAnswerTimeoutMs, address});
}

std::optional<uint32_t> Prober::sentTick(const std::string& ip) const {
    const auto it = sent_.find(inet_addr(ip.c_str()));
    if (it == sent_.end() || it->second.stale) return std::nullopt;
    return it->second.tick;
}

void Prober::pump() {
    // A send that fails leaves outstanding_ as it was, so the loop moves on to the next address.
    while (outstanding_ < window_ && waiting() > 0) {
        // Moved out first: send() never adds to the waiting ones.
        const std::string ip = std::move(waiting_[waitingHead_++]);
        send(ip);
    }
    // The head index moves instead of erasing from the front; the storage is emptied once all
    // entries are taken.
    if (waitingHead_ > 0 && waitingHead_ == waiting_.size()) {
        waiting_.clear();
        waitingHead_ = 0;
    }
}

void Prober::settle(Sent& s) {
    // An answer after the timeout, or a second one, finds 0 here; without this return the unsigned
    // counts would wrap.
    if (s.pending == 0) return;
    --s.pending;
    --outstanding_;
}

void Prober::expire() {
    // The signed difference survives the tick's wrap: a deadline of 0xFFFFFFF0 seen at 0x10 is 32
    // ms overdue.
    const uint32_t now = clock_.now();
    // Deadlines are in sending order, so the oldest is at the front.
    while (!due_.empty() && int32_t(now - due_.front().at) >= 0) {
        const auto it = sent_.find(due_.front().address);
        due_.pop_front();
        // A reply may already have erased a stale entry before its deadline came up.
        if (it == sent_.end()) continue;
        settle(it->second);
        if (it->second.pending == 0 && it->second.stale) sent_.erase(it);
    }
}

void Prober::tick() {
    expire();
    pump();
}

void Prober::forget() {
    waiting_.clear();
    waitingHead_ = 0;
    for (auto it = sent_.begin(); it != sent_.end();) {
        if (it->second.pending == 0) {
            it = sent_.erase(it);
        } else {
            // Probes still out keep their places, since their answers can still fill the socket's
            // queue; the entry goes once none is pending.
            it->second.stale = true;
            ++it;
        }
    }
}

size_t Prober::takeReplies(const std::function<bool(const ProbeReply&)>& take, size_t max) {
    size_t read = 0;
    ProbeReply reply;
    // Foreign datagrams count towards max too, so the caller gets control back even if they keep
    // coming.
    while (read < max) {
        const size_t n = net_.ReceiveUdpBatch(batch_, max - read);
        if (n == 0) break;
        read += n;
        const uint64_t nowNs = pingFromArrival_ ? wallClockNs() : 0;
        const uint32_t nowTick = clock_.now();
        for (const UdpDatagram& d : batch_) {
            if (d.port != kGamePort) continue;
            const auto it = sent_.find(d.address);
            // Not a reply to a probe of ours (or to one of an emptied list).
            if (it == sent_.end()) continue;
            Sent& s = it->second;
            // Comes before the stale test because an answer from an emptied list frees a place as
            // well.
            settle(s);
            if (s.stale) {
                if (s.pending == 0) sent_.erase(it);
                continue;
            }
            if (pingFromArrival_) {
                const uint64_t arrived = d.arrivedNs ? d.arrivedNs : nowNs;
                // If the wall clock was set back between the stamps, the trip counts as 0 instead
                // of wrapping to a huge value.
                const uint64_t rtt = arrived > s.ns ? arrived - s.ns : 0;
                // A round trip of 85 ms is 85000000 ns, which gives 42500 µs and a shown ping of
                // 42.
                reply.pingUs = int64_t(rtt / 2000);
                reply.ping = int32_t(std::min<uint64_t>(rtt / 2000000, kMaxPing));
            } else {
                // Unsigned subtraction stays right across the tick's wrap; 85 ticks give 42500 µs
                // and 42.
                const uint32_t elapsed = nowTick - s.tick;
                reply.pingUs = int64_t(elapsed) * 500;
                reply.ping = int32_t(std::min<uint32_t>(elapsed / 2, kMaxPing));
            }
            reply.address = dotted(d.address);
            if (take(reply)) ++pingsTaken_;
        }
        // Refills after each batch, so freed places are used before the next read.
        pump();
    }
    return read;
}

} // namespace bexil
