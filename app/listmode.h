#pragma once

namespace bexil {

// True when the command line asks for the list without a window.
bool wantsListMode(int argc, char** argv);
// Runs the core with no window: connect, list, probe, print, exit.
int runListMode(int argc, char** argv);

} // namespace bexil
