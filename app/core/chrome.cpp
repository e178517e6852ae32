/*
 * Handles the main window's mouse, keyboard and tray events and composes its caption. A mouse
 * position becomes a button number, and ButtonState keeps the last one so that UpdateButtons
 * redraws only on a change. The Refresh highlight and Ctrl+R both depend on RefreshTimeOk and
 * ListComplete.
 */
#include "app/core/scanner.h"

namespace bexil {

void Scanner::UpdateButtons(int x, int y) {
    uint8_t state = BtnNone;
    for (int b = 0; b < 5; ++b) {
        const ButtonDef& d = kButtons[size_t(b)];
        if (inRect(x, y, {d.left, d.top, d.left + kButtonW, d.top + kButtonH}))
            state = uint8_t(b + 1);
    }
    // A mouse resting on Refresh gets no redraw here when refreshing becomes allowed or forbidden;
    // the hub's listEnded and listRequested call refreshButtonRedraw for that case.
    if (state == ButtonState) return;
    for (int b = 0; b < 5; ++b)
        env.window.drawButtonImage(b + 1, kButtons[size_t(b)].normalImage);
    // The Refresh button lights up only while a refresh is allowed.
    const bool refreshAllowed = RefreshTimeOk && ListComplete;
    if (state != BtnNone && (state != BtnRefresh || refreshAllowed))
        env.window.drawButtonImage(state, kButtons[size_t(state - 1)].hoverImage);
    env.window.repaintButtons();
    ButtonState = state;
}

void Scanner::UpdateTitle() {
    if (!MasterReady) {
        setCaption("Tirvane");
        return;
    }
    setCaption("Tirvane - " + std::to_string(FilteredServs.size()) + " servers / " +
               std::to_string(playerSum_) + " players.");
}

void Scanner::FormKeyDown(char physicalKey, bool ctrl) {
    if (!ctrl) return;
    if (physicalKey == 'C') {
        CopyServToClb();
    } else if (physicalKey == 'R') {
        if (RefreshTimeOk && ListComplete) CheckServers();
    }
}

void Scanner::TrayIconMouseDown() {
    if (TrayHidden) {
        env.window.showMainWindow();
        TrayHidden = false;
    } else {
        env.window.hideMainWindow();
        TrayHidden = true;
    }
}

void Scanner::CheckBox1Click(bool checked) {
    ShowMessageOn = checked ? 1 : 0;
}

} // namespace bexil
