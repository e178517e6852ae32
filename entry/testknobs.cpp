/*
 * Each call reads the environment afresh. For the plain numbers, unset, unreadable and negative
 * values all come out as 0; the history knobs return an optional, which tells a real 0 from no
 * setting.
 */
#include "entry/testknobs.h"

#include <QStringList>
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

std::optional<uint32_t> testHistoryDelayMs() {
    bool ok = false;
    // ok is false for an unset variable as well as for text that is no number.
    const int ms = qEnvironmentVariableIntValue("BEXIL_TEST_HISTORY_DELAY_MS", &ok);
    if (!ok || ms < 0) return std::nullopt;
    return uint32_t(ms);
}

std::optional<std::pair<int64_t, int64_t>> testHistoryClock() {
    const QStringList parts = qEnvironmentVariable("BEXIL_TEST_HISTORY_CLOCK").split(':');
    // 100:5 gives the pair 100 and 5; 100 alone or 1:2:3 gives nothing.
    if (parts.size() != 2) return std::nullopt;
    bool okStart = false, okStep = false;
    const qint64 start = parts[0].toLongLong(&okStart), step = parts[1].toLongLong(&okStep);
    if (!okStart || !okStep) return std::nullopt;
    return std::pair<int64_t, int64_t>(start, step);
}

uint32_t testDeadPeerSeconds() {
    return uint32_t(std::max(0, qEnvironmentVariableIntValue("BEXIL_TEST_DEAD_PEER_S")));
}

} // namespace bexil
