#pragma once
// The hub of the program: it owns one object of each subsystem, wires them,
// and keeps the operations of the main window by their names as entry
// points that forward to the owner. It knows no widget; the window forwards
// its events here and shows what the core tells it through MainWindowPort.
#include "app/core/chrome.h"
#include "app/core/setup.h"
#include "app/core/window.h"
#include "chat/chat.h"
#include "launcher/launcher.h"
#include "master/conversation.h"
#include "master/probes.h"
#include "net/nettcp.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/process.h"
#include "platform/queue.h"
#include "platform/tcp.h"
#include "platform/timer.h"
#include "platform/watcher.h"
#include "reports/reports.h"
#include "serverlist/model.h"
#include "serverlist/view.h"
#include "settings/settings.h"
#include "watch/watchlist.h"

#include <memory>
#include <random>
#include <string>

namespace bexil {

struct Env {
    Clock& clock;
    MessageQueue& queue;
    SocketWatcher& watcher;
    TimerFactory& timers;
    IniStore& ini;
    UserStore& user;
    Dialogs& dialogs;
    Desktop& desktop;
    Canvas& canvas;
    MainWindowPort& window;
    ProcessStarter& processes;
    GameWindows& windows;
    // The chat's sockets and the window's chat area.
    TcpFactory& tcp;
    ChatArea& chatArea;
};

constexpr const char* kFirstCaption = "Zelk Bexil Scanner";
constexpr uint32_t kTimer1Ms = 100, kTimer2Ms = 120000;

class Scanner : private MasterClient {
  public:
    explicit Scanner(Env env);
    ~Scanner() override;

    // The subsystems, for the window, the list mode and the tests.
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    NetTcp& net() { return net_; }
    const NetTcp& net() const { return net_; }
    ServerList& list() { return list_; }
    const ServerList& list() const { return list_; }
    ServerView& view() { return view_; }
    const ServerView& view() const { return view_; }
    Reports& reports() { return reports_; }
    MasterConversation& master() { return master_; }
    const MasterConversation& master() const { return master_; }
    Prober& probes() { return probes_; }
    const Prober& probes() const { return probes_; }
    Chat& chat() { return chat_; }
    Launcher& launcher() { return launcher_; }
    Watchlist& watch() { return watch_; }
    const Watchlist& watch() const { return watch_; }

    // ---- start-up, settings, reconnect, shutdown
    void FormCreate();
    void Timer2Timer();
    // The shutdown sequence; true when the window may close.
    bool FormCloseQuery();
    void readIniSettings();
    void readUserSettings();
    bool writeIniSettings();
    bool writeUserSettings();

    // ---- events of the sockets and the master-server conversation
    void DebugOut(const std::string& text) { net_.DebugOut(text); }
    void AppMessage(const Message& m, bool& handled);
    void processMessage(const std::string& data) {
        const Reports::LogBatch batch(reports_);
        master_.processMessage(data);
    }
    void CheckServers() { master_.CheckServers(); }
    void iRefreshClick();
    void Timer1Timer();
    void AddServ(const std::string& record);
    void udpReply(const Message& m);
    // Reads every reply the probe socket holds and sets their pings.
    void takeReplies();

    // ---- the list
    void FilterServs() { list_.FilterServs(settings_.FilterParams); }
    void hcTopServsSectionClick(int section);
    void hcTopServsSectionResize(int section, int width);
    void imServsMouseDown(int button, int x, int y);
    void sbScrollChange(int position);
    // Keys of the list when it has the keyboard: the selection moves, as a
    // click on the row would select it, and the row scrolls into view.
    enum class ListMove { Up, Down, PageUp, PageDown, Home, End };
    void moveSelection(ListMove move);
    void CopyServToClb();
    // Whether the items of the list's menu are enabled.
    bool PopupMenu1Popup() const { return list_.SelectedServ != -1; }
    void DrawServs();
    void ServsClear();
    void ServsTextOut(int x, int y, const std::string& text, bool selected);
    void UpdateArrows();

    // ---- joining the selected server
    void connectToServer(bool spectator);
    // Any button on Fight; Shift held at the press joins as a spectator.
    void iFightMouseDown(bool shift) { connectToServer(shift); }
    void imServsDblClick() { connectToServer(false); }
    void pbConnectClick() { connectToServer(false); }
    void pbConnectSpectClick() { connectToServer(true); }

    // ---- watched servers (watch.cpp): the list menu's "Watch" item
    bool pbWatchChecked() const;
    void pbWatchClick();

    // ---- chat: the window's chat area forwards here. The Setup dialog's nick
    // step on OK is chat().sendNick(text), and it asks chat().hostMode().
    void TextEditKeyDown(int key) { chat_.TextEditKeyDown(key); }
    static bool TextEditKeyPress(int ch) { return Chat::TextEditKeyPress(ch); }
    void bReconClick() { chat_.bReconClick(); }

    // ---- window chrome
    void UpdateButtons(int x, int y);
    void UpdateTitle();
    // Key is the physical letter ('C', 'R'), whatever the layout says.
    void FormKeyDown(char physicalKey, bool ctrl);
    void TrayIconMouseDown();
    // The tray menu's "Show": the window comes back whether or not it was hidden.
    void trayShow();
    void CheckBox1Click(bool checked) { settings_.ShowMessageOn = checked ? 1 : 0; }
    void setCaption(const std::string& text);

    // ---- the Setup dialog (setup.cpp)
    // The state of its controls. The reports follow its "Save logs" box and
    // the chat sends its nick field's text as they stand, confirmed or not.
    SetupForm setup;
    // Fills the controls from the settings, once, as the dialog is created.
    void SetupFormCreate();
    // A control changed, by the user or from code; its handler runs only when
    // its state really changed. `fits` is false for a path with letters
    // Windows-1251 lacks (only the game path's check looks at it).
    void setSetupText(SetupField field, const std::string& text, bool fits = true);
    void setSetupChecked(SetupBox box, bool checked);
    void bbOKClick();
    void cbFilterClick(SetupBox box, uint8_t bit);
    void cbColorsClick();
    void cbAutorefClick();
    void cbLogsClick();
    void NikEditChange();
    // ---- end of the Setup dialog

    // Work whose result nobody can see until the event loop is idle again:
    // the bitmap, the web script and the caption. Done once per burst.
    void flushDeferred();
    // With lazyRender the bitmap is drawn only when the window is about to
    // show it (renderPending from its paint); flushDeferred then just tells
    // the window that the list changed.
    bool lazyRender = false;
    // When set, every probe reply goes here by its address with half its
    // round trip in ms, and the list's pings are left alone (the rounds of
    // repeated probes).
    std::function<void(const std::string& address, double halfRttMs)> probeReplyTap;
    void renderPending();
    // Runs an event handler; a run-time failure ends it and is reported.
    void guarded(const std::function<void()>& handler) { guard_(handler); }

    // ---- the hub's own state: the chrome and the reconnect
    Chrome chrome;
    std::string Caption = kFirstCaption;
    uint8_t ReconnectCount = 0;
    int startups = 0;
    std::unique_ptr<Timer> Timer1, Timer2;
    // When the last connection attempt began, and whether it failed: a
    // failed one is retried like a closed connection.
    uint32_t lastAttemptAt = 0;
    bool lastAttemptFailed = false;
    // The nick drawn when the settings file names none.
    std::mt19937 rng;
    std::string defaultChatHost = kDefaultChatHost;

  private:
    // MasterClient
    void versionReceived(const std::string& versionText, const std::string& localIP) override;
    void serverRecord(const std::string& record) override;
    void recordsHandled() override;
    void listEnded() override;
    void listRequested() override;
    void connectFailed(uint16_t error) override;
    void connectionClosed() override;
    bool refreshHovered() const override { return chrome.ButtonState == BtnRefresh; }
    void refreshButtonRedraw() override;

    void handleDebug(const Message& m);
    // A new start-up against the master server, as the reconnect tick makes it.
    void reconnect();
    void renderView();
    // A text in status panel 0 in place of the address for five seconds.
    void statusNotice(const std::string& text);
    void notifyDetected();
    // The watched servers whose slot freed with the list that just ended.
    void notifyFreeSlots();

    Env env;
    Guard guard_;
    Settings settings_;
    NetTcp net_;
    ServerList list_;
    ServerView view_;
    Reports reports_;
    Prober probes_;
    MasterConversation master_;
    Chat chat_;
    Launcher launcher_;
    Watchlist watch_;
    bool hookSet_ = false;
    bool ipMemoCreated_ = false, arrowsCreated_ = false;
    bool captionDirty_ = false;
    static constexpr int kRecordsBetweenReplies = 64;
    int recordsSinceReplies_ = 0;
    // Records added and not yet drawn: one redraw per read, not per record.
    bool drawOwed_ = false;
    bool bufferTold_ = false;
    // The probe socket's queue came out smaller than asked: said once on
    // the debug channel, as soon as it listens.
    void tellBufferShortfall();
};

} // namespace bexil
