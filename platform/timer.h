#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace bexil {

// A periodic timer of the event loop. Enabling a running timer keeps its period.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void setInterval(uint32_t ms) = 0;
    virtual uint32_t interval() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual bool enabled() const = 0;
    std::function<void()> onTimer;
};

class TimerFactory {
  public:
    virtual ~TimerFactory() = default;
    virtual std::unique_ptr<Timer> createTimer() = 0;
};

// Test timer: fires only when told to.
class ManualTimer : public Timer {
  public:
    void setInterval(uint32_t ms) override { interval_ = ms; }
    uint32_t interval() const override { return interval_; }
    void setEnabled(bool on) override {
        if (on && !enabled_) ++starts;
        enabled_ = on;
    }
    bool enabled() const override { return enabled_; }
    // Fires the handler when enabled; returns whether it fired.
    bool fire() {
        if (!enabled_ || !onTimer) return false;
        onTimer();
        return true;
    }
    int starts = 0;

  private:
    uint32_t interval_ = 0;
    bool enabled_ = false;
};

class ManualTimerFactory : public TimerFactory {
  public:
    std::unique_ptr<Timer> createTimer() override {
        auto t = std::make_unique<ManualTimer>();
        created.push_back(t.get());
        return t;
    }
    std::vector<ManualTimer*> created;
};

} // namespace bexil
