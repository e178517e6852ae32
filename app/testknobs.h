#pragma once
// Knobs for tests and benchmarks only, read from the environment:
// deliberately not options or settings a user would meet.
//   BEXIL_TEST_RECONNECT_MS  the reconnect tick, in place of two minutes
//   BEXIL_TEST_RCVBUF        a cap on the probe socket's queue, in bytes,
//                            so that the pacing shows on a small one
//   BEXIL_TEST_WATCH_INTERVAL_MS  --watch's interval, in place of 10 s or more
#include <cstdint>

namespace bexil {

class Scanner;

// Before the core's start-up, which opens the sockets.
void applyTestKnobs(Scanner& core);
// --watch's interval from the environment, or 0 when it sets none.
int64_t testWatchIntervalMs();

} // namespace bexil
