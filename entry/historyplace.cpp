/*
 * Finds the history database's path, hands it to a session and turns a failed reading into a
 * message and an exit code. setUpHistory() takes the path from historyFilePath() and then applies
 * the test knobs that are set.
 */
#include "entry/historyplace.h"

#include "entry/options.h"
#include "entry/testknobs.h"
#include "session/session.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>

namespace bexil {

// An empty result tells the caller to go on; a number is the exit code to leave with, its message
// already printed.
std::optional<int> historyReadFailed(history::ReadStatus status, const std::string& error,
                                     const QString& path, const std::string& address,
                                     const QString& tail) {
    switch (status) {
    case history::ReadStatus::CannotOpen:
        std::fprintf(stderr, "bexil-scanner: cannot open the history %s: %s\n",
                     path.toLocal8Bit().constData(), error.c_str());
        return kHistoryCannotOpen;
    case history::ReadStatus::NoSamples:
        std::fprintf(stderr, "bexil-scanner: no history of %s%s\n", address.c_str(),
                     tail.toLocal8Bit().constData());
        return kHistoryNoSamples;
    case history::ReadStatus::Ok:
        break;
    }
    return std::nullopt;
}

QString historyFilePath(const Options& options) {
    if (!options.historyFile.isEmpty()) return options.historyFile;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative folder is not one the standard counts.
    if (data.isEmpty() || QDir::isRelativePath(data)) data = QDir::homePath() + "/.local/share";
    return data + "/BexilScanner/history.sqlite";
}

void setUpHistory(Session& session, const Options& options) {
    session.setHistoryFile(QFile::encodeName(historyFilePath(options)).toStdString());
    if (const auto ms = testHistoryDelayMs()) session.historyDelayMs = *ms;
    if (const auto clock = testHistoryClock()) {
        // Each list recorded moves the clock on by the step.
        auto next = std::make_shared<int64_t>(clock->first);
        // The counter is shared with the lambda because it must outlive this function. Starting at
        // 100 with a step of 10, the calls give 100, 110, 120.
        session.historyClock = [next, step = clock->second] {
            const int64_t now = *next;
            *next += step;
            return now;
        };
    }
}

} // namespace bexil
