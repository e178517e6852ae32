#pragma once
// The ping probes: one small datagram to each listed server's game port, and
// the replies that come back to the probe socket.
//
// A reply waits in the socket's queue until we read it, and the queue holds
// only so many (each is charged about 830 bytes however small it is). So no
// more probes are out at once than replies fit in the queue obtained; the
// others wait their turn, and a probe unanswered after kAnswerTimeoutMs
// gives its place up so that silent servers cannot hold the rest back.
#include "net/links.h"
#include "platform/clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace bexil {

// One reply from a game port to a probe of ours, with its round trip.
struct ProbeReply {
    std::string address;
    // Half the round trip: whole ms as shown (at most 999), and exact in µs.
    int32_t ping = 0;
    int64_t pingUs = 0;
};

class Prober {
  public:
    // What one queued reply is charged, rounded up from the ~830 bytes a
    // small datagram costs, so that replies with some content fit as well.
    static constexpr int kReplyCharge = 1024;
    static constexpr uint32_t kAnswerTimeoutMs = 1000;

    Prober(ProbeLink& net, Clock& clock) : net_(net), clock_(clock) {}

    // The probe socket was (re)opened: the window follows the queue obtained.
    void socketsOpened();
    // Probes `ip` now when there is room, else as soon as there is.
    void sendProbe(const std::string& ip);
    // The list was emptied: waiting probes are dropped and replies to the
    // probes already out give no ping any more.
    void forget();
    // Frees the places of overdue probes and sends what then fits.
    void tick();
    // Reads what the probe socket holds, a batch at a time (at most `max`
    // datagrams), and hands each reply from a game port to a probe of ours
    // to `take`, which tells whether it gave a ping; the count of datagrams
    // read. Room freed is used at once.
    size_t takeReplies(const std::function<bool(const ProbeReply&)>& take, size_t max = 4096);

    // Ping from the kernel's stamps (sent, arrived) rather than from the
    // clock's ticks when we get to the reply.
    bool pingFromArrival() const { return pingFromArrival_; }
    void setPingFromArrival(bool on) { pingFromArrival_ = on; }
    // The tick at which the last probe to `ip` of the current list went out,
    // or nothing while it waits for a place (or was never sent).
    std::optional<uint32_t> sentTick(const std::string& ip) const;
    // Replies that gave a ping.
    uint64_t pingsTaken() const { return pingsTaken_; }

    // Probes out at once at most, and now; probes waiting for a place.
    size_t window() const { return window_; }
    size_t outstanding() const { return outstanding_; }
    size_t waiting() const { return waiting_.size() - waitingHead_; }
    uint64_t probesSent() const { return probesSent_; }
    // CLOCK_REALTIME ns at which the last probe left; 0 before any.
    uint64_t lastSentNs() const { return lastSentNs_; }
    // The text "receive buffer: asked N, got M" when the queue obtained is
    // smaller than asked, else empty.
    std::string bufferShortfall() const;

  private:
    struct Sent {
        uint32_t tick = 0;
        uint64_t ns = 0;
        // Probes to this address out and neither answered nor overdue.
        uint32_t pending = 0;
        // Sent before the list was emptied: its reply gives no ping.
        bool stale = false;
    };
    struct Due {
        uint32_t at;
        uint32_t address;
    };
    void send(const std::string& ip);
    void pump();
    void settle(Sent& s);
    void expire();

    ProbeLink& net_;
    Clock& clock_;
    bool pingFromArrival_ = true;
    uint64_t pingsTaken_ = 0;
    size_t window_ = 64;
    size_t outstanding_ = 0;
    uint64_t probesSent_ = 0, lastSentNs_ = 0;
    std::vector<std::string> waiting_;
    size_t waitingHead_ = 0;
    std::unordered_map<uint32_t, Sent> sent_;
    std::deque<Due> due_;
    std::vector<UdpDatagram> batch_;
};

} // namespace bexil
