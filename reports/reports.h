#pragma once
// The web script a page includes to show the list, and the log of every
// server record, both in the settings' logs folder.
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/timer.h"
#include "serverlist/model.h"
#include "settings/settings.h"

#include <ctime>
#include <functional>
#include <memory>

namespace bexil {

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
    // "Zelk Bexil is off", when "Save logs" is on.
    void writeWebScriptOffline();
    void appendServerLog(const TServ& s);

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

    const ServerList& list_;
    const Settings& settings_;
    Dialogs& dialogs_;
    Clock& clock_;
    bool dirty_ = false;
    // Whether "Save logs" was on at the redraw the pending rewrite is for.
    bool logsOnAtDraw_ = false;
    uint32_t lastWrite_ = 0;
    bool written_ = false;
};

} // namespace bexil
