// The list's side of the hub: the session's changes to the drawn list, the
// notices and the title.
// DrawServs settles at once everything a user or a test can observe besides
// the picture and the web script; those two wait for flushDeferred, so a
// burst of records costs one rendering.
#include "hub/scanner.h"

#include <algorithm>

namespace bexil {

namespace {
constexpr const char* kSoundDetected = "Sound01";
constexpr const char* kBalloonTitle = "Server detected";
constexpr int kBalloonSeconds = 10;
} // namespace

void Scanner::DrawServs() {
    drawOwed_ = false;
    view_.layoutColumns();
    const int n = session_.prepareShown();
    updateFindStrip();
    if (view_.layoutScroll(n)) DebugOut("Scroll enabled");
    env.window.setScrollBar(view_.scrollEnabled, view_.scrollMax, view_.ScrollTop);
    scheduleShownChange();

    // The notice counts the list, not what a search or a filter leaves of it.
    if (list_.FilteredServs.empty()) {
        view_.NotifyArmed = true;
    } else if (settings_.ShowMessageOn == 1 && view_.NotifyArmed) {
        notifyDetected();
        view_.NotifyArmed = false;
    }
    view_.markDirty();
    session_.shown(n);
    UpdateTitle();
}

void Scanner::notifyDetected() {
    const TServ& last = list_.FilteredServs.back();
    env.desktop.playSoundResource(kSoundDetected);
    serverNotice(kBalloonTitle, stripcodes(last.HostName) + " | " + last.Map, kBalloonSeconds,
                 last.IP);
}

void Scanner::renderView() {
    if (showingKept_) {
        view_.markClean();
        keptView_.greyed = disabledText;
        keptView_.layoutColumns();
        keptView_.render();
    } else {
        view_.render();
    }
    env.window.listChanged();
}

void Scanner::renderPending() {
    if (view_.dirty()) renderView();
}

void Scanner::flushDeferred() {
    if (view_.dirty()) {
        if (lazyRender)
            env.window.listChanged();
        else
            renderView();
    }
    reports_.flush();
    if (captionDirty_) {
        captionDirty_ = false;
        env.window.setCaption(Caption);
    }
}

void Scanner::ServsClear() {
    view_.ServsClear();
    env.window.listChanged();
}

void Scanner::ServsTextOut(int x, int y, const std::string& text, bool selected) {
    if (view_.dirty()) renderView();
    view_.ServsTextOut(x, y, text, selected);
    env.window.listChanged();
}

void Scanner::UpdateArrows() {
    const auto [ascX, descX] = view_.arrowPositions();
    env.window.placeArrows(ascX, descX);
}

void Scanner::hcTopServsSectionClick(int section) {
    if (section < 0 || section >= kColumns) return;
    list_.sortBySection(section, settings_.ReaderOrder == 1 ? SortOrder::Reader : SortOrder::Plain);
    UpdateArrows();
    if (master_.MasterReady()) DrawServs();
}

void Scanner::hcTopServsSectionResize(int section, int width) {
    if (section < 0 || section >= kColumns) return;
    settings_.Sections[size_t(section)] = width;
    UpdateArrows();
    if (master_.MasterReady()) DrawServs();
}

void Scanner::listAreaChanged() {
    UpdateArrows();
    // The kept list has no master behind it, but the new area must show it too.
    if (showingKept_)
        renderView();
    else if (master_.MasterReady())
        DrawServs();
}

void Scanner::imServsMouseDown(int /*button*/, int /*x*/, int y) {
    if (y < 0) return;
    if (list_.selectRow(long(view_.ScrollTop) + y / kRowHeight)) DrawServs();
}

void Scanner::moveSelection(ListMove move) {
    const int kPage = view_.fullRows();
    const int n = list_.shownCount();
    if (n == 0) return;
    const int at = list_.SelectedServ;
    int row = 0;
    switch (move) {
    case ListMove::Up:
        row = at - 1;
        break;
    case ListMove::Down:
        row = at < 0 ? 0 : at + 1;
        break;
    case ListMove::PageUp:
        row = at - kPage;
        break;
    case ListMove::PageDown:
        row = at < 0 ? 0 : at + kPage;
        break;
    case ListMove::Home:
        row = 0;
        break;
    case ListMove::End:
        row = n - 1;
        break;
    }
    row = std::clamp(row, 0, n - 1);
    view_.scrollIntoView(row);
    list_.selectRow(row);
    DrawServs();
}

void Scanner::sbScrollChange(int position) {
    view_.ScrollTop = position;
    DrawServs();
}

void Scanner::CopyServToClb() {
    const std::string line = list_.copyLine();
    if (!line.empty()) env.desktop.setClipboardText(line);
}

} // namespace bexil
