#pragma once
// The core of the main window: every setting, list and flag of the program and
// every named operation on them. It knows no widget; the window forwards its
// events here and shows what the core tells it through MainWindowPort.
#include "app/core/window.h"
#include "net/nettcp.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/queue.h"
#include "platform/settings.h"
#include "platform/timer.h"
#include "platform/watcher.h"
#include "serverlist/tserv.h"

#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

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
};

constexpr const char* kAppTitle = "Bexil Scanner";
constexpr const char* kFirstCaption = "Zelk Bexil Scanner";
constexpr const char* kDefaultMasterHost = "bexil.zelk.ru";
constexpr const char* kDefaultChatHost = "chat.zelk.ru";
constexpr uint16_t kDefaultChatPort = 7777;
constexpr uint32_t kTimer1Ms = 100, kTimer2Ms = 120000, kServerTimerMs = 250;
constexpr uint32_t kKeepAliveMs = 60000, kCooldownMs = 1000;
constexpr int kRowHeight = 20;
constexpr int kListWidth = 482, kListHeight = 128;
constexpr size_t kCarryLimit = 1u << 20;

// Header sections: width and minimum width as the form has them.
struct SectionDef {
    const char* caption;
    int width;
    int minWidth;
};
constexpr std::array<SectionDef, kColumns> kSections{{{"hostname", 166, 64},
                                                      {"map", 88, 37},
                                                      {"type", 42, 37},
                                                      {"load", 45, 38},
                                                      {"IP", 106, 28},
                                                      {"ping", 43, 38}}};

// Toolbar buttons as laid out on the panel (left, top; 72 x 39).
struct ButtonDef {
    int left, top, normalImage, hoverImage;
};
constexpr int kButtonW = 72, kButtonH = 39;
constexpr std::array<ButtonDef, 5> kButtons{
    {{21, 12, 5, 4}, {114, 12, 3, 2}, {207, 12, 7, 6}, {392, 12, 1, 0}, {488, 12, 9, 8}}};
enum Button : uint8_t {
    BtnNone = 0,
    BtnFight = 1,
    BtnRefresh = 2,
    BtnCopy = 3,
    BtnSetup = 4,
    BtnAbout = 5
};

struct Rect {
    int Left, Top, Right, Bottom;
};
bool inRect(int x, int y, const Rect& r);

class Scanner {
  public:
    explicit Scanner(Env env);
    ~Scanner();

    // ---- start-up, settings, reconnect, shutdown
    void FormCreate();
    void Timer2Timer();
    // The shutdown sequence; true when the window may close.
    bool FormCloseQuery();
    void readIniSettings();
    void readUserSettings();
    bool writeIniSettings();
    bool writeUserSettings();

    // ---- socket layer entry of the window
    void DebugOut(const std::string& text);

    // ---- master-server conversation
    void AppMessage(const Message& m, bool& handled);
    void ConnectToBexil();
    void processMessage(const std::string& data);
    void CheckServers();
    void iRefreshClick();
    void Timer1Timer();

    // ---- server records and probes
    void AddServ(const std::string& record);
    int ip2servEx(const std::string& ip) const;
    void udpReply(const Message& m);

    // ---- list model
    void FilterServs();
    // Empties Servs (a refresh, a closed connection).
    void clearServs();
    // Servs was changed by hand (tests, tools): rebuild the shown list fully.
    void servsChanged() {
        filterStale_ = true;
        rebuildIpIndex();
    }
    bool filterServ(const std::string& type) const;
    int ip2serv(const std::string& ip) const;
    static void swapServs(TServ& a, TServ& b);
    void SortByHost1();
    void SortByHost2();
    void SortByMap1();
    void SortByMap2();
    void SortByType1();
    void SortByType2();
    void SortByLoad1();
    void SortByLoad2();
    void SortByIP1();
    void SortByIP2();
    void SortByPing1();
    void SortByPing2();
    void sortColumn(int column, bool descending);
    void hcTopServsSectionClick(int section);
    void imServsMouseDown(int button, int x, int y);
    // The copy line of the selected row; empty when nothing is selected.
    std::string copyLine() const;
    void CopyServToClb();
    // Whether the three items of the list's menu are enabled.
    bool PopupMenu1Popup() const;

    // ---- list view
    void DrawServs();
    void ServsClear();
    void ServsCell(int left, int p);
    void ServsTextOut(int x, int y, const std::string& text, bool selected);
    void UpdateArrows();
    void hcTopServsSectionResize(int section);
    void sbScrollChange(int position);
    int left(int column) const { return lefts_[size_t(column)]; }

    // ---- reports
    void writeWebScriptOffline();
    void appendServerLog(const TServ& s);
    // Time stamp of the server log; empty means the system's local time.
    std::function<std::tm()> localTime;

    // ---- window chrome
    void UpdateButtons(int x, int y);
    void UpdateTitle();
    // Key is the physical letter ('C', 'R'), whatever the layout says.
    void FormKeyDown(char physicalKey, bool ctrl);
    void TrayIconMouseDown();
    void CheckBox1Click(bool checked);
    void setCaption(const std::string& text);

    // Work whose result nobody can see until the event loop is idle again:
    // the bitmap, the web script and the caption. Done once per burst.
    void flushDeferred();
    // With lazyRender the bitmap is drawn only when the window is about to
    // show it (renderPending from its paint); flushDeferred then just tells
    // the window that the list changed.
    bool lazyRender = false;
    void renderPending();
    // During a burst of events the web script is rewritten at most this
    // often (0: at every idle); the last state is always written.
    uint32_t webScriptMinGapMs = 0;
    std::unique_ptr<Timer> WebTimer;
    // Runs an event handler; a run-time failure ends it and is reported.
    void guarded(const std::function<void()>& handler);

    // ---- settings (held for the whole run)
    std::string GamePath, GameCmdLine, LogsDir;
    uint16_t RefreshRate = 0;
    uint8_t FilterParams = 0, AllowInvite = 0, ColorsOn = 0, LogsOn = 0, ShowMessageOn = 0;
    std::string ChatNick, ChatHost;
    int32_t ChatPort = kDefaultChatPort;
    bool ChatHostMode = false;
    std::string defaultChatHost = kDefaultChatHost;

    // ---- run-time state
    uint8_t ReconnectCount = 0;
    bool TrayHidden = false, Disconnected = false, DebugActive = false;
    bool RefreshTimeOk = false, ListComplete = false, MasterReady = false;
    std::string RecvCarry, LocalIP;
    uint32_t NextKeepAlive = 0, RefreshCooldownEnd = 0, NextAutoRefresh = 0, StatusIPShowAt = 0;
    uint8_t ButtonState = 0;
    std::string statusPanel[2];

    std::vector<TServ> Servs, FilteredServs;
    int32_t SelectedServ = -1;
    std::string SelectedIP;
    std::array<uint8_t, kColumns> SortState{};
    int ScrollTop = 0;
    bool NotifyArmed = false;
    bool scrollEnabled = false;
    int scrollMax = 3;
    std::string Caption = kFirstCaption;

    NetTcp net;
    std::unique_ptr<Timer> Timer1, Timer2, ServerTimer;
    std::mt19937 rng;
    int startups = 0;
    bool closeAllowed = false;
    // Ping from the reply's arrival stamp rather than from when we got to it.
    bool pingFromArrival = true;
    uint64_t pingsTaken = 0;

    // Hooks for the parts that land later (chat, game launcher).
    std::function<void()> StartServer, ClientConnect, deactivateClientSocket;
    // The spectator file removed at shutdown, as the game launcher names it.
    std::string spectatorFilePath() const;

    Env env;

  private:
    void handleTcp(const Message& m);
    void handleDebug(const Message& m);
    bool takeRecord(std::string& buf);
    void refreshButtonRedraw();
    void rebuildIpIndex();
    void renderView();
    void drawRows();
    void writeWebScriptRows();
    void writeWebScriptEmpty();

    // Row index of Servs by address (last match), kept with Servs.
    std::unordered_map<std::string, int> ipIndex_;
    std::unordered_map<std::string, int> filteredIpIndex_;
    uint8_t lastFilter_ = 0;
    // FilteredServs is rebuilt from Servs incrementally while only appends and
    // ping updates happened since the last rebuild.
    size_t filteredFrom_ = 0;
    bool filterStale_ = true;
    std::vector<int> filteredPos_;  // Servs index -> FilteredServs index or -1
    std::vector<int> changedPings_; // Servs indices whose ping changed
    int playerSum_ = 0;
    std::array<int, kColumns> lefts_{};

    bool inProcessMessage_ = false;
    // Counts start-ups: bytes of an earlier connection never join a new one.
    uint32_t connection_ = 0;
    bool ipMemoCreated_ = false, arrowsCreated_ = false;
    bool tcpReadPending_ = false;
    bool inNestedPass_ = false;
    bool viewDirty_ = false, webDirty_ = false, captionDirty_ = false;
    bool webLogsOnAtDraw_ = false;
    uint32_t lastWebWrite_ = 0;
    bool webWritten_ = false;
    void writeWebScriptNow();
};

} // namespace bexil
