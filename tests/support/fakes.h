#pragma once
// Fakes of the platform layer and the window, and a rig that builds the core
// on them with a manual clock.
#include "hub/scanner.h"
#include "platform/clock.h"
#include "platform/timer.h"
#include "tests/support/chat_fakes.h"
#include "tests/support/launcher_fakes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bexil::test {

// Sockets are real, but nothing watches them: tests drive notifications.
class NullWatcher : public SocketWatcher {
  public:
    void watch(int fd, Ready cb) override { ready[fd] = std::move(cb); }
    void setRead(int fd, bool on) override { reading[fd] = on; }
    void setWrite(int fd, bool on) override { writing[fd] = on; }
    void unwatch(int fd) override {
        ready.erase(fd);
        reading.erase(fd);
        writing.erase(fd);
    }
    // Reports readiness of every watched socket as poll() sees it now.
    void pollOnce(int timeoutMs = 0);
    std::map<int, Ready> ready;
    std::map<int, bool> reading, writing;
};

class MemoryIni : public IniStore {
  public:
    std::optional<std::string> readString(const std::string& section,
                                          const std::string& name) override {
        auto it = values.find(section + "/" + name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void writeString(const std::string& section, const std::string& name,
                     const std::string& value) override {
        values[section + "/" + name] = value;
        writes.push_back(name);
    }
    bool flush() override { return !failFlush; }
    std::map<std::string, std::string> values;
    std::vector<std::string> writes;
    bool failFlush = false;
};

class MemoryUserStore : public UserStore {
  public:
    bool openExisting() override { return exists; }
    bool openOrCreate() override {
        if (failOpen) return false;
        exists = true;
        return true;
    }
    std::optional<StoredValue> read(const std::string& name) override {
        auto it = values.find(name);
        if (!exists || it == values.end()) return std::nullopt;
        return it->second;
    }
    void write(const std::string& name, const StoredValue& v) override {
        values[name] = v;
        writes.push_back(name);
    }
    bool flush() override { return !failFlush; }
    void close() override {}
    bool exists = false, failFlush = false, failOpen = false;
    std::map<std::string, StoredValue> values;
    std::vector<std::string> writes;
};

class FakeDialogs : public Dialogs {
  public:
    void messageBox(const std::string& text, const std::string& caption) override {
        boxes.push_back({text, caption});
        if (onBox) onBox();
    }
    void reportError(const std::string& text) override {
        errors.push_back(text);
        if (onError) onError();
    }
    struct Box {
        std::string text, caption;
    };
    std::vector<Box> boxes;
    std::vector<std::string> errors;
    std::function<void()> onBox, onError;
};

class FakeDesktop : public Desktop {
  public:
    void playSoundResource(const std::string& name) override { sounds.push_back(name); }
    void trayBalloon(const std::string& title, const std::string& text, int seconds) override {
        balloons.push_back({title, text, seconds});
    }
    void setClipboardText(const std::string& text) override { clipboard = text; }
    void openUrl(const std::string& url) override { urls.push_back(url); }
    struct Balloon {
        std::string title, text;
        int seconds;
    };
    std::vector<std::string> sounds, urls;
    std::vector<Balloon> balloons;
    std::string clipboard;
};

// Records every call; characters are a fixed width so positions are exact.
class RecordingCanvas : public Canvas {
  public:
    struct Glyph {
        int x, y;
        uint8_t ch;
        Rgb colour, background;
        int seq; // position among all drawing calls
    };
    struct Fill {
        int left, top, right, bottom;
        Rgb colour;
        int seq;
    };
    int width() const override { return w; }
    int height() const override { return h; }
    // The list area of a larger window.
    int w = kListWidth, h = kListHeight;
    void fillRect(int l, int t, int r, int b, Rgb c) override {
        fills.push_back({l, t, r, b, c, calls++});
    }
    void drawChar(int x, int y, uint8_t ch, Rgb c, Rgb bg) override {
        glyphs.push_back({x, y, ch, c, bg, calls++});
    }
    int charWidth(uint8_t) const override { return charW; }
    void present() override { ++presents; }
    void reset() {
        glyphs.clear();
        fills.clear();
    }
    // The characters drawn at row y (top), in drawing order.
    std::string textAt(int y) const;
    std::vector<Glyph> glyphs;
    std::vector<Fill> fills;
    int charW = 6;
    int presents = 0;
    int calls = 0;
};

// The desktop's notification service: there or not, and what it was given.
class FakeNotices : public Notices {
  public:
    struct Shown {
        Notice notice;
        std::function<void(const std::string&)> onAction;
        std::function<void()> onFailed;
    };
    bool notify(const Notice& notice, std::function<void(const std::string&)> onAction,
                std::function<void()> onFailed) override {
        if (!available) return false;
        shown.push_back({notice, std::move(onAction), std::move(onFailed)});
        return true;
    }
    bool available = false;
    std::vector<Shown> shown;
};

class FakeBusSignals : public BusSignals {
  public:
    void listChanged(int servers, int players) override { changes.push_back({servers, players}); }
    std::vector<std::pair<int, int>> changes;
};

class FakeWindow : public MainWindowPort {
  public:
    void setCaption(const std::string& t) override { caption = t; }
    void setStatusPanel(int p, const std::string& t) override { panels[p] = t; }
    void createIPMemo() override {
        ++memoCreated;
        memoExists = true;
        memoVisible = false;
    }
    void destroyIPMemo() override { memoExists = false; }
    void setIPMemoText(const std::string& t) override { memoText = t; }
    void setIPMemoVisible(bool v) override { memoVisible = v; }
    bool ipMemoVisible() const override { return memoVisible; }
    void paintBevel() override { ++bevelPaints; }
    void drawButtonImage(int button, int image) override {
        buttonImages[button] = image;
        ++buttonDraws;
    }
    void repaintButtons() override { ++buttonRepaints; }
    void setSectionWidth(int s, int w) override { widths[size_t(s)] = w; }
    void createArrows() override { ++arrowsCreated; }
    void placeArrows(int a, int d) override {
        ascX = a;
        descX = d;
    }
    void setScrollBar(bool en, int max, int pos) override {
        ++scrollBarSets; // once per DrawServs
        scrollEnabled = en;
        scrollMax = max;
        scrollPos = pos;
    }
    void setShowMessageChecked(bool c) override {
        const bool changed = c != showMessage;
        showMessage = c;
        if (changed && onShowMessage) onShowMessage(c);
    }
    void listChanged() override { ++listChanges; }
    void openSetupAtGamePath() override { ++setupOpenings; }
    int setupOpenings = 0;
    void setFindStrip(const FindStrip& s) override {
        strip = s;
        ++stripSets;
    }
    FindStrip strip;
    int stripSets = 0;
    void showHistory(const history::Picture& p) override { histories.push_back(p); }
    std::vector<history::Picture> histories;
    void showMainWindow() override {
        visible = true;
        ++shows;
    }
    void hideMainWindow() override {
        visible = false;
        ++hides;
    }
    bool mainWindowShown() const override { return visible; }
    bool visible = true;
    int shows = 0, hides = 0;

    std::string caption, memoText;
    std::string panels[2];
    int memoCreated = 0, bevelPaints = 0, buttonDraws = 0, buttonRepaints = 0, arrowsCreated = 0;
    bool memoExists = false, memoVisible = false;
    std::array<int, 6> buttonImages{-1, -1, -1, -1, -1, -1}; // by button 1..5
    std::array<int, kColumns> widths{166, 88, 42, 45, 106, 43};
    int ascX = -9, descX = -9;
    bool scrollEnabled = false;
    int scrollMax = 3, scrollPos = 0, scrollBarSets = 0;
    bool showMessage = false;
    std::function<void(bool)> onShowMessage;
    int listChanges = 0;
};

// The master conversation brought where a test of the hub needs it, the way
// the program gets there: by the records the master sends and the tick.
// The version record: the master is ready and the first list is asked for,
// which empties the list.
void feedVersion(Scanner& core);
// The end-of-list record: the list is complete.
void feedEndOfList(Scanner& core);
// The cool-down after the last request runs out at a tick: the time gate
// opens while the master is ready.
void passCooldown(Scanner& core, ManualClock& clock);
// Ready, the time gate open and the list complete: the tick comes before the
// list's end, so that it cannot start an automatic refresh.
void openRefresh(Scanner& core, ManualClock& clock);
// The master closed the connection, as the socket layer tells it.
void closeByMaster(Scanner& core);

// The core on fakes. Sockets are real (loopback); tests that must not bind the
// fixed ports leave openSockets off.
struct Rig {
    explicit Rig(uint32_t startTick = 1000000);
    ~Rig();
    Scanner& core() { return *scanner; }
    ManualTimer& timer1() { return *static_cast<ManualTimer*>(scanner->Timer1.get()); }
    ManualTimer& timer2() { return *static_cast<ManualTimer*>(scanner->Timer2.get()); }
    // Sends a master-server read straight to processMessage.
    void feed(const std::string& bytes) { scanner->processMessage(bytes); }
    // The core as it stands after the version record: gates open, list asked.
    void connectedWithVersion();
    void endOfList() { feedEndOfList(*scanner); }
    void passCooldown() { test::passCooldown(*scanner, clock); }
    void closeByMaster() { test::closeByMaster(*scanner); }
    static std::string record(const std::string& ip, const std::string& host,
                              const std::string& map, char type, char players, char max);

    ManualClock clock;
    MessageQueue queue;
    NullWatcher watcher;
    ManualTimerFactory timers;
    MemoryIni ini;
    MemoryUserStore user;
    FakeDialogs dialogs;
    FakeDesktop desktop;
    RecordingCanvas canvas;
    FakeWindow window;
    Journal journal;
    FakeProcesses processes{journal};
    FakeWindows windows{journal};
    FakeTcpFactory tcp;
    FakeChatArea chatArea;
    FakeNotices notices;
    FakeBusSignals bus;
    std::unique_ptr<Scanner> scanner;
};

} // namespace bexil::test
