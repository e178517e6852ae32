#include "hub/scanner.h"

#include "launcher/spectator.h"
#include "platform/wsa.h"

#include <ctime>

namespace bexil {

namespace {
constexpr int kMaxDefaultNick = 200;
} // namespace

Scanner::Scanner(Env e)
    : env(e),
      session_(SessionEnv{e.clock, e.queue, e.watcher, e.timers, e.ini, e.user, e.dialogs}, *this),
      settings_(session_.settings()), net_(session_.net()), list_(session_.list()),
      reports_(session_.reports()), probes_(session_.probes()), master_(session_.master()),
      watch_(session_.watch()), view_(list_, settings_, e.canvas),
      chat_(ChatEnv{e.tcp, e.timers, e.clock, session_.guard(), e.chatArea, settings_,
                    [this] { UpdateTitle(); }, [this](const std::string& t) { DebugOut(t); }}),
      launcher_(e.processes, e.windows), keptView_(kept_, settings_, e.canvas) {
    Timer1 = env.timers.createTimer();
    Timer1->setInterval(kTimer1Ms);
    Timer1->onTimer = [this] { guarded([this] { Timer1Timer(); }); };
    Timer2 = env.timers.createTimer();
    Timer2->setInterval(kTimer2Ms);
    Timer2->onTimer = [this] { guarded([this] { Timer2Timer(); }); };
    shownTimer = env.timers.createTimer();
    shownTimer->onTimer = [this] {
        shownTimer->setEnabled(false);
        guarded([this] { DrawServs(); });
    };
    view_.marked = [this](const std::string& ip) {
        return session_.finder().favourites.contains(ip);
    };
    keptView_.marked = view_.marked;
}

Scanner::~Scanner() = default;

// ---- settings

void Scanner::readIniSettings() {
    // Drawn on every run, whether or not the file names the user.
    const std::string randomNick = "User" + std::to_string(rng() % kMaxDefaultNick);
    session_.readIniSettings(randomNick, defaultChatHost);
}

void Scanner::readUserSettings() {
    if (!session_.readUserSettings()) return;
    for (int k = 0; k < kStoredColumns; ++k)
        env.window.setSectionWidth(k, settings_.Sections[size_t(k)]);
}

// ---- start-up, reconnect, shutdown

void Scanner::FormCreate() {
    rng.seed(env.clock.now() ^ uint32_t(std::time(nullptr)));
    readIniSettings();

    chrome.TrayHidden = false;
    session_.resetForStartup();
    chrome.StatusIPShowAt = 0;
    view_.ScrollTop = 0;

    session_.openSockets();
    session_.hookMessages([this](const Message& m, bool& handled) { AppMessage(m, handled); });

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

    session_.resetSort();
    UpdateArrows();
    // A retry after a failed attempt leaves its error in the list until it
    // gets through; a kept list stays until the next one is complete.
    if (showingKept_)
        renderView();
    else if (!lastAttemptFailed)
        ServsClear();

    readUserSettings();
    // Only the first start-up: a reconnect must not undo what was ticked since.
    if (startups == 0) {
        session_.loadWatched();
        session_.loadFinder();
    }
    DebugOut("Registry information loaded");
    Timer1->setEnabled(true);
    lastAttemptAt = env.clock.now();
    session_.ConnectToBexil();
    env.window.setShowMessageChecked(settings_.ShowMessageOn == 1);
    // A retry of a failed master attempt leaves the chat's connections alone.
    if (!retryingMaster_) {
        if (settings_.ChatHostMode)
            chat_.StartServer();
        else
            chat_.ClientConnect();
    }
    ++startups;
}

void Scanner::Timer2Timer() {
    // A failed attempt is retried as a closed connection is.
    if (!master_.Disconnected() && !lastAttemptFailed) {
        ++ReconnectCount;
        return;
    }
    reconnect();
}

void Scanner::reconnect() {
    ++ReconnectCount;
    // Only a closed master connection re-runs the chat's start as well.
    retryingMaster_ = !master_.Disconnected();
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{retryingMaster_};
    FormCreate();
    setCaption("Connecting... \xB9" + std::to_string(ReconnectCount));
}

bool Scanner::FormCloseQuery() {
    Timer2->setEnabled(false);
    DebugOut("Close2");
    // A store that cannot be written must not keep the user from quitting.
    const std::string failed = session_.saveSettings();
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
    session_.closeSockets();
    chat_.deactivateClientSocket();
    return true;
}

// ---- events

void Scanner::AppMessage(const Message& m, bool& /*handled*/) {
    session_.handleMessage(m);
}

void Scanner::Timer1Timer() {
    session_.Timer1Timer();
    if (reached(env.clock.now(), chrome.StatusIPShowAt) && !env.window.ipMemoVisible()) {
        chrome.statusPanel[0] = kIPAddressLabel;
        env.window.setStatusPanel(0, chrome.statusPanel[0]);
        env.window.setIPMemoVisible(true);
    }
}

// ---- what the session tells

void Scanner::versionReceived(const std::string& versionText, const std::string& localIP) {
    lastAttemptFailed = false;
    chrome.statusPanel[1] = versionText;
    env.window.setStatusPanel(1, versionText);
    env.window.setIPMemoText(localIP);
    env.window.setIPMemoVisible(true);
    chrome.statusPanel[0] = kIPAddressLabel;
    env.window.setStatusPanel(0, chrome.statusPanel[0]);
    // With a choice of masters, which one it is.
    if (session_.severalMasters()) statusNotice("Master server: " + session_.answeredMaster());
}

void Scanner::recordTaken() {
    // Nobody sees the list between two records of one read; it is drawn
    // once they are all in (or sooner, by whatever draws first). Only while
    // the "Server detected" notice is armed does each record draw, so that
    // it names the first server shown, as it always did.
    if (view_.NotifyArmed && settings_.ShowMessageOn == 1)
        DrawServs();
    else
        drawOwed_ = true;
}

void Scanner::recordBatchTaken() {
    if (drawOwed_) DrawServs();
}

void Scanner::listEnded() {
    listWhole_ = true;
    showingKept_ = false;
    DrawServs();
    if (master_.RefreshTimeOk() && chrome.ButtonState == BtnRefresh) refreshButtonRedraw();
    notifyFreeSlots();
    tellListChanged();
}

void Scanner::listGoing(const ServerList& list) {
    if (listWhole_) keepList(list);
    listWhole_ = false;
}

void Scanner::keepList(const ServerList& list) {
    kept_ = list;
    kept_.SelectedServ = -1;
    haveKept_ = true;
}

void Scanner::showKeptList(const std::string& notice) {
    if (!showingKept_) keptView_.ScrollTop = view_.ScrollTop;
    showingKept_ = true;
    renderView();
    statusNotice(notice);
}

void Scanner::listStarted() {
    if (chrome.ButtonState == BtnRefresh) refreshButtonRedraw();
}

void Scanner::connectFailed(uint16_t error) {
    const std::string text = "Error " + std::to_string(error);
    const char* meaning = wsa::meaning(error);
    const std::string notice = meaning ? text + ": " + meaning : text;
    if (haveKept_) {
        showKeptList(notice);
    } else {
        ServsTextOut(5, 5, text, false);
        statusNotice(notice);
    }
    // Retried at the next reconnect tick; the error text stays till then.
    lastAttemptFailed = true;
    Timer2->setEnabled(true);
}

void Scanner::connectionClosed(const std::vector<TServ>* wholeList) {
    constexpr const char* kClosed = "Disconnected from ZelkBexil";
    if (wholeList) keepList(list_);
    listWhole_ = false;
    if (haveKept_) {
        showKeptList(kClosed);
    } else {
        ServsClear();
        ServsTextOut(5, 5, kClosed, false);
        statusNotice(kClosed);
    }
    // The page shows what the window shows: no list while the master is gone.
    if (reports_.logsOn()) reports_.writeWebScriptOffline();
    Timer2->setEnabled(true);
    setCaption("Disconnected");
}

} // namespace bexil
