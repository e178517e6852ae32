#pragma once
// The web script a page includes to show the list, and the log of every
// server record, both in the settings' logs folder.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/filewriter.h"
#include "platform/guard.h"
#include "platform/timer.h"
#include "serverlist/model.h"
#include "settings/settings.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bexil {

// The logs folder as file names are put after it: on Linux a folder that
// does not end in '/' gets one (a final '\\' becomes '/').
std::string logsFolder(const std::string& dir);

class Reports {
  public:
    Reports(const ServerList& list, const Settings& settings, Dialogs& dialogs, Clock& clock,
            TimerFactory& timers, const Guard& guard);

    // The list was redrawn: the web script is to be rewritten.
    void listDrawn();
    // The idle moment after a burst: writes a pending web script, or waits
    // for the gap to pass.
    void flush();
    void writeWebScriptNow();
    // The close: the last state of the web script is written, and waited
    // for when a worker writes it; a failure is thrown.
    void finishWrites();
    // "Zelk Bexil is off", when "Save logs" is on.
    void writeWebScriptOffline();
    void appendServerLog(const TServ& s);

    // One event's records: while a batch is open the log lines wait in
    // memory, and each batch's end writes what waits in one piece.
    class LogBatch {
      public:
        explicit LogBatch(Reports& reports) : reports_(reports) { ++reports_.logBatches_; }
        ~LogBatch();
        LogBatch(const LogBatch&) = delete;
        LogBatch& operator=(const LogBatch&) = delete;

      private:
        Reports& reports_;
    };
    void flushServerLog();

    // From now on the web script is written by a worker thread with its own
    // copy, so the disk never holds up the drawing; its failure is raised
    // at the next flush.
    void writeInBackground();

    // During a burst of events the web script is rewritten at most this
    // often (0: at every idle); the last state is always written.
    uint32_t webScriptMinGapMs = 0;
    // Whether "Save logs" is ticked: the reports follow the box as it stands,
    // which a reconnect's fresh read of the setting does not move. Until the
    // Setup dialog exists there is no box, and the setting stands for it.
    std::function<bool()> saveLogsTicked;
    bool logsOn() const { return saveLogsTicked ? saveLogsTicked() : settings_.LogsOn == 1; }
    // Time stamp of the server log; empty means the system's local time.
    std::function<std::tm()> localTime;
    std::unique_ptr<Timer> WebTimer;

  private:
    void writeWebScriptRows();
    void writeWebScriptEmpty();
    void writeWebScript(FilePieces content);
    void raiseWorkerFailure();
    // The row lines of the shown list, kept from one write to the next.
    void prepareRows();
    void writeLogLines(const std::string& path, std::string bytes, std::vector<size_t> lines);

    const ServerList& list_;
    const Settings& settings_;
    Dialogs& dialogs_;
    Clock& clock_;
    const Guard& guard_;
    bool dirty_ = false;
    // Whether "Save logs" was on at the redraw the pending rewrite is for.
    bool logsOnAtDraw_ = false;
    uint32_t lastWrite_ = 0;
    bool written_ = false;

    // The script's row lines for the first rowsPrepared_ rows of the shown
    // list as the model built it in filter round rowsEpoch_: new rows only
    // add their lines, pings change none. Full pieces are shared with the
    // writer as they are; the last lines wait in an open piece.
    FilePieces rowPieces_;
    std::string openPiece_;
    size_t rowsPrepared_ = 0;
    uint64_t rowsEpoch_ = 0;
    bool rowsValid_ = false;
    int64_t rowsPlayers_ = 0;

    int logBatches_ = 0;
    std::string pendingLog_, pendingLogPath_;
    std::vector<size_t> pendingLines_; // the length of each waiting line

    std::unique_ptr<FileWorker> worker_;
};

} // namespace bexil
