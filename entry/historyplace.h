#pragma once
// Where the servers' history lives and how a run of either front records
// it: the data folder's file ($XDG_DATA_HOME, else ~/.local/share), or
// --history-file for one run; --config-dir does not move it.
#include <QString>

namespace bexil {

class Session;
struct Options;

QString historyFilePath(const Options& options);
// The file and the test knobs, before the first list.
void setUpHistory(Session& session, const Options& options);

} // namespace bexil
