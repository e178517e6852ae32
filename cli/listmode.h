#pragma once
#include "cli/output.h"

#include <cstdint>

namespace bexil {

struct Options;

// Runs the list session with no window: connect, list, probe, print, exit;
// or, with --watch, list again and again until a watched server has a free
// slot.
int runListMode(int argc, char** argv, const Options& options);
// How often --watch asks for the list: the automatic-refresh rate in
// seconds, at least 10 s (a rate of 0, refresh off, too).
int64_t watchIntervalMs(uint16_t refreshRate);

} // namespace bexil
