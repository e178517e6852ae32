#pragma once
// A server record of the master server's list, read into a TServ.
#include "serverlist/tserv.h"

#include <string_view>

namespace bexil {

// From the record's bytes ("L" ip CR host CR map CR type CR players CR max
// CR LF, without the NUL): every record gives a server, a short one with an
// unknown type and a load of nobody. Ping is -1 and PingSent 0.
TServ parseServerRecord(std::string_view record);

// The game type's name for its code character; other characters stand as
// themselves.
std::string gameTypeName(char code);

} // namespace bexil
