// The drawn server list. Drawing is deferred by the owner: markDirty() after
// every change, render() once per burst, when the picture is about to be seen.
#include "serverlist/view.h"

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
constexpr Rgb kMark{214, 150, 0}, kMarkOnSelected{255, 214, 64};
constexpr int kHostArrowX = 54;
// Just right of each caption of columns 1 to 5.
constexpr std::array<int, kColumns - 1> kArrowOffsets{27, 27, 28, 18, 28};

std::array<int, kColumns> leftsOf(const ColumnWidths& widths) {
    std::array<int, kColumns> lefts{};
    for (int k = 1; k < kColumns; ++k)
        lefts[size_t(k)] = lefts[size_t(k - 1)] + widths[size_t(k - 1)];
    return lefts;
}

void clearArea(Canvas& canvas) {
    canvas.fillRect(0, 0, canvas.width(), canvas.height(), kWhite);
}

// Characters past the right edge cannot be seen, and x only grows: stop there.
void drawMarked(Canvas& canvas, int x, int y, const std::string& text, bool selected,
                const std::optional<Rgb>& only = std::nullopt) {
    const Rgb background = rowBackground(selected);
    Rgb colour = only ? *only : defaultTextColour(selected);
    bool codeNext = false;
    for (size_t q = 0; q < text.size() && x < canvas.width(); ++q) {
        const char ch = text[q];
        if (ch == kCodeCaret && q + 1 < text.size() && text[q + 1] != kCodeCaret) {
            codeNext = true;
        } else if (codeNext) {
            if (!only) colour = codeColour(ch, selected);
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

} // namespace

ServerView::ServerView(const ServerList& list, const Settings& settings, Canvas& canvas)
    : list_(list), settings_(settings), canvas_(canvas), lefts_(leftsOf(settings.Sections)) {}

void ServerView::layoutColumns() {
    lefts_ = leftsOf(settings_.Sections);
}

bool ServerView::layoutScroll(int n) {
    if (n > kScrollRows) {
        scrollEnabled = true;
        scrollMax = n - 1;
        ScrollTop = std::clamp(ScrollTop, 0, n - 1);
    } else {
        scrollEnabled = false;
        ScrollTop = 0;
    }
    return scrollEnabled;
}

void ServerView::scrollIntoView(int row) {
    if (row < ScrollTop) ScrollTop = row;
    if (row >= ScrollTop + fullRows_) ScrollTop = row - fullRows_ + 1;
}

void ServerView::render() {
    dirty_ = false;
    clearArea(canvas_);
    if (list_.FilteredServs.empty())
        drawMarked(canvas_, kStatusX, kStatusY, "No servers", false, greyed);
    else
        drawRows();
    canvas_.present();
}

// Only the rows inside the area are drawn; the others cost nothing.
void ServerView::drawRows() {
    const int n = list_.shownCount();
    for (int i = std::max(0, ScrollTop); i < n && i - ScrollTop < kVisibleRows; ++i) {
        const int p = i - ScrollTop;
        const TServ& s = list_.shownServ(i);
        const bool selected = i == list_.SelectedServ;
        const int y = kRowHeight * p + kTextTop;
        const std::array<std::string, kColumns> texts{
            settings_.ColorsOn == 1 ? s.HostName : cleanstr(s.HostName),
            s.Map,
            s.GameType,
            loadText(s.Load),
            s.IP,
            s.Ping == kNoPing ? std::string() : pingText(s.Ping)};
        for (int k = 0; k < kColumns; ++k) {
            if (k == ColPing && s.Ping == kNoPing) continue;
            ServsCell(left(k), p);
            if (k == ColHost && marked && marked(s.IP)) drawMark(left(k), kRowHeight * p, selected);
            drawMarked(canvas_, left(k) + kTextInset, y, texts[size_t(k)], selected, greyed);
        }
    }
}

// A small diamond in the margin left of the host name, inside its column.
void ServerView::drawMark(int leftX, int top, bool selected) {
    const Rgb colour = selected ? kMarkOnSelected : kMark;
    constexpr int kHalf = 2, kMiddle = kRowHeight / 2;
    for (int d = -kHalf; d <= kHalf; ++d) {
        const int half = kHalf - (d < 0 ? -d : d);
        canvas_.fillRect(leftX + kHalf - half, top + kMiddle + d, leftX + kHalf + half + 1,
                         top + kMiddle + d + 1, colour);
    }
}

// A clear from outside a redraw replaces whatever was about to be drawn.
void ServerView::ServsClear() {
    dirty_ = false;
    clearArea(canvas_);
    canvas_.present();
}

// Part of a redraw: the band takes the background of the row shown there.
void ServerView::ServsCell(int leftX, int p) {
    const bool selected = ScrollTop + p == list_.SelectedServ;
    canvas_.fillRect(leftX, kRowHeight * p, canvas_.width(), kRowHeight * (p + 1),
                     rowBackground(selected));
}

// Status texts land on top of the list as it stands, so a pending redraw
// is drawn first.
void ServerView::ServsTextOut(int x, int y, const std::string& text, bool selected) {
    if (dirty_) render();
    drawMarked(canvas_, x, y, text, selected);
    canvas_.present();
}

// From the widths as they are now: a resize moves the arrows before any redraw.
std::pair<int, int> ServerView::arrowPositions() const {
    const auto lefts = leftsOf(settings_.Sections);
    int ascX = kArrowParked, descX = kArrowParked;
    for (int c = 0; c < kColumns; ++c) {
        const int x = c == 0 ? kHostArrowX : lefts[size_t(c)] + kArrowOffsets[size_t(c - 1)];
        if (list_.SortState[size_t(c)] == MarkAsc) ascX = x;
        if (list_.SortState[size_t(c)] == MarkDesc) descX = x;
    }
    return {ascX, descX};
}

} // namespace bexil
