#include "platform/queue.h"

namespace bexil {

void MessageQueue::post(const Message& m) {
    q_.push_back(m);
    if (wake) wake();
}

void MessageQueue::postFromLoop(const Message& m) {
    if (depth_ > 0 || !q_.empty()) {
        post(m);
        return;
    }
    q_.push_back(m);
    drain();
}

bool MessageQueue::dispatchOne() {
    if (q_.empty()) return false;
    const Message m = q_.front();
    q_.pop_front();
    bool handled = false;
    ++depth_;
    for (const Watch& w : watches_)
        if (w.before) w.before(m);
    if (hook_) hook_(m, handled);
    for (const Watch& w : watches_)
        if (w.after) w.after(m);
    --depth_;
    return true;
}

void MessageQueue::later(std::function<void()> f) {
    later_.push_back(std::move(f));
    if (wake) wake();
}

void MessageQueue::drain() {
    while (dispatchOne()) {
    }
    // One at a time: each may open a box whose own loop drains again.
    while (!later_.empty()) {
        auto f = std::move(later_.front());
        later_.pop_front();
        f();
    }
    // Also inside a modal box's own loop: the window must show what arrived
    // while the box is open.
    if (onIdle && !inIdle_) {
        // Counts as dispatching, so work done here does not ask for another idle.
        inIdle_ = true;
        ++depth_;
        onIdle();
        --depth_;
        inIdle_ = false;
    }
}

void MessageQueue::processMessages() {
    do {
        if (pumpPlatform) pumpPlatform();
        while (dispatchOne()) {
        }
    } while (!q_.empty());
}

} // namespace bexil
