// The drawn server list. DrawServs settles at once everything a user or a
// test can observe besides the picture and the web script; those two are
// deferred to flushDeferred, so a burst of records costs one rendering.
#include "app/core/scanner.h"
#include "serverlist/markup.h"

#include <algorithm>

namespace bexil {

namespace {

constexpr int kVisibleRows = 7; // six full rows and the top of a seventh
constexpr int kScrollRows = 8;  // more rows than this need the scroll bar
constexpr int kTextInset = 5;
constexpr int kTextTop = 3;
constexpr int kStatusX = 5, kStatusY = 5;
constexpr int kPingGood = 50, kPingFair = 110;
constexpr int kNoPing = -1;
constexpr int kArrowParked = -9;
constexpr int kHostArrowX = 54;
// Just right of each caption of columns 1 to 5.
constexpr std::array<int, kColumns - 1> kArrowOffsets{27, 27, 28, 18, 28};
constexpr const char* kSoundDetected = "Sound01";
constexpr const char* kBalloonTitle = "Server detected";
constexpr int kBalloonSeconds = 10;

std::array<int, kColumns> headerLefts(const MainWindowPort& window) {
    std::array<int, kColumns> lefts{};
    for (int k = 1; k < kColumns; ++k)
        lefts[size_t(k)] = lefts[size_t(k - 1)] + window.sectionWidth(k - 1);
    return lefts;
}

void clearArea(Canvas& canvas) {
    canvas.fillRect(0, 0, canvas.width(), canvas.height(), kWhite);
}

// Characters past the right edge cannot be seen, and x only grows: stop there.
void drawMarked(Canvas& canvas, int x, int y, const std::string& text, bool selected) {
    const Rgb background = rowBackground(selected);
    Rgb colour = defaultTextColour(selected);
    bool codeNext = false;
    for (size_t q = 0; q < text.size() && x < canvas.width(); ++q) {
        const char ch = text[q];
        if (ch == kCodeCaret && q + 1 < text.size() && text[q + 1] != kCodeCaret) {
            codeNext = true;
        } else if (codeNext) {
            colour = codeColour(ch, selected);
            codeNext = false;
        } else {
            const auto byte = uint8_t(ch);
            canvas.drawChar(x, y, byte, colour, background);
            x += canvas.charWidth(byte) + 1;
        }
    }
}

// Nobody on the server: colour 3; full: red.
std::string loadText(const std::string& load) {
    constexpr size_t kMaxPos = 2;
    if (!load.empty() && load[0] == '0') return "^3" + load;
    if (load.size() > kMaxPos && load[0] == load[kMaxPos]) return "^1" + load;
    return load;
}

// Up to 50 both codes are put in front and the later one, green, wins.
std::string pingText(int ping) {
    std::string t = std::to_string(ping);
    if (ping <= kPingGood) t = "^2" + t;
    if (ping <= kPingFair) t = "^3" + t;
    if (ping > kPingFair) t = "^1" + t;
    return t;
}

void notifyDetected(Desktop& desktop, const TServ& last) {
    desktop.playSoundResource(kSoundDetected);
    desktop.trayBalloon(kBalloonTitle, stripcodes(last.HostName) + " | " + last.Map,
                        kBalloonSeconds);
}

} // namespace

void Scanner::DrawServs() {
    lefts_ = headerLefts(env.window);
    FilterServs();
    const int n = int(FilteredServs.size());
    if (ListComplete) {
        DebugOut("Check complete " + std::to_string(n) + " servers");
        SelectedServ = ip2serv(SelectedIP);
        if (SelectedServ == -1) SelectedServ = 0;
    }
    if (n > kScrollRows) {
        DebugOut("Scroll enabled");
        scrollEnabled = true;
        scrollMax = n - 1;
        ScrollTop = std::clamp(ScrollTop, 0, n - 1);
    } else {
        scrollEnabled = false;
        ScrollTop = 0;
    }
    env.window.setScrollBar(scrollEnabled, scrollMax, ScrollTop);

    if (n == 0) {
        NotifyArmed = true;
        SelectedServ = -1;
    } else if (ShowMessageOn == 1 && NotifyArmed) {
        notifyDetected(env.desktop, FilteredServs.back());
        NotifyArmed = false;
    }
    viewDirty_ = true;
    // A rewrite still waiting from while "Save logs" was on goes out first.
    if (webDirty_ && webLogsOnAtDraw_ && LogsOn != 1) writeWebScriptNow();
    webDirty_ = true;
    webLogsOnAtDraw_ = LogsOn == 1;
    UpdateTitle();
}

void Scanner::renderView() {
    viewDirty_ = false;
    clearArea(env.canvas);
    if (FilteredServs.empty())
        drawMarked(env.canvas, kStatusX, kStatusY, "No servers", false);
    else
        drawRows();
    env.canvas.present();
    env.window.listChanged();
}

// Only the rows inside the area are drawn; the others cost nothing.
void Scanner::drawRows() {
    const int n = int(FilteredServs.size());
    for (int i = std::max(0, ScrollTop); i < n && i - ScrollTop < kVisibleRows; ++i) {
        const int p = i - ScrollTop;
        const TServ& s = FilteredServs[size_t(i)];
        const bool selected = i == SelectedServ;
        const int y = kRowHeight * p + kTextTop;
        const std::array<std::string, kColumns> texts{
            ColorsOn == 1 ? s.HostName : cleanstr(s.HostName),
            s.Map,
            s.GameType,
            loadText(s.Load),
            s.IP,
            s.Ping == kNoPing ? std::string() : pingText(s.Ping)};
        for (int k = 0; k < kColumns; ++k) {
            if (k == ColPing && s.Ping == kNoPing) continue;
            ServsCell(left(k), p);
            drawMarked(env.canvas, left(k) + kTextInset, y, texts[size_t(k)], selected);
        }
    }
}

// A clear from outside a redraw replaces whatever was about to be drawn.
void Scanner::ServsClear() {
    viewDirty_ = false;
    clearArea(env.canvas);
    env.canvas.present();
    env.window.listChanged();
}

// Part of a redraw: the band takes the background of the row shown there.
void Scanner::ServsCell(int leftX, int p) {
    const bool selected = ScrollTop + p == SelectedServ;
    env.canvas.fillRect(leftX, kRowHeight * p, env.canvas.width(), kRowHeight * (p + 1),
                        rowBackground(selected));
}

// Status texts land on top of the list as it stands, so a pending redraw
// is drawn first.
void Scanner::ServsTextOut(int x, int y, const std::string& text, bool selected) {
    if (viewDirty_) renderView();
    drawMarked(env.canvas, x, y, text, selected);
    env.canvas.present();
    env.window.listChanged();
}

// Reads the header itself: a resize moves the arrows before any redraw.
void Scanner::UpdateArrows() {
    const auto lefts = headerLefts(env.window);
    int ascX = kArrowParked, descX = kArrowParked;
    for (int c = 0; c < kColumns; ++c) {
        const int x = c == 0 ? kHostArrowX : lefts[size_t(c)] + kArrowOffsets[size_t(c - 1)];
        if (SortState[size_t(c)] == MarkAsc) ascX = x;
        if (SortState[size_t(c)] == MarkDesc) descX = x;
    }
    env.window.placeArrows(ascX, descX);
}

void Scanner::hcTopServsSectionResize(int) {
    UpdateArrows();
    if (MasterReady) DrawServs();
}

void Scanner::sbScrollChange(int position) {
    ScrollTop = position;
    DrawServs();
}

} // namespace bexil
