#pragma once
#include "settings/columns.h"

#include <cstdint>
#include <string>

namespace bexil {

// One game server as the master server listed it.
struct TServ {
    std::string IP;
    std::string Map;
    std::string GameType;
    std::string Load;
    std::string HostName;
    int32_t Ping = -1;
    uint32_t PingSent = 0;
    // Half the round trip in µs, exact where Ping is whole ms; -1 before a reply.
    int64_t PingUs = -1;
    bool operator==(const TServ&) const = default;
};

// Bits of FilterParams: a set bit hides that game type.
constexpr uint8_t kFilterDM = 1, kFilterTDM = 2, kFilterCTF = 4, kFilterRAIL = 8, kFilterPRAC = 16,
                  kFilterDOM = 32;

enum Column { ColHost = 0, ColMap, ColType, ColLoad, ColIP, ColPing };
enum SortMark : uint8_t { MarkNone = 0, MarkAsc = 1, MarkDesc = 2 };

// True when s1 sorts after s2: the longer text first, then unsigned bytes.
bool s1biggers2(const std::string& s1, const std::string& s2);

// The players a load counts: its first character when that is a digit,
// else none (the field is one character and need not be a digit).
int loadPlayers(const std::string& load);
// The maximum as the digit after the load's '/' (0 when it is not a digit).
int loadMaxPlayers(const std::string& load);

// Colour-code mark-up: every caret with the character after it dropped.
std::string cleanstr(const std::string& s);
// Only the pairs that draw as a code, and only in texts longer than two.
std::string stripcodes(const std::string& s);

} // namespace bexil
