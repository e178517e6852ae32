#include "platform/qt/qttimer.h"

namespace bexil {

QtTimer::QtTimer() {
    // Coarse timers may fire up to 5 % late; the 100 ms tick should not drift.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (onTimer) onTimer();
    });
}

void QtTimer::setInterval(uint32_t ms) {
    timer_.setInterval(int(ms));
}

uint32_t QtTimer::interval() const {
    return uint32_t(timer_.interval());
}

void QtTimer::setEnabled(bool on) {
    // Starting an active QTimer restarts its period; a running timer must keep it.
    if (on && !timer_.isActive()) timer_.start();
    if (!on) timer_.stop();
}

bool QtTimer::enabled() const {
    return timer_.isActive();
}

} // namespace bexil
