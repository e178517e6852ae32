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
    // The report of a failure that must not end the running handler: shown
    // from the event loop once the handler has returned (a box opened inside
    // the chat host's poll would stop the poll for every connection).
    void reportLater(const std::string& text) const;

  private:
    Dialogs& dialogs_;
    MessageQueue& queue_;
};

} // namespace bexil
