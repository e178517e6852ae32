/*
 * Starts programs that run on independently of this one and looks programs up on the PATH,
 * converting byte strings to Qt's and back with the file name encoding. startDetached also records
 * the process id and the error text, which stay until the next start.
 */
#include "platform/qt/qtprocess.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace bexil {

namespace {

// decodeName is what QProcess undoes, so the bytes reach the program as given.
QString local(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

} // namespace

bool QtProcessStarter::startDetached(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& workingFolder) {
    QStringList arguments;
    arguments.reserve(qsizetype(args.size()));
    for (const std::string& a : args)
        arguments << local(a);
    QProcess process;
    process.setProgram(local(program));
    process.setArguments(arguments);
    process.setWorkingDirectory(local(workingFolder));
    qint64 pid = 0;
    const bool started = process.startDetached(&pid);
    // Both are written on success and failure alike, so no id or error from an earlier start
    // lingers.
    lastPid_ = started ? pid : 0;
    startError_ = started ? std::string() : process.errorString().toStdString();
    return started;
}

std::optional<std::string> QtProcessStarter::findOnPath(const std::string& name) {
    const QString found = QStandardPaths::findExecutable(local(name));
    if (found.isEmpty()) return std::nullopt;
    return QFile::encodeName(found).toStdString();
}

} // namespace bexil
