#pragma once
// Knobs for tests and benchmarks only, read from the environment:
// deliberately not options or settings a user would meet.
//   BEXIL_TEST_RECONNECT_MS  the reconnect tick, in place of two minutes
//   BEXIL_TEST_RCVBUF        a cap on the probe socket's queue, in bytes,
//                            so that the pacing shows on a small one
//   BEXIL_TEST_WATCH_INTERVAL_MS  --watch's interval, in place of 10 s or more
//   BEXIL_TEST_HISTORY_DELAY_MS   the wait from a list's end to its recording,
//                            in place of 2 s (0 allowed)
//   BEXIL_TEST_HISTORY_CLOCK      START:STEP, the history's clock in Unix
//                            seconds: START at the first list recorded, STEP
//                            later at each next one (a week in minutes)
//   BEXIL_TEST_DEAD_PEER_S   seconds of unacknowledged data or of silence
//                            (then one keep-alive probe a second) after
//                            which a master or chat connection counts as
//                            closed, in place of 30 s and 45 s
// Each is 0 (or none) when the environment sets none; a front applies those it has.
#include <cstdint>
#include <optional>
#include <utility>

namespace bexil {

uint32_t testReconnectMs();
int testReceiveBufferCap();
int64_t testWatchIntervalMs();
std::optional<uint32_t> testHistoryDelayMs();
std::optional<std::pair<int64_t, int64_t>> testHistoryClock();
uint32_t testDeadPeerSeconds();

} // namespace bexil
