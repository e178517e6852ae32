#include "app/core/scanner.h"

#include <string_view>

namespace bexil {

namespace {

const std::string kProbe("\x00\x01\x05\x01\x48", 5);

// Missing characters of a short record: the game type shows as unknown and
// the load as nobody of nobody.
constexpr char kMissingType = '?';
constexpr char kMissingCount = '0';

// A field up to its CR; without a CR it is empty and the next field starts
// at the same place.
std::string takeField(std::string_view& s) {
    const size_t cr = s.find('\r');
    if (cr == std::string_view::npos) return {};
    std::string field(s.substr(0, cr));
    s.remove_prefix(cr + 1);
    return field;
}

std::string gameTypeName(char c) {
    switch (c) {
    case '0':
        return "DM";
    case '2':
        return "TDM";
    case '3':
        return "CTF";
    case '4':
        return "RAIL";
    case '6':
        return "PRAC";
    case '7':
        return "DOM";
    default:
        return std::string(1, c);
    }
}

} // namespace

void Scanner::AddServ(const std::string& record) {
    std::string_view s(record);
    if (!s.empty()) s.remove_prefix(1);
    TServ serv;
    serv.IP = takeField(s);
    serv.HostName = takeField(s);
    serv.Map = takeField(s);
    // The positional fields never reach into the record's closing LF.
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    auto at = [&](size_t i, char missing) { return i < s.size() ? s[i] : missing; };
    serv.GameType = gameTypeName(at(0, kMissingType));
    s.remove_prefix(std::min<size_t>(2, s.size()));
    serv.Load = {at(0, kMissingCount), '/', at(2, kMissingCount)};
    serv.Ping = -1;
    serv.PingSent = env.clock.now();
    Servs.push_back(std::move(serv));
    const TServ& added = Servs.back();
    ipIndex_[added.IP] = int(Servs.size() - 1);
    net.SendUdp(added.IP, kProbe, kGamePort);
    if (LogsOn == 1) appendServerLog(added);
}

int Scanner::ip2servEx(const std::string& ip) const {
    const auto it = ipIndex_.find(ip);
    return it == ipIndex_.end() ? -1 : it->second;
}

void Scanner::rebuildIpIndex() {
    ipIndex_.clear();
    for (size_t i = 0; i < Servs.size(); ++i)
        ipIndex_[Servs[i].IP] = int(i);
}

void Scanner::udpReply(const Message& m) {
    if (m.error() != 0 || m.event() != FdRead) return;
    std::string address, data;
    uint16_t port = 0;
    if (!net.ReceiveUdp(address, data, port)) return;
    if (port != kGamePort) return;
    const int i = ip2servEx(address);
    if (i < 0) return;
    TServ& serv = Servs[size_t(i)];
    // Only the first reply counts: a duplicate must not turn a ping into 999.
    if (serv.Ping != -1) return;
    uint32_t elapsed = env.clock.now() - serv.PingSent;
    // The reply may have waited while we handled other work; measure its
    // arrival, not our turn to read it.
    if (pingFromArrival && net.lastUdpAgeMs() <= elapsed) elapsed -= net.lastUdpAgeMs();
    serv.Ping = int32_t(std::min<uint32_t>(elapsed / 2, 999));
    serv.PingSent = 0;
    changedPings_.push_back(i);
    ++pingsTaken;
    DrawServs();
}

} // namespace bexil
