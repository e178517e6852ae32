#pragma once
// One server's history as the window's dialog and --plot draw it: every
// sample kept, their busy hours and the moment of the reading, which ends
// the chart's 48 hours.

#include "history/read.h"

#include <cstdint>
#include <string>

namespace bexil::history {

struct Picture {
    ReadStatus status = ReadStatus::NoSamples;
    std::string error; // why, when CannotOpen
    ServerHistory server;
    BusyHours busy;
    int64_t now = 0;        // Unix seconds
    std::string listedName; // the list's host name, for a server the history has not named
};

// Reads the address's samples up to `now` from the file, as readServer does.
Picture readPicture(const std::string& dbPath, const std::string& address, int64_t now);

} // namespace bexil::history
