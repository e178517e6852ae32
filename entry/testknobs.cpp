#include "entry/testknobs.h"

#include <QtGlobal>

#include <algorithm>

namespace bexil {

uint32_t testReconnectMs() {
    return uint32_t(std::max(0, qEnvironmentVariableIntValue("BEXIL_TEST_RECONNECT_MS")));
}

int testReceiveBufferCap() {
    return std::max(0, qEnvironmentVariableIntValue("BEXIL_TEST_RCVBUF"));
}

int64_t testWatchIntervalMs() {
    return std::max(0, qEnvironmentVariableIntValue("BEXIL_TEST_WATCH_INTERVAL_MS"));
}

uint32_t testDeadPeerSeconds() {
    return uint32_t(std::max(0, qEnvironmentVariableIntValue("BEXIL_TEST_DEAD_PEER_S")));
}

} // namespace bexil
