#include "master/probes.h"

#include <algorithm>

namespace bexil {

namespace {
const std::string kProbe("\x00\x01\x05\x01\x48", 5);
constexpr uint32_t kMaxPing = 999;
} // namespace

void Prober::sendProbe(const std::string& ip) {
    net_.SendUdp(ip, kProbe, kGamePort);
}

std::optional<std::string> Prober::takeReply(const Message& m) {
    if (m.error() != 0 || m.event() != FdRead) return std::nullopt;
    std::string address, data;
    uint16_t port = 0;
    if (!net_.ReceiveUdp(address, data, port)) return std::nullopt;
    if (port != kGamePort) return std::nullopt;
    return address;
}

int32_t Prober::takePing(uint32_t sentTick) {
    uint32_t elapsed = clock_.now() - sentTick;
    // The reply may have waited while we handled other work; measure its
    // arrival, not our turn to read it.
    if (pingFromArrival && net_.lastUdpAgeMs() <= elapsed) elapsed -= net_.lastUdpAgeMs();
    ++pingsTaken;
    return int32_t(std::min<uint32_t>(elapsed / 2, kMaxPing));
}

} // namespace bexil
