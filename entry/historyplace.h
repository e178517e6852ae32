#pragma once
// Where the servers' history lives and how a run of either front records
// it: the data folder's file ($XDG_DATA_HOME, else ~/.local/share), or
// --history-file for one run; --config-dir does not move it.
#include "history/read.h"

#include <QString>

#include <optional>
#include <string>

namespace bexil {

class Session;
struct Options;

QString historyFilePath(const Options& options);
// The exit codes of a question to the history that has no answer.
constexpr int kHistoryNoSamples = 1, kHistoryCannotOpen = 2;
// A reading that failed: its one line on standard error and the exit code;
// nothing when it succeeded. `tail` follows "no history of ADDRESS".
std::optional<int> historyReadFailed(history::ReadStatus status, const std::string& error,
                                     const QString& path, const std::string& address,
                                     const QString& tail = {});
// The file and the test knobs, before the first list.
void setUpHistory(Session& session, const Options& options);

} // namespace bexil
