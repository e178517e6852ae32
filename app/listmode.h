#pragma once
#include "serverlist/tserv.h"

#include <functional>
#include <string_view>
#include <cstdint>
#include <vector>

namespace bexil {

struct Options;
class LinkRounds;

// Runs the core with no window: connect, list, probe, print, exit; or, with
// --watch, list again and again until a watched server has a free slot.
int runListMode(int argc, char** argv, const Options& options);
// The printed order by ping: answered servers first in either direction,
// since a script asking for the nearest servers wants answers; equal pings
// keep their order.
void orderByPing(std::vector<TServ>& rows, bool descending);
// The rows as --json prints them: the text of one indented JSON document of
// the whole array, written a row at a time so that a long list never exists
// twice over, as JSON values and as text.
void streamJson(const std::function<void(std::string_view)>& write, const std::vector<TServ>& rows,
                const LinkRounds* rounds);
// How often --watch asks for the list: the automatic-refresh rate in
// seconds, at least 10 s (a rate of 0, refresh off, too).
int64_t watchIntervalMs(uint16_t refreshRate);

} // namespace bexil
