/*
 * Overrides a timer interval, a receive cap and a watch interval from environment variables; only
 * positive numbers take effect.
 */
#include "app/testknobs.h"

#include "app/core/scanner.h"

#include <QtGlobal>

#include <algorithm>

namespace bexil {

void applyTestKnobs(Scanner& core) {
    if (const int ms = qEnvironmentVariableIntValue("BEXIL_TEST_RECONNECT_MS"); ms > 0)
        core.Timer2->setInterval(uint32_t(ms));
    if (const int bytes = qEnvironmentVariableIntValue("BEXIL_TEST_RCVBUF"); bytes > 0)
        core.net().udpReceiveCap = bytes;
}

int64_t testWatchIntervalMs() {
    // Unset or non-numeric text reads as 0, and negatives become 0.
    return std::max(0, qEnvironmentVariableIntValue("BEXIL_TEST_WATCH_INTERVAL_MS"));
}

} // namespace bexil
