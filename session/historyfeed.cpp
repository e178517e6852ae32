// The session's side of the history: each complete list handed to the
// writer thread once, as a copy of the rows it needs, and the replies that
// come after. Nothing here waits for the database.
#include "session/session.h"

#include "finder/finder.h"

#include <ctime>

namespace bexil {

namespace {

history::Limits limitsOf(const Settings& s) {
    return {s.HistoryDays, int64_t(s.HistoryMiB) << 20};
}

} // namespace

void Session::historySettingsChanged() {
    if (!historyOn()) {
        historyDue_.reset();
        historyListTime_.reset();
        // What was handed over is still written; then the file is closed.
        history_.reset();
        return;
    }
    if (history_) history_->setLimits(limitsOf(settings_));
}

void Session::historyTick() {
    if (historyDue_ && reached(env_.clock.now(), *historyDue_)) recordHistoryNow();
    if (!history_) return;
    for (history::Notice& n : history_->takeNotices()) {
        switch (n.kind) {
        case history::Notice::Trace:
            DebugOut(n.text);
            break;
        case history::Notice::Message:
            env_.dialogs.messageBox(n.text, kAppTitle);
            break;
        case history::Notice::Failure:
            env_.dialogs.reportError(n.text);
            break;
        }
    }
}

void Session::recordHistoryNow() {
    historyDue_.reset();
    if (!historyOn()) return;
    if (!history_) history_ = std::make_unique<history::Writer>(historyPath_, limitsOf(settings_));
    const int64_t now = historyClock ? historyClock() : int64_t(std::time(nullptr));
    history::PackedList rows;
    size_t bytes = 0;
    for (const TServ& s : list_.Servs)
        bytes += s.IP.size() + s.HostName.size() + s.Map.size() + s.GameType.size() + 28;
    rows.reserve(bytes);
    for (const TServ& s : list_.Servs)
        rows.add(s.IP, s.HostName, s.Map, s.GameType, loadPlayers(s.Load), loadMaxPlayers(s.Load),
                 s.Ping >= 0 ? s.Ping : -1);
    history_->record(std::move(rows), now);
    historyListTime_ = now;
}

void Session::historyReply(const std::string& address, int ping) {
    if (history_ && historyListTime_ && ping >= 0)
        history_->updatePing(address, *historyListTime_, ping);
}

void Session::finishHistory() {
    if (historyDue_) recordHistoryNow();
    if (!history_) return;
    history_->wait();
    historyTick();
}

} // namespace bexil
