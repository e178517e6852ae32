#pragma once
#include "platform/queue.h"

class QObject;

namespace bexil {

// Lets the Qt event loop drain the queue: a post schedules one queued drain
// (at most one pending), and a nested pass pumps Qt's own events.
// The context object must outlive the queue's use.
void bindQueueToQt(MessageQueue& queue, QObject* context);

} // namespace bexil
