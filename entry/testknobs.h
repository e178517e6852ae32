#pragma once
// Knobs for tests and benchmarks only, read from the environment:
// deliberately not options or settings a user would meet.
//   BEXIL_TEST_RECONNECT_MS  the reconnect tick, in place of two minutes
//   BEXIL_TEST_RCVBUF        a cap on the probe socket's queue, in bytes,
//                            so that the pacing shows on a small one
//   BEXIL_TEST_WATCH_INTERVAL_MS  --watch's interval, in place of 10 s or more
//   BEXIL_TEST_DEAD_PEER_S   seconds of unacknowledged data or of silence
//                            (then one keep-alive probe a second) after
//                            which a master or chat connection counts as
//                            closed, in place of 30 s and 45 s
// Each is 0 when the environment sets none; a front applies those it has.
#include <cstdint>

namespace bexil {

uint32_t testReconnectMs();
int testReceiveBufferCap();
int64_t testWatchIntervalMs();
uint32_t testDeadPeerSeconds();

} // namespace bexil
