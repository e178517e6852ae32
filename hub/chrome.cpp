/*
 * Answers the pointer, the Ctrl shortcuts and the tray icon, and composes the window's caption.
 * The hovered button is kept in chrome.ButtonState, and UpdateButtons redraws the pictures only
 * when that changes. A press on Refresh either reconnects or asks for a new list, depending on
 * whether the master connection stands.
 */
#include "hub/scanner.h"

namespace bexil {

// Both edges count as inside: the first button runs from x = 21 to 21 + 72, so 93 still hits it.
bool inRect(int x, int y, const Rect& r) {
    return r.Left <= x && x <= r.Right && r.Top <= y && y <= r.Bottom;
}

void Scanner::UpdateButtons(int x, int y) {
    uint8_t state = BtnNone;
    for (int b = 0; b < 5; ++b) {
        const ButtonDef& d = kButtons[size_t(b)];
        if (inRect(x, y, {d.left, d.top, d.left + kButtonW, d.top + kButtonH}))
            state = uint8_t(b + 1);
    }
    if (state == chrome.ButtonState) return;
    for (int b = 0; b < 5; ++b)
        env.window.drawButtonImage(b + 1, kButtons[size_t(b)].normalImage);
    // The Refresh button lights up only while a refresh is allowed.
    if (state != BtnNone && (state != BtnRefresh || master_.refreshAllowed()))
        env.window.drawButtonImage(state, kButtons[size_t(state - 1)].hoverImage);
    env.window.repaintButtons();
    // Refresh is recorded as hovered even while it stays unlit; listEnded relies on that to light
    // it later without the pointer moving.
    chrome.ButtonState = state;
}

void Scanner::refreshButtonRedraw() {
    // Cleared first, or UpdateButtons would find the state unchanged and return before drawing.
    chrome.ButtonState = BtnNone;
    UpdateButtons(kButtons[1].left + 1, kButtons[1].top + 1);
}

void Scanner::UpdateTitle() {
    if (!master_.MasterReady()) {
        setCaption("Tirvane");
        return;
    }
    setCaption("Tirvane - " + std::to_string(list_.FilteredServs.size()) + " servers / " +
               std::to_string(list_.playerSum()) + " players.");
}

// The window gets the text from flushDeferred, so of several captions set in one burst only the
// last is shown.
void Scanner::setCaption(const std::string& text) {
    Caption = text;
    captionDirty_ = true;
}

void Scanner::FormKeyDown(char physicalKey, bool ctrl) {
    if (!ctrl) return;
    if (physicalKey == 'C') {
        CopyServToClb();
    } else if (physicalKey == 'R') {
        if (master_.Disconnected() || lastAttemptFailed)
            iRefreshClick();
        else
            CheckServers();
    }
}

void Scanner::TrayIconMouseDown() {
    if (chrome.TrayHidden) {
        env.window.showMainWindow();
        chrome.TrayHidden = false;
    } else {
        env.window.hideMainWindow();
        chrome.TrayHidden = true;
    }
}

void Scanner::trayShow() {
    env.window.showMainWindow();
    chrome.TrayHidden = false;
}

void Scanner::iRefreshClick() {
    // Without a connection a press reconnects at once rather than at the
    // next tick, but never more than once a second, however long it is held.
    if (master_.Disconnected() || lastAttemptFailed) {
        // reconnect runs FormCreate, which sets lastAttemptAt anew, so an accepted press restarts
        // the wait.
        if (env.clock.now() - lastAttemptAt >= kCooldownMs) reconnect();
        return;
    }
    if (!master_.refreshAllowed()) return;
    DebugOut("Refresh clicked, checking servers");
    CheckServers();
    refreshButtonRedraw();
}

} // namespace bexil
