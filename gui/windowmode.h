#pragma once

namespace bexil {

struct Options;

// Runs the program with its window until the window has closed.
int runWindowMode(int argc, char** argv, const Options& options);

} // namespace bexil
