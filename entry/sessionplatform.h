#pragma once
// The platform objects on Qt that a list session runs on, the same for both
// fronts: the clock, the queue bound to Qt's event loop, the socket watcher,
// the timers and the two settings stores.
#include "platform/clock.h"
#include "platform/inifile.h"
#include "platform/qt/qtqueue.h"
#include "platform/qt/qttimer.h"
#include "platform/qt/qtuserstore.h"
#include "platform/qt/qtwatcher.h"
#include "session/session.h"

#include <QCoreApplication>
#include <QString>

namespace bexil {

struct SessionPlatform {
    // `iniFolder`: where bs_conf.ini lives for this run.
    SessionPlatform(QCoreApplication& app, const QString& iniFolder);
    SessionEnv env(Dialogs& dialogs) { return {clock, queue, watcher, timers, ini, user, dialogs}; }

    SteadyClock clock;
    MessageQueue queue;
    QtSocketWatcher watcher;
    QtTimerFactory timers;
    IniFile ini;
    QtUserStore user;
};

} // namespace bexil
