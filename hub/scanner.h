#pragma once
// The window's hub: it drives one list session and the main form (the
// chrome, the Setup form's state, the address memo, the drawn list, the
// chat, joining), and keeps the operations of the main window by their names
// as entry points that forward to their owner. It knows no widget; the
// window forwards its events here and shows what the hub tells it through
// MainWindowPort.
#include "chat/chat.h"
#include "hub/chrome.h"
#include "hub/setup.h"
#include "hub/window.h"
#include "launcher/launcher.h"
#include "platform/bus.h"
#include "platform/canvas.h"
#include "platform/desktop.h"
#include "platform/notices.h"
#include "platform/process.h"
#include "platform/tcp.h"
#include "serverlist/view.h"
#include "session/session.h"

#include <memory>
#include <optional>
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
    // The desktop's notification service and the session bus, where there are
    // any: without them the notices are tray balloons and nobody is told.
    Notices* notices = nullptr;
    BusSignals* bus = nullptr;
};

constexpr const char* kFirstCaption = "Zelk Bexil Scanner";
constexpr uint32_t kTimer1Ms = 100, kTimer2Ms = 120000;

class Scanner : private SessionListener, public BusCalls {
  public:
    explicit Scanner(Env env);
    ~Scanner() override;

    // The session and the subsystems, for the window and the tests.
    Session& session() { return session_; }
    const Session& session() const { return session_; }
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

    // ---- events of the sockets and the master-server conversation
    void DebugOut(const std::string& text) { net_.DebugOut(text); }
    void AppMessage(const Message& m, bool& handled);
    // The session's operations, by the names the window's code knows them.
    void processMessage(const std::string& data) { session_.processMessage(data); }
    void CheckServers() { session_.CheckServers(); }
    void AddServ(const std::string& record) { session_.AddServ(record); }
    void iRefreshClick();
    void Timer1Timer();

    // ---- the list
    void FilterServs() { session_.FilterServs(); }
    void hcTopServsSectionClick(int section);
    void hcTopServsSectionResize(int section, int width);
    // The list area's size or pixel ratio changed: the arrows follow the host
    // name's column, and a list that stands is drawn again to fill it.
    void listAreaChanged();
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

    // ---- finding a game (find.cpp): the search typed over the list, the
    // quick filters, the favourites and "Ping again" in the list's menu
    // The search field's text as typed (Windows-1251; `fits` false when it had
    // letters the code page lacks). The first letter opens the field; an
    // empty text ends the search, as Escape does.
    void searchChanged(const std::string& text, bool fits = true);
    void searchEnded();
    bool searchOpen() const { return searchOpen_; }
    enum class QuickFilter { HideFull, HideEmpty, PingLimit, FavouritesOnly };
    bool quickFilterOn(QuickFilter which) const;
    void setQuickFilter(QuickFilter which, bool on);
    // The quick filter a Setup box stands for, if it stands for one.
    static std::optional<QuickFilter> quickFilterOfBox(SetupBox box);
    // The limit of "Ping limit" in ms; outside 1..9999 it is refused (false).
    bool setPingLimit(long ms);
    bool pbFavouriteChecked() const;
    void pbFavouriteClick();
    bool favouritesFirst() const { return session_.finder().favouritesFirst; }
    void pbFavouritesFirstClick();
    void pbPingAgainClick();
    // The strip as last told to the window.
    const MainWindowPort::FindStrip& findStrip() const { return strip_; }

    // ---- watched servers (watch.cpp): the list menu's "Watch" item
    bool pbWatchChecked() const;
    void pbWatchClick();

    // ---- a server's history (history.cpp): the list menu's "History..."
    // reads the selected server's samples and has the window show them. It
    // reads nothing while "Save history" is off or the run keeps none.
    bool pbHistoryEnabled() const;
    void pbHistoryClick();
    // The wall clock the dialog's 48 hours end at (Unix seconds); tests set their own.
    std::function<int64_t()> historyNow;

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

    // ---- the session bus (bus.cpp): what other programs may ask of the window
    void busRefresh() override;
    void busShow() override;
    // Joins that address as a double click on its row would; a hidden window shows first.
    void busJoin(const std::string& address, bool spectator) override;
    // The rows the game-type filter leaves, in the window's order; a search or a
    // quick filter never narrows them.
    std::optional<std::string> busList() override;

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
    // OK's share of the history: the box and the two limits.
    void takeHistorySetup();
    // ---- end of the Setup dialog

    // Work whose result nobody can see until the event loop is idle again:
    // the bitmap, the web script and the caption. Done once per burst.
    void flushDeferred();
    // With lazyRender the bitmap is drawn only when the window is about to
    // show it (renderPending from its paint); flushDeferred then just tells
    // the window that the list changed.
    bool lazyRender = false;
    void renderPending();
    // Runs an event handler; a run-time failure ends it and is reported.
    void guarded(const std::function<void()>& handler) { session_.guarded(handler); }

    // ---- the hub's own state: the chrome and the reconnect
    Chrome chrome;
    std::string Caption = kFirstCaption;
    uint8_t ReconnectCount = 0;
    int startups = 0;
    std::unique_ptr<Timer> Timer1, Timer2;
    // Fires once when the ping limit is to hide a server still unanswered.
    std::unique_ptr<Timer> shownTimer;
    // When the last connection attempt began, and whether it failed: a
    // failed one is retried like a closed connection.
    uint32_t lastAttemptAt = 0;
    bool lastAttemptFailed = false;
    // The nick drawn when the settings file names none.
    std::mt19937 rng;
    // The colour of disabled text, in which a kept list is drawn.
    Rgb disabledText{120, 120, 120};
    // The last complete list is drawn, greyed, while the master is gone.
    bool showingKeptList() const { return showingKept_; }
    const ServerList& keptList() const { return kept_; }
    std::string defaultChatHost = kDefaultChatHost;

  private:
    // SessionListener
    void versionReceived(const std::string& versionText, const std::string& localIP) override;
    void listGoing(const ServerList& list) override;
    void listStarted() override;
    void recordTaken() override;
    void recordBatchTaken() override;
    void listEnded() override;
    void repliesTaken() override { DrawServs(); }
    void connectFailed(uint16_t error) override;
    void connectionClosed(const std::vector<TServ>* wholeList) override;
    void connectedAtOnce() override { Timer2->setEnabled(false); }
    bool refreshHovered() const override { return chrome.ButtonState == BtnRefresh; }
    void refreshButtonRedraw() override;

    // A new start-up against the master server, as the reconnect tick makes it.
    void reconnect();
    void renderView();
    // A text in status panel 0 in place of the address for five seconds.
    void statusNotice(const std::string& text);
    void notifyDetected();
    // A notice about a server: the desktop's, with "Join" and "Show", or a
    // tray balloon where the desktop has no service for it.
    void serverNotice(const std::string& title, const std::string& text, int seconds,
                      const std::string& ip);
    void noticeAction(const std::string& ip, const std::string& key);
    // Joins the address given, the checks and notices those of a row's join.
    void joinAddress(const std::string& ip, bool spectator);
    void join(JoinRequest& request);
    // Tells the bus what the list that just ended holds.
    void tellListChanged();
    // The strip and the rows it covers follow the search and the filters;
    // a redraw is due when the ping limit hides a server still unanswered.
    void updateFindStrip();
    void scheduleShownChange();
    // The watched servers whose slot freed with the list that just ended.
    void notifyFreeSlots();

    Env env;
    Session session_;
    // The session's parts, by the names the hub's operations use.
    Settings& settings_;
    NetTcp& net_;
    ServerList& list_;
    Reports& reports_;
    Prober& probes_;
    MasterConversation& master_;
    Watchlist& watch_;
    ServerView view_;
    Chat chat_;
    Launcher launcher_;
    bool ipMemoCreated_ = false, arrowsCreated_ = false;
    // Set while a retry after a failed master attempt re-runs the start-up.
    bool retryingMaster_ = false;
    bool searchOpen_ = false;
    MainWindowPort::FindStrip strip_;
    bool captionDirty_ = false;
    // Records added and not yet drawn: one redraw per read, not per record.
    bool drawOwed_ = false;
    // A copy of the last complete list (a refresh or a close empties Servs)
    // and its own view, shown in place of an error while the master is gone;
    // the next complete list replaces it.
    void keepList(const ServerList& list);
    void showKeptList(const std::string& notice);
    ServerList kept_;
    ServerView keptView_;
    bool listWhole_ = false, haveKept_ = false, showingKept_ = false;
};

} // namespace bexil
