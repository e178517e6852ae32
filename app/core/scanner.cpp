#include "app/core/scanner.h"

#include "platform/errors.h"
#include "platform/inifile.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace bexil {

namespace {
const char* const kIniSection = "User";
const char* const kHello = "\x01";
} // namespace

bool inRect(int x, int y, const Rect& r) {
    return r.Left <= x && x <= r.Right && r.Top <= y && y <= r.Bottom;
}

Scanner::Scanner(Env e) : net(e.watcher, e.queue), env(e) {
    Timer1 = env.timers.createTimer();
    Timer1->setInterval(kTimer1Ms);
    Timer1->onTimer = [this] { guarded([this] { Timer1Timer(); }); };
    Timer2 = env.timers.createTimer();
    Timer2->setInterval(kTimer2Ms);
    Timer2->onTimer = [this] { guarded([this] { Timer2Timer(); }); };
    WebTimer = env.timers.createTimer();
    WebTimer->onTimer = [this] { guarded([this] { writeWebScriptNow(); }); };
    ServerTimer = env.timers.createTimer();
    ServerTimer->setInterval(kServerTimerMs);
    net.MasterHost = kDefaultMasterHost;
    net.onConnectedAtOnce = [this] { Timer2->setEnabled(false); };
    for (int k = 1; k < kColumns; ++k)
        lefts_[size_t(k)] = lefts_[size_t(k - 1)] + kSections[size_t(k - 1)].width;
}

Scanner::~Scanner() = default;

void Scanner::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        env.dialogs.reportError(e.what());
    } catch (...) {
        env.dialogs.reportError("Unknown error");
    }
    // What the handler left for later (caption, picture) waits for the idle
    // moment after the queue; make sure there is one.
    if (env.queue.wake && !env.queue.dispatching()) env.queue.wake();
}

void Scanner::DebugOut(const std::string& text) {
    if (DebugActive) net.SendDebug(text);
}

void Scanner::setCaption(const std::string& text) {
    Caption = text;
    captionDirty_ = true;
}

void Scanner::writeWebScriptNow() {
    WebTimer->setEnabled(false);
    if (!webDirty_) return;
    webDirty_ = false;
    lastWebWrite_ = env.clock.now();
    webWritten_ = true;
    if (!webLogsOnAtDraw_) return;
    if (FilteredServs.empty())
        writeWebScriptEmpty();
    else
        writeWebScriptRows();
}

void Scanner::renderPending() {
    if (!viewDirty_) return;
    viewDirty_ = false;
    renderView();
}

void Scanner::flushDeferred() {
    if (viewDirty_) {
        if (lazyRender)
            env.window.listChanged();
        else
            renderPending();
    }
    if (webDirty_) {
        const uint32_t since = env.clock.now() - lastWebWrite_;
        if (!webWritten_ || since >= webScriptMinGapMs) {
            writeWebScriptNow();
        } else if (!WebTimer->enabled()) {
            WebTimer->setInterval(webScriptMinGapMs - since);
            WebTimer->setEnabled(true);
        }
    }
    if (captionDirty_) {
        captionDirty_ = false;
        env.window.setCaption(Caption);
    }
}

// ---- settings

void Scanner::readIniSettings() {
    // Drawn on every run, whether or not the file names the user.
    const std::string randomNick = "User" + std::to_string(rng() % 200);
    ChatNick = env.ini.readString(kIniSection, "Name").value_or(randomNick);
    ChatHost = env.ini.readString(kIniSection, "IP").value_or(defaultChatHost);
    ChatPort = kDefaultChatPort;
    if (auto v = env.ini.readString(kIniSection, "Port"))
        ChatPort = parseIniInt(*v).value_or(kDefaultChatPort);
    if (ChatPort == 0) ChatPort = kDefaultChatPort;
    ChatHostMode = false;
    if (auto v = env.ini.readString(kIniSection, "Server"))
        ChatHostMode = parseIniInt(*v).value_or(0) != 0;
}

namespace {

// A value of another type than expected counts as absent.
std::optional<std::string> asText(const std::optional<StoredValue>& v) {
    if (!v || v->type != StoredValue::Type::Text) return std::nullopt;
    return v->text;
}

std::optional<int32_t> asInt(const std::optional<StoredValue>& v) {
    if (!v) return std::nullopt;
    if (v->type == StoredValue::Type::Int32) return v->number;
    // Stores that keep integers as text (a settings file) give them back so.
    if (v->type == StoredValue::Type::Text) return parseIniInt(v->text);
    return std::nullopt;
}

template <typename T> void readFlag(UserStore& store, const char* name, T& target) {
    if (auto n = asInt(store.read(name))) target = T(uint32_t(*n));
}

} // namespace

void Scanner::readUserSettings() {
    if (!env.user.openExisting()) {
        GamePath.clear();
        LogsDir.clear();
        GameCmdLine.clear();
        RefreshRate = 0;
        FilterParams = 0;
        return;
    }
    GamePath = asText(env.user.read("Zelk Path")).value_or("");
    LogsDir = asText(env.user.read("Zelk Logs")).value_or("");
    GameCmdLine = asText(env.user.read("Command Line")).value_or("");
    readFlag(env.user, "Logs", LogsOn);
    readFlag(env.user, "Colors", ColorsOn);
    readFlag(env.user, "Message", ShowMessageOn);
    readFlag(env.user, "Refresh Rate", RefreshRate);
    readFlag(env.user, "Filter params", FilterParams);
    readFlag(env.user, "Allow invite", AllowInvite);
    auto sections = env.user.read("Sections");
    if (sections && sections->type == StoredValue::Type::Binary && sections->bytes.size() == 10) {
        for (int k = 0; k < 5; ++k) {
            const auto& b = sections->bytes;
            int w = b[size_t(2 * k)] | (b[size_t(2 * k + 1)] << 8);
            w = std::clamp(w, kSections[size_t(k)].minWidth, 10000);
            env.window.setSectionWidth(k, w);
        }
    }
    env.user.close();
}

bool Scanner::writeIniSettings() {
    env.ini.writeString(kIniSection, "Name", ChatNick);
    env.ini.writeString(kIniSection, "IP", ChatHost);
    env.ini.writeString(kIniSection, "Port", std::to_string(ChatPort));
    env.ini.writeString(kIniSection, "Server", ChatHostMode ? "1" : "0");
    return env.ini.flush();
}

bool Scanner::writeUserSettings() {
    if (!env.user.openOrCreate()) return false;
    env.user.write("Zelk Path", StoredValue::ofText(GamePath));
    env.user.write("Zelk Logs", StoredValue::ofText(LogsDir));
    env.user.write("Command Line", StoredValue::ofText(GameCmdLine));
    env.user.write("Refresh Rate", StoredValue::ofInt(RefreshRate));
    env.user.write("Filter params", StoredValue::ofInt(FilterParams));
    env.user.write("Allow invite", StoredValue::ofInt(AllowInvite));
    env.user.write("Colors", StoredValue::ofInt(ColorsOn));
    env.user.write("Message", StoredValue::ofInt(ShowMessageOn));
    env.user.write("Logs", StoredValue::ofInt(LogsOn));
    std::vector<uint8_t> sections(10);
    for (int k = 0; k < 5; ++k) {
        const auto w = uint16_t(env.window.sectionWidth(k));
        sections[size_t(2 * k)] = uint8_t(w & 0xFF);
        sections[size_t(2 * k + 1)] = uint8_t(w >> 8);
    }
    env.user.write("Sections", StoredValue::ofBinary(sections));
    const bool ok = env.user.flush();
    env.user.close();
    return ok;
}

// ---- start-up, reconnect, shutdown

void Scanner::FormCreate() {
    rng.seed(env.clock.now() ^ uint32_t(std::time(nullptr)));
    readIniSettings();

    TrayHidden = Disconnected = DebugActive = RefreshTimeOk = ListComplete = MasterReady = false;
    RecvCarry.clear();
    SelectedServ = -1;
    NextAutoRefresh = env.clock.now() + uint32_t(RefreshRate) * 1000u;
    StatusIPShowAt = 0;
    LocalIP.clear();
    ScrollTop = 0;

    ++connection_;
    net.OpenSockets(kLocalTcpPort);
    // Whether or not an earlier run got to its end, its debug socket goes.
    if (net.debugOpen()) net.CloseDebugSocket();
    net.OpenDebugSocket();
    net.SendDebug(kHello);

    env.queue.setHook(
        [this](const Message& m, bool& handled) { guarded([&] { AppMessage(m, handled); }); });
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

    SortState.fill(MarkNone);
    SortState[ColHost] = MarkAsc;
    UpdateArrows();
    ServsClear();

    readUserSettings();
    DebugOut("Registry information loaded");
    Timer1->setEnabled(true);
    ConnectToBexil();
    env.window.setShowMessageChecked(ShowMessageOn == 1);
    if (ChatHostMode) {
        if (StartServer) StartServer();
    } else if (ClientConnect) {
        ClientConnect();
    }
    ++startups;
}

void Scanner::Timer2Timer() {
    ++ReconnectCount;
    if (!Disconnected) return;
    FormCreate();
    setCaption("Connecting... \xB9" + std::to_string(ReconnectCount));
}

std::string Scanner::spectatorFilePath() const {
    const size_t cut = GamePath.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? "" : GamePath.substr(0, cut + 1);
    return folder + "basezelk/zbstemp.cfg";
}

bool Scanner::FormCloseQuery() {
    closeAllowed = false;
    Timer2->setEnabled(false);
    DebugOut("Close2");
    // A store that cannot be written must not keep the user from quitting.
    std::string failed;
    if (!writeIniSettings()) failed += "the settings file";
    if (!writeUserSettings())
        failed += std::string(failed.empty() ? "" : " and ") + "the user settings";
    if (!failed.empty()) env.dialogs.reportError("Could not save " + failed + ".");
    env.window.destroyIPMemo();
    std::error_code ec;
    const std::filesystem::path spect = spectatorFilePath();
    if (std::filesystem::is_regular_file(spect, ec)) std::filesystem::remove(spect, ec);
    net.CloseDebugSocket();
    net.CloseSockets();
    closeAllowed = true;
    if (deactivateClientSocket) deactivateClientSocket();
    return closeAllowed;
}

} // namespace bexil
