/*
 * Chooses the folder of the settings file from facts about the running copy; copyFacts() gathers
 * them and iniFolder() decides, without touching the system itself.
 */
#include "entry/configplace.h"

#include "platform/qt/qtuserstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace bexil {

const char* appId() {
    return BEXIL_APP_ID;
}

QString iniFolder(const CopyFacts& facts) {
    if (!facts.option.isEmpty()) return facts.option;
    if (facts.installed || !facts.writable) return facts.userFolder;
    return facts.programDir;
}

bool isInstalledCopy(const QString& programDir) {
    const QString entry =
        QStringLiteral("../share/applications/%1.desktop").arg(QLatin1String(appId()));
    return QFileInfo(QDir(programDir).filePath(entry)).isFile();
}

QString programFolder() {
    // Qt knows this folder only once an application object exists; before that, the link to the
    // running executable is resolved.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.canonicalFilePath()).absolutePath();
}

CopyFacts copyFacts(const QString& option) {
    const QString dir = programFolder();
    return {option, dir, QtUserStore::folder(), isInstalledCopy(dir), QFileInfo(dir).isWritable()};
}

} // namespace bexil
