#pragma once
// The ping probes: one small datagram to each listed server's game port, and
// the replies that come back to the probe socket.
#include "net/nettcp.h"
#include "platform/clock.h"

#include <optional>
#include <string>

namespace bexil {

class Prober {
  public:
    Prober(NetTcp& net, Clock& clock) : net_(net), clock_(clock) {}

    void sendProbe(const std::string& ip);
    // The address of a reply from a game port, or nothing (an error notice,
    // another port, nothing to read).
    std::optional<std::string> takeReply(const Message& m);
    // The ping of the reply just taken, for a probe sent at sentTick: half
    // the round trip, at most 999.
    int32_t takePing(uint32_t sentTick);

    // Ping from the reply's arrival stamp rather than from when we got to it.
    bool pingFromArrival = true;
    uint64_t pingsTaken = 0;

  private:
    NetTcp& net_;
    Clock& clock_;
};

} // namespace bexil
