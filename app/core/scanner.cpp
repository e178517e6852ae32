#include "app/core/scanner.h"

#include "launcher/spectator.h"

#include <ctime>

namespace bexil {

namespace {
const char* const kHello = "\x01";
constexpr int kMaxDefaultNick = 200;
} // namespace

Scanner::Scanner(Env e)
    : env(e), guard_(e.dialogs, e.queue), net_(e.watcher, e.queue),
      view_(list_, settings_, e.canvas),
      reports_(list_, settings_, e.dialogs, e.clock, e.timers, guard_), probes_(net_, e.clock),
      master_(net_, e.queue, e.clock, guard_, settings_, *this),
      chat_(ChatEnv{e.tcp, e.timers, e.clock, guard_, e.chatArea, settings_,
                    [this] { UpdateTitle(); }}),
      launcher_(e.processes, e.windows) {
    Timer1 = env.timers.createTimer();
    Timer1->setInterval(kTimer1Ms);
    Timer1->onTimer = [this] { guarded([this] { Timer1Timer(); }); };
    Timer2 = env.timers.createTimer();
    Timer2->setInterval(kTimer2Ms);
    Timer2->onTimer = [this] { guarded([this] { Timer2Timer(); }); };
    net_.MasterHost = kDefaultMasterHost;
    net_.onConnectedAtOnce = [this] { Timer2->setEnabled(false); };
}

Scanner::~Scanner() = default;

// ---- settings

void Scanner::readIniSettings() {
    // Drawn on every run, whether or not the file names the user.
    const std::string randomNick = "User" + std::to_string(rng() % kMaxDefaultNick);
    bexil::readIniSettings(env.ini, settings_, randomNick, defaultChatHost);
}

void Scanner::readUserSettings() {
    if (!bexil::readUserSettings(env.user, settings_)) return;
    for (int k = 0; k < kStoredColumns; ++k)
        env.window.setSectionWidth(k, settings_.Sections[size_t(k)]);
}

bool Scanner::writeIniSettings() {
    return bexil::writeIniSettings(env.ini, settings_);
}

bool Scanner::writeUserSettings() {
    return bexil::writeUserSettings(env.user, settings_);
}

// ---- start-up, reconnect, shutdown

void Scanner::FormCreate() {
    rng.seed(env.clock.now() ^ uint32_t(std::time(nullptr)));
    readIniSettings();

    chrome.TrayHidden = false;
    net_.DebugActive = false;
    master_.reset();
    list_.SelectedServ = -1;
    chrome.StatusIPShowAt = 0;
    view_.ScrollTop = 0;

    net_.OpenSockets(kLocalTcpPort);
    probes_.socketsOpened();
    // Whether or not an earlier run got to its end, its debug socket goes.
    if (net_.debugOpen()) net_.CloseDebugSocket();
    net_.OpenDebugSocket();
    net_.SendDebug(kHello);

    // The one application hook; a reconnect finds it in place.
    if (!hookSet_) {
        env.queue.setHook(
            [this](const Message& m, bool& handled) { guarded([&] { AppMessage(m, handled); }); });
        hookSet_ = true;
    }
    env.queue.processMessages();

    env.window.paintBevel();
    for (int b = 0; b < 5; ++b)
        env.window.drawButtonImage(b + 1, kButtons[size_t(b)].normalImage);
    env.window.repaintButtons();

    if (!ipMemoCreated_) {
        env.window.createIPMemo();
        ipMemoCreated_ = true;
    } else {
        env.window.setIPMemoText("");
        env.window.setIPMemoVisible(false);
    }
    if (!arrowsCreated_) {
        env.window.createArrows();
        arrowsCreated_ = true;
    }

    list_.SortState.fill(MarkNone);
    list_.SortState[ColHost] = MarkAsc;
    UpdateArrows();
    // A retry after a failed attempt leaves its error in the list until it
    // gets through.
    if (!lastAttemptFailed) ServsClear();

    readUserSettings();
    // Only the first start-up: a reconnect must not undo what was ticked since.
    if (startups == 0) watch_.setAddresses(settings_.Watched);
    DebugOut("Registry information loaded");
    Timer1->setEnabled(true);
    lastAttemptAt = env.clock.now();
    master_.ConnectToBexil();
    env.window.setShowMessageChecked(settings_.ShowMessageOn == 1);
    if (settings_.ChatHostMode)
        chat_.StartServer();
    else
        chat_.ClientConnect();
    ++startups;
}

void Scanner::Timer2Timer() {
    // A failed attempt is retried as a closed connection is.
    if (!master_.Disconnected && !lastAttemptFailed) {
        ++ReconnectCount;
        return;
    }
    reconnect();
}

void Scanner::reconnect() {
    ++ReconnectCount;
    FormCreate();
    setCaption("Connecting... \xB9" + std::to_string(ReconnectCount));
}

bool Scanner::FormCloseQuery() {
    Timer2->setEnabled(false);
    DebugOut("Close2");
    // A store that cannot be written must not keep the user from quitting.
    std::string failed;
    settings_.Watched = watch_.addresses();
    if (!writeIniSettings()) failed += "the settings file";
    if (!writeUserSettings())
        failed += std::string(failed.empty() ? "" : " and ") + "the user settings";
    std::string report = failed.empty() ? "" : "Could not save " + failed + ".";
    // A list drawn inside the web script's gap would otherwise never reach
    // it. Written after the settings, and its failure told in the same one
    // report, so a box nobody answers cannot keep the settings from disk.
    try {
        reports_.finishWrites();
    } catch (const std::exception& e) {
        report +=
            std::string(report.empty() ? "" : "\n") + "Could not write the web script: " + e.what();
    }
    if (!report.empty()) env.dialogs.reportError(report);
    env.window.destroyIPMemo();
    removeSpectatorFile(settings_.GamePath);
    net_.CloseDebugSocket();
    net_.CloseSockets();
    chat_.deactivateClientSocket();
    return true;
}

// ---- events

void Scanner::AppMessage(const Message& m, bool& /*handled*/) {
    // The log lines of a read's records go to the file together.
    const Reports::LogBatch batch(reports_);
    switch (m.msg) {
    case MsgTcpSocket:
        master_.handleTcp(m);
        break;
    case MsgUdpSocket:
        udpReply(m);
        break;
    case MsgDebugSocket:
        handleDebug(m);
        break;
    default:
        break;
    }
}

void Scanner::handleDebug(const Message& m) {
    if (m.error() != 0 || m.event() != FdRead) return;
    std::string text;
    net_.ReceiveDebug(text);
    if (!text.empty() && uint8_t(text[0]) == 0x02) {
        env.dialogs.messageBox("Debug is active", kAppTitle);
        net_.DebugActive = true;
        tellBufferShortfall();
    }
}

void Scanner::tellBufferShortfall() {
    if (bufferTold_ || !net_.DebugActive) return;
    const std::string text = probes_.bufferShortfall();
    if (text.empty()) return;
    DebugOut(text);
    bufferTold_ = true;
}

void Scanner::Timer1Timer() {
    master_.Timer1Timer();
    probes_.tick();
    if (reached(env.clock.now(), chrome.StatusIPShowAt) && !env.window.ipMemoVisible()) {
        chrome.statusPanel[0] = kIPAddressLabel;
        env.window.setStatusPanel(0, chrome.statusPanel[0]);
        env.window.setIPMemoVisible(true);
    }
}

// ---- the master server's side of the hub

void Scanner::versionReceived(const std::string& versionText, const std::string& localIP) {
    lastAttemptFailed = false;
    chrome.statusPanel[1] = versionText;
    env.window.setStatusPanel(1, versionText);
    env.window.setIPMemoText(localIP);
    env.window.setIPMemoVisible(true);
    chrome.statusPanel[0] = kIPAddressLabel;
    env.window.setStatusPanel(0, chrome.statusPanel[0]);
}

void Scanner::serverRecord(const std::string& record) {
    AddServ(record);
    // Nobody sees the list between two records of one read; it is drawn
    // once they are all in (or sooner, by whatever draws first). Only while
    // the "Server detected" notice is armed does each record draw, so that
    // it names the first server shown, as it always did.
    if (view_.NotifyArmed && settings_.ShowMessageOn == 1)
        DrawServs();
    else
        drawOwed_ = true;
}

void Scanner::recordsHandled() {
    if (drawOwed_) DrawServs();
}

void Scanner::listEnded() {
    DrawServs();
    if (master_.RefreshTimeOk && chrome.ButtonState == BtnRefresh) refreshButtonRedraw();
    notifyFreeSlots();
}

void Scanner::listRequested() {
    list_.clearRecords();
    probes_.forget();
    tellBufferShortfall();
    if (chrome.ButtonState == BtnRefresh) refreshButtonRedraw();
}

void Scanner::connectFailed(uint16_t error) {
    ServsTextOut(5, 5, "Error " + std::to_string(error), false);
    if (reports_.logsOn()) reports_.writeWebScriptOffline();
    // Retried at the next reconnect tick; the error text stays till then.
    lastAttemptFailed = true;
    Timer2->setEnabled(true);
}

void Scanner::connectionClosed() {
    list_.clearRecords();
    probes_.forget();
    ServsClear();
    ServsTextOut(5, 5, "Disconnected from ZelkBexil", false);
    net_.CloseSockets();
    Timer2->setEnabled(true);
    setCaption("Disconnected");
}

} // namespace bexil
