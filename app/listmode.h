#pragma once

namespace bexil {

struct Options;

// Runs the core with no window: connect, list, probe, print, exit.
int runListMode(int argc, char** argv, const Options& options);

} // namespace bexil
