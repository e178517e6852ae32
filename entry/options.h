#pragma once
#include "finder/finder.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace bexil {

// The command line of both modes, read before any application object exists
// so that help, the version and every mistake need no display.
struct Options {
    QString configDir;  // empty: the folder of the executable
    std::string master; // empty: the built-in master host
    bool help = false;
    bool version = false;
    bool stats = false; // print run timings to standard error at exit
    // The list without a window, and what only it understands.
    bool list = false;
    int waitMs = 3000;
    bool waitGiven = false;
    bool json = false;
    int sortColumn = -1; // -1: the master's order
    bool sortDescending = false;
    QString sinceFile; // an earlier --json output to mark the changes against
    int probes = 0;    // rounds of repeated probes for the link's quality; 0: none
    // The rows the window's search and quick filters would leave; only these
    // apply, never the ones the window keeps in the user's settings.
    QString search; // empty: no search
    QuickFilters filters;
    // Without a window until a watched server has a free slot.
    std::vector<std::string> watch;
    bool untilFree = false;
    // The servers' history: its file for this run (empty: the data folder's),
    // and the two questions a script asks of it.
    QString historyFile;
    enum HistoryQuery { NoQuery, Samples, BusyHours };
    HistoryQuery historyQuery = NoQuery;
    std::string historyAddress;
    double historyHours = 48;
    // --plot FILE ADDRESS: the history dialog's picture, PNG or SVG by the ending.
    QString plotFile;
    std::string plotAddress;
    QString error; // set when the command line cannot be used
};

// Reads the arguments after the program name: --config-dir DIR, --master HOST,
// --list with --wait SECONDS, --json, --sort COLUMN[,desc], --since FILE,
// --probes N, --search TEXT, --hide-empty, --hide-full, --max-ping MS and
// --favourites, --watch ADDRESS (again for more) with --until-free, --wait and
// --json, --history ADDRESS with --hours H and --json, --busy-hours ADDRESS
// with --json, --plot FILE ADDRESS, --history-file FILE, --stats,
// --help and --version, a value also as --name=value. Qt's own options
// (-platform NAME, -style NAME, ...) are let through for Qt.
Options parseOptions(const QStringList& args);
// The arguments after the program name, as the system gave them.
QStringList commandLine(int argc, char** argv);

// The usage, naming both settings files as this run resolves them.
QString usageText(const QString& program, const QString& iniFile, const QString& userStoreLocation);
// "Bexil Scanner 1.3": the program's name and the version it was built as.
QString versionText();
// The one line a command-line mistake prints, the same in both modes.
QString errorLine(const QString& error);

} // namespace bexil
