#include "master/records.h"

#include <algorithm>

namespace bexil {

namespace {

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

} // namespace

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

TServ parseServerRecord(std::string_view s) {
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
    return serv;
}

} // namespace bexil
