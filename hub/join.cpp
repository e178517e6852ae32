// Joining the selected server: the launcher does the checks and the start;
// what the user is told, and the running-game notice, are the hub's.
#include "hub/scanner.h"

namespace bexil {

namespace {
constexpr uint32_t kNoticeMs = 5000;
constexpr const char* kGameRunningText = "Zelk is already running";
constexpr const char* kInvalidAddressText = "Invalid server address";
constexpr const char* kSetGameText = "Set the game in Setup (Fight page)";
constexpr const char* kStartFailedText = "Could not start the game: ";
constexpr const char* kNeedsWineText =
    "The game is a Windows program, and wine is needed to start it. Install wine and join again.";
} // namespace

void Scanner::statusNotice(const std::string& text) {
    chrome.StatusIPShowAt = env.clock.now() + kNoticeMs;
    env.window.setIPMemoVisible(false);
    chrome.statusPanel[0] = text;
    env.window.setStatusPanel(0, text);
}

void Scanner::connectToServer(bool spectator) {
    JoinRequest r;
    r.spectator = spectator;
    r.SelectedServ = list_.SelectedServ;
    r.filteredCount = size_t(list_.shownCount());
    r.ipOfRow = [this](size_t row) { return list_.shownServ(int(row)).IP; };
    join(r);
}

void Scanner::joinAddress(const std::string& ip, bool spectator) {
    // A list of one row, selected: the launcher checks the address as it checks a row's.
    JoinRequest r;
    r.spectator = spectator;
    r.SelectedServ = 0;
    r.filteredCount = 1;
    r.ipOfRow = [ip](size_t) { return ip; };
    join(r);
}

void Scanner::join(JoinRequest& r) {
    r.GamePath = settings_.GamePath;
    r.GameCmdLine = settings_.GameCmdLine;
    r.AllowInvite = settings_.AllowInvite;
    // Whether or not the master server has answered yet.
    r.sendToMaster = [this](const std::string& command) { net_.SendTcp(command); };
    const JoinResult result = launcher_.connectToServer(r);
    switch (result.outcome) {
    case JoinOutcome::IoError:
        // The join stops here, the notice included.
        env.dialogs.reportError("I/O error " + std::to_string(result.errorNumber));
        return;
    case JoinOutcome::InvalidAddress:
        statusNotice(kInvalidAddressText);
        break;
    case JoinOutcome::NeedsWine:
        env.dialogs.messageBox(kNeedsWineText, kAppTitle);
        break;
    case JoinOutcome::GameNotSet:
        statusNotice(kSetGameText);
        env.window.openSetupAtGamePath();
        break;
    case JoinOutcome::StartFailed:
        statusNotice(kStartFailedText + result.reason);
        break;
    case JoinOutcome::Started:
    case JoinOutcome::Refused: // no message
        break;
    }
    if (launcher_.GameIsRunning(settings_.GamePath)) statusNotice(kGameRunningText);
}

} // namespace bexil
