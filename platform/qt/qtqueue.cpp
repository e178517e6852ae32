/*
 * Connects a message queue's hooks to the Qt event loop.
 */
#include "platform/qt/qtqueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

namespace bexil {

void bindQueueToQt(MessageQueue& queue, QObject* context) {
    auto pending = std::make_shared<bool>(false);
    QPointer<QObject> guard(context);
    queue.wake = [&queue, pending, guard] {
        if (*pending || !guard) return;
        *pending = true;
        QMetaObject::invokeMethod(
            guard.data(),
            [&queue, pending] {
                *pending = false;
                // The flag is already down here, so a post made during the drain schedules another
                // one instead of being lost.
                queue.drain();
            },
            Qt::QueuedConnection);
    };
    queue.pumpPlatform = [] { QCoreApplication::processEvents(); };
}

} // namespace bexil
