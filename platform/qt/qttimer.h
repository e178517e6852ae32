/*
 * Repeating timers driven by the Qt event loop, with a factory for them; a new timer stays off
 * until setEnabled(true) starts it.
 */
#pragma once
#include "platform/timer.h"

#include <QTimer>

namespace bexil {

class QtTimer : public Timer {
  public:
    QtTimer();
    void setInterval(uint32_t ms) override;
    uint32_t interval() const override;
    void setEnabled(bool on) override;
    bool enabled() const override;

  private:
    QTimer timer_;
};

class QtTimerFactory : public TimerFactory {
  public:
    std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(); }
};

} // namespace bexil
