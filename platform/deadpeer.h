#pragma once
// A peer that goes silent without a word (a router drops the link, a laptop
// sleeps) sends no FIN and no RST; left alone, the system retransmits for
// about fifteen minutes before it gives up. These limits have it give up
// much sooner, and only on unacknowledged data or on silence that keep-alive
// probes go unanswered through: a slow but moving stream is never cut.
#include <cstdint>

namespace bexil {

struct DeadPeerLimits {
    // Data sent and not acknowledged for this long ends the connection.
    uint32_t unackedMs = 30000;
    // After this much silence a keep-alive probe goes out, then one each
    // interval; unanswered, the connection ends at the first probe past
    // unackedMs (or after `probes` of them where that limit is unknown).
    uint32_t idleS = 45;
    uint32_t intervalS = 5;
    uint32_t probes = 3;
};

// Sets keep-alive and the user timeout on a TCP socket; false when the system
// refused one of them.
bool applyDeadPeerLimits(int fd, const DeadPeerLimits& limits);

// Limits scaled down for a test: unacknowledged data for `seconds`, silence
// probed after `seconds` and every second after that.
DeadPeerLimits shortDeadPeerLimits(uint32_t seconds);

} // namespace bexil
