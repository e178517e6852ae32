/*
 * Three independent readings of the system's clocks, with no state kept between calls.
 */
#include "platform/clock.h"

#include <time.h>

namespace bexil {

uint32_t SteadyClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits: 4294967296 ms, about 49.7 days, reads as 0.
    return uint32_t(ms);
}

uint64_t wallClockNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

TimeOfDay Clock::timeOfDay() {
    const time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

} // namespace bexil
