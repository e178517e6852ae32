#pragma once
#include "serverlist/tserv.h"

#include <vector>

namespace bexil {

struct Options;

// Runs the core with no window: connect, list, probe, print, exit.
int runListMode(int argc, char** argv, const Options& options);
// The printed order by ping: answered servers first in either direction,
// since a script asking for the nearest servers wants answers; equal pings
// keep their order.
void orderByPing(std::vector<TServ>& rows, bool descending);

} // namespace bexil
