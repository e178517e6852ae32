// Finding a game, the hub's side: the search field, the quick filters, the
// favourites and "Ping again". The session's finder chooses the rows; here
// they are drawn, the strip told and the ping limit's moment kept.
#include "hub/scanner.h"

#include <algorithm>
#include <iterator>

namespace bexil {

void Scanner::searchChanged(const std::string& text, bool fits) {
    // An empty text with `fits` false is still a search: something was typed that the code page
    // could not hold.
    if (text.empty() && fits) return searchEnded();
    searchOpen_ = true;
    session_.finder().setSearch(text, fits);
    // The old offset belonged to a different set of rows, so the results start from the top.
    view_.ScrollTop = 0;
    DrawServs();
}

// With no search open this clears the finder's text but draws nothing.
void Scanner::searchEnded() {
    const bool wasOpen = searchOpen_;
    searchOpen_ = false;
    session_.finder().setSearch("");
    // This draw settles the rows without the search, which scrollIntoView needs; the second one
    // below shows the new scroll position.
    if (wasOpen) DrawServs();
    // The selection may have been hidden: bring it back into view.
    if (wasOpen && list_.SelectedServ >= 0) {
        view_.scrollIntoView(list_.SelectedServ);
        DrawServs();
    }
}

namespace {
// Each quick filter: its flag, and its box on Setup's "Filter" page, which
// shows the same state as the list's menu.
struct QuickFilterDef {
    Scanner::QuickFilter which;
    SetupBox box;
    bool QuickFilters::*flag;
};
constexpr QuickFilterDef kQuickFilters[] = {
    {Scanner::QuickFilter::HideFull, BoxHideFull, &QuickFilters::hideFull},
    {Scanner::QuickFilter::HideEmpty, BoxHideEmpty, &QuickFilters::hideEmpty},
    {Scanner::QuickFilter::PingLimit, BoxPingLimit, &QuickFilters::pingLimitOn},
    {Scanner::QuickFilter::FavouritesOnly, BoxFavouritesOnly, &QuickFilters::favouritesOnly}};

// Relies on each QuickFilter having an entry in kQuickFilters, since the result is dereferenced
// without a check for the end. A new enumerator needs its entry there.
const QuickFilterDef& defOf(Scanner::QuickFilter which) {
    return *std::find_if(std::begin(kQuickFilters), std::end(kQuickFilters),
                         [which](const QuickFilterDef& d) { return d.which == which; });
}
} // namespace

std::optional<Scanner::QuickFilter> Scanner::quickFilterOfBox(SetupBox box) {
    for (const QuickFilterDef& d : kQuickFilters)
        if (d.box == box) return d.which;
    return std::nullopt;
}

bool Scanner::quickFilterOn(QuickFilter which) const {
    return session_.finder().filters.*defOf(which).flag;
}

void Scanner::setQuickFilter(QuickFilter which, bool on) {
    if (quickFilterOn(which) == on) return;
    const QuickFilterDef& d = defOf(which);
    session_.finder().filters.*d.flag = on;
    // The box's state is written directly instead of through setSetupChecked, which keeps the two
    // places in step without running the box's handler.
    setup.boxes[size_t(d.box)] = on;
    DrawServs();
}

// True means the limit was accepted, not that it changed. Going from 150 to 200 with the filter
// off only stores 200; the list is redrawn at once only while the filter is on.
bool Scanner::setPingLimit(long ms) {
    if (!QuickFilters::validPingLimit(ms)) return false;
    QuickFilters& f = session_.finder().filters;
    if (f.pingLimit == int(ms)) return true;
    f.pingLimit = int(ms);
    if (f.pingLimitOn) DrawServs();
    return true;
}

bool Scanner::pbFavouriteChecked() const {
    const TServ* s = list_.selectedServ();
    return s && session_.finder().favourites.contains(s->IP);
}

void Scanner::pbFavouriteClick() {
    const TServ* s = list_.selectedServ();
    if (!s) return;
    Favourites& favourites = session_.finder().favourites;
    if (favourites.contains(s->IP))
        favourites.remove(s->IP);
    else
        favourites.add(s->IP);
    // The row's mark comes from the favourites through view_.marked, so it needs a redraw even if
    // no row moves.
    DrawServs();
}

void Scanner::pbFavouritesFirstClick() {
    Finder& finder = session_.finder();
    finder.favouritesFirst = !finder.favouritesFirst;
    DrawServs();
}

void Scanner::pbPingAgainClick() {
    const TServ* s = list_.selectedServ();
    if (!s) return;
    if (session_.pingAgain(s->IP)) DrawServs();
}

// DrawServs calls this after prepareShown, so the counts are current, and before layoutScroll, so
// the strip's presence is known by then. With 12 of 40 rows left the count reads "12 of 40 shown";
// with all 40 shown and no search open, the strip is hidden and its count is empty.
void Scanner::updateFindStrip() {
    const int all = int(list_.FilteredServs.size());
    const int shown = list_.shownCount();
    MainWindowPort::FindStrip strip;
    strip.searchOpen = searchOpen_;
    strip.visible = searchOpen_ || shown < all;
    if (strip.visible)
        strip.count = std::to_string(shown) + " of " + std::to_string(all) + " shown";
    view_.setStripShown(strip.visible);
    // DrawServs runs often, so the window is told only when the strip differs from the last one
    // sent.
    if (strip == strip_) return;
    strip_ = strip;
    env.window.setFindStrip(strip_);
}

// DrawServs calls this on each draw, so the timer follows the newest due moment, or stops when
// there is none. When it fires it disables itself and draws, which leads back here for the next
// one.
void Scanner::scheduleShownChange() {
    const std::optional<uint32_t> due = session_.shownChangeDue();
    if (!due) {
        shownTimer->setEnabled(false);
        return;
    }
    // The signed difference lets a moment already past come out negative: due at 1000 with the
    // clock at 1040 gives -40, which is raised to 1 ms below instead of becoming a huge unsigned
    // wait.
    const int32_t wait = int32_t(*due - env.clock.now());
    shownTimer->setEnabled(false);
    shownTimer->setInterval(uint32_t(std::max<int32_t>(wait, 1)));
    shownTimer->setEnabled(true);
}

} // namespace bexil
