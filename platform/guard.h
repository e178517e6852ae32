#pragma once
#include "platform/dialogs.h"
#include "platform/queue.h"

#include <functional>

namespace bexil {

// Runs an event handler: a run-time failure ends it and goes to the error
// report, and the program goes on. Every subsystem that handles an event
// (a timer, a record) runs it through the one guard of the program.
class Guard {
  public:
    Guard(Dialogs& dialogs, MessageQueue& queue) : dialogs_(dialogs), queue_(queue) {}
    void operator()(const std::function<void()>& handler) const;

  private:
    Dialogs& dialogs_;
    MessageQueue& queue_;
};

} // namespace bexil
