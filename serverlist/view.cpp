// The drawn server list. Drawing is deferred by the owner: markDirty() after
// every change, render() once per burst, when the picture is about to be seen.
#include "serverlist/view.h"

#include "serverlist/markup.h"

#include <algorithm>
#include <vector>

namespace bexil {

namespace {

// At the default height the area shows six rows whole and the top of a
// seventh, and the scroll bar comes only with a ninth row.
constexpr int kDefaultScrollRows = 8;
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

constexpr uint8_t kEllipsis = 0x85; // "…" in Windows-1251
constexpr int kNoEdge = 1 << 30;

// How many characters of the text are drawn before "…" when the text, from
// x, runs past the edge; -1 when it fits.
int charsBeforeEllipsis(const Canvas& canvas, int x, const std::string& text, int edge) {
    std::vector<int> starts; // x of each drawn character
    bool codeNext = false, cut = false;
    for (size_t q = 0; q < text.size() && !cut; ++q) {
        const char ch = text[q];
        if (ch == kCodeCaret && q + 1 < text.size() && text[q + 1] != kCodeCaret) {
            codeNext = true;
        } else if (codeNext) {
            codeNext = false;
        } else {
            const int w = canvas.charWidth(uint8_t(ch));
            starts.push_back(x);
            cut = x + w > edge;
            x += w + 1;
        }
    }
    if (!cut) return -1;
    const int room = edge - canvas.charWidth(kEllipsis);
    int keep = int(starts.size()) - 1;
    while (keep > 0 && starts[size_t(keep)] > room)
        --keep;
    return keep;
}

// Characters past the right edge cannot be seen, and x only grows: stop
// there. A text that runs past the edge given ends in "…" before it.
void drawMarked(Canvas& canvas, int x, int y, const std::string& text, bool selected,
                int edge = kNoEdge, const std::optional<Rgb>& only = std::nullopt) {
    const Rgb background = rowBackground(selected);
    Rgb colour = only ? *only : defaultTextColour(selected);
    const int keep = edge == kNoEdge ? -1 : charsBeforeEllipsis(canvas, x, text, edge);
    int drawn = 0;
    bool codeNext = false;
    for (size_t q = 0; q < text.size() && x < canvas.width(); ++q) {
        const char ch = text[q];
        if (ch == kCodeCaret && q + 1 < text.size() && text[q + 1] != kCodeCaret) {
            codeNext = true;
        } else if (codeNext) {
            if (!only) colour = codeColour(ch, selected);
            codeNext = false;
        } else {
            if (drawn == keep) {
                canvas.drawChar(x, y, kEllipsis, colour, background);
                return;
            }
            const auto byte = uint8_t(ch);
            canvas.drawChar(x, y, byte, colour, background);
            x += canvas.charWidth(byte) + 1;
            ++drawn;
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

int ServerView::hostStretch() const {
    return std::max(0, canvas_.width() - kListWidth);
}

void ServerView::layoutColumns() {
    lefts_ = leftsOf(settings_.Sections);
    for (int k = 1; k < kColumns; ++k)
        lefts_[size_t(k)] += hostStretch();
}

int ServerView::fullRows() const {
    const int strip = stripShown_ ? kRowHeight : 0;
    return std::max(1, (canvas_.height() - strip) / kRowHeight);
}

// A taller area shows the bar as soon as a row is not shown whole.
int ServerView::scrollRows() const {
    const int whole = canvas_.height() / kRowHeight;
    return canvas_.height() <= kListHeight ? kDefaultScrollRows : whole;
}

bool ServerView::layoutScroll(int n) {
    if (n > scrollRows()) {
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
    if (row >= ScrollTop + fullRows()) ScrollTop = row - fullRows() + 1;
}

void ServerView::render() {
    dirty_ = false;
    clearArea(canvas_);
    if (list_.FilteredServs.empty())
        drawMarked(canvas_, kStatusX, kStatusY, "No servers", false, kNoEdge, greyed);
    else
        drawRows();
    canvas_.present();
}

// Only the rows inside the area are drawn; the others cost nothing.
void ServerView::drawRows() {
    const int n = list_.shownCount();
    const int visibleRows = (canvas_.height() + kRowHeight - 1) / kRowHeight;
    for (int i = std::max(0, ScrollTop); i < n && i - ScrollTop < visibleRows; ++i) {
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
            // Host and map names cut by the next column end in "…".
            const int edge = k == ColHost || k == ColMap ? left(k + 1) : kNoEdge;
            drawMarked(canvas_, left(k) + kTextInset, y, texts[size_t(k)], selected, edge,
                       greyed);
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
    auto lefts = leftsOf(settings_.Sections);
    for (int k = 1; k < kColumns; ++k)
        lefts[size_t(k)] += hostStretch();
    int ascX = kArrowParked, descX = kArrowParked;
    for (int c = 0; c < kColumns; ++c) {
        const int x = c == 0 ? kHostArrowX : lefts[size_t(c)] + kArrowOffsets[size_t(c - 1)];
        if (list_.SortState[size_t(c)] == MarkAsc) ascX = x;
        if (list_.SortState[size_t(c)] == MarkDesc) descX = x;
    }
    return {ascX, descX};
}

} // namespace bexil
