#pragma once
#include <cstdint>

namespace bexil {

// The local wall-clock time of day, 24-hour, for the time stamps users read.
struct TimeOfDay {
    int hour = 0, minute = 0, second = 0;
};

// The 32-bit millisecond tick counter. It wraps; deadlines are compared
// unsigned as now >= deadline, exactly like the counter they came from.
// Beside it, the local time of day.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual uint32_t now() = 0;
    virtual TimeOfDay timeOfDay();
};

// CLOCK_REALTIME in ns: the clock of the kernel's datagram stamps, so that a
// send and an arrival can be set against each other.
uint64_t wallClockNs();

inline bool reached(uint32_t now, uint32_t deadline) {
    return now >= deadline;
}

// Milliseconds since boot from the monotonic clock, truncated to 32 bits.
class SteadyClock : public Clock {
  public:
    uint32_t now() override;
};

// Set by hand in tests, also near the wrap.
class ManualClock : public Clock {
  public:
    explicit ManualClock(uint32_t start = 0) : t_(start) {}
    uint32_t now() override { return t_; }
    void set(uint32_t t) { t_ = t; }
    void advance(uint32_t ms) { t_ += ms; }
    TimeOfDay timeOfDay() override { return time; }
    TimeOfDay time{14, 5, 9};

  private:
    uint32_t t_;
};

} // namespace bexil
