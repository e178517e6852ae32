#include "entry/historyplace.h"

#include "entry/options.h"
#include "entry/testknobs.h"
#include "session/session.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace bexil {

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
        session.historyClock = [next, step = clock->second] {
            const int64_t now = *next;
            *next += step;
            return now;
        };
    }
}

} // namespace bexil
