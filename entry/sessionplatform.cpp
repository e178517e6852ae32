/*
 * Puts the settings file inside the given folder and binds the queue to Qt's loop.
 */
#include "entry/sessionplatform.h"

#include "entry/configplace.h"

#include <QDir>

namespace bexil {

SessionPlatform::SessionPlatform(QCoreApplication& app, const QString& iniFolder)
    : ini(QDir(iniFolder).filePath(kIniFileName).toStdString()) {
    bindQueueToQt(queue, &app);
}

} // namespace bexil
