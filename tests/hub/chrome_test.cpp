// The window chrome's logic on fakes: title counts, the toolbar hover rules,
// the tray clicks and the keys.
#include "tests/support/fakes.h"

#include <gtest/gtest.h>

using namespace bexil;
using bexil::test::Rig;

namespace {

TServ serv(const std::string& ip, const std::string& load, const std::string& type = "DM") {
    TServ s;
    s.IP = ip;
    s.Load = load;
    s.GameType = type;
    s.HostName = "h";
    return s;
}

// The player figure adds up the leading digit of each shown row's load: "1/8" and "3x" give 1 + 3
// = 4. A row with an empty load adds no players but still counts as a server. In the last case
// both rows are DM and the filter bit for DM hides them, so both figures drop to 0.
TEST(Title, CountsShownServersAndTheFirstLoadDigit) {
    struct Case {
        const char* name;
        std::vector<std::string> loads;
        bool masterReady;
        uint8_t filter;
        std::string want;
    } cases[] = {
        {"before the version record", {"2/8"}, false, 0, "Tirvane"},
        {"loads 2, 0, 5", {"2/8", "0/8", "5/8"}, true, 0, "Tirvane - 3 servers / 7 players."},
        {"empty list", {}, true, 0, "Tirvane - 0 servers / 0 players."},
        {"only the first character counts",
         {"1/8", "3x"},
         true,
         0,
         "Tirvane - 2 servers / 4 players."},
        {"an empty load counts nothing", {"", "4/8"}, true, 0, "Tirvane - 2 servers / 4 players."},
        {"hidden servers are not counted",
         {"2/8", "5/8"},
         true,
         kFilterDM,
         "Tirvane - 0 servers / 0 players."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto& core = rig.core();
        // Before the list: the version's request for a list empties it.
        if (c.masterReady) rig.connectedWithVersion();
        int i = 2;
        for (const auto& l : c.loads)
            core.list().Servs.push_back(serv("10.0.0." + std::to_string(i++), l));
        // Rows pushed straight into Servs bypass the record reader, so the index is rebuilt by
        // hand before the list is filtered and drawn.
        core.list().reindex();
        core.settings().FilterParams = c.filter;
        core.DrawServs();
        // DrawServs leaves work for later, so the window's caption is compared only once that work
        // has run.
        core.flushDeferred();
        EXPECT_EQ(rig.window.caption, c.want);
    }
}

// A button covers its left edge through left plus width, and its top through top plus height, both
// ends included. Fight starts at (21, 12) and is 72 by 39, so (93, 51) still hits it, while x =
// 20, x = 94 and y = 11 miss. The free strips between buttons, such as x from 94 up to Refresh at
// 114, give BtnNone.
TEST(Toolbar, HoverRectanglesIncludeTheirRightAndBottomEdges) {
    struct Case {
        int x, y;
        uint8_t state;
    } cases[] = {
        {21, 12, BtnFight},      {21 + 72, 12 + 39, BtnFight},
        {20, 12, BtnNone},       {21, 11, BtnNone},
        {94, 30, BtnNone},       {114, 12, BtnRefresh},
        {207 + 72, 51, BtnCopy}, {392, 20, BtnSetup},
        {560, 51, BtnAbout},     {561, 51, BtnNone},
        {300, 30, BtnNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Rig rig;
        rig.core().UpdateButtons(c.x, c.y);
        EXPECT_EQ(rig.core().chrome.ButtonState, c.state);
    }
}

TEST(Toolbar, RedrawsOnlyWhenTheHoveredButtonChanges) {
    Rig rig;
    auto& core = rig.core();
    core.UpdateButtons(30, 20); // over Fight
    EXPECT_EQ(rig.window.buttonImages[BtnFight], 4);
    // The first hover has already painted, so the count so far is the base and the checks below
    // look at the difference from it.
    const int repaints = rig.window.buttonRepaints;
    core.UpdateButtons(300, 5); // free part of the panel: all normal
    EXPECT_EQ(rig.window.buttonRepaints, repaints + 1);
    // All buttons are back to their normal images: Fight from 4 to 5, while Refresh rests at 3 and
    // would be 2 when lit.
    EXPECT_EQ(rig.window.buttonImages, (std::array<int, 6>{-1, 5, 3, 7, 1, 9}));
    core.UpdateButtons(301, 6); // still free: nothing is redrawn
    EXPECT_EQ(rig.window.buttonRepaints, repaints + 1);
}

// Both gates must be open for the lit image 2. With either one shut the button still registers as
// hovered, so ButtonState is BtnRefresh in all four cases and only the image stays at the normal
// 3.
TEST(Toolbar, RefreshLightsUpOnlyWhileARefreshIsAllowed) {
    struct Case {
        bool timeOk, listComplete;
        int image;
    } cases[] = {{true, true, 2}, {true, false, 3}, {false, true, 3}, {false, false, 3}};
    for (const auto& c : cases) {
        Rig rig;
        auto& core = rig.core();
        // The gates as the records and the cool-down leave them.
        rig.connectedWithVersion();
        // After the version record both gates are still shut. Each helper opens one of them, so
        // the four cases cover every combination.
        if (c.timeOk) rig.passCooldown();
        if (c.listComplete) rig.endOfList();
        core.UpdateButtons(120, 20);
        EXPECT_EQ(core.chrome.ButtonState, BtnRefresh);
        EXPECT_EQ(rig.window.buttonImages[BtnRefresh], c.image);
    }
}

// A tray click goes by TrayHidden, not by whether the window can be seen. After a minimize the
// flag is still clear, so the first click takes the window for shown, hides it again and sets the
// flag. The second click finds the flag set, shows the window and clears it.
TEST(Tray, AfterAMinimizeTwoClicksShowTheWindow) {
    Rig rig;
    auto& core = rig.core();
    rig.window.hideMainWindow(); // the minimize hides to the tray, TrayHidden stays clear
    EXPECT_FALSE(core.chrome.TrayHidden);
    core.TrayIconMouseDown();
    EXPECT_FALSE(rig.window.visible);
    EXPECT_TRUE(core.chrome.TrayHidden);
    core.TrayIconMouseDown();
    EXPECT_TRUE(rig.window.visible);
    EXPECT_FALSE(core.chrome.TrayHidden);
}

TEST(Keys, CtrlCCopiesAndCtrlRRefreshesOnlyWhenAllowed) {
    Rig rig;
    auto& core = rig.core();
    // Before the list: the version's request for a list empties it.
    rig.connectedWithVersion();
    core.list().Servs.push_back(serv("10.0.0.2", "3/8"));
    core.list().reindex();
    // The selection is an index into the shown rows, so these have to be built from Servs before
    // row 0 can be selected.
    core.FilterServs();
    core.list().SelectedServ = 0;
    core.FormKeyDown('C', false);
    EXPECT_EQ(rig.desktop.clipboard, "");
    core.FormKeyDown('C', true);
    EXPECT_EQ(rig.desktop.clipboard, "h |  | DM | 3/8 | 10.0.0.2");
    // Inside the cool-down Ctrl+R does nothing; with both gates open it asks.
    rig.endOfList();
    core.FormKeyDown('R', true);
    EXPECT_FALSE(core.list().Servs.empty());
    rig.passCooldown();
    core.FormKeyDown('R', true);
    // An accepted refresh empties the list at once and marks it incomplete, which shuts the gate
    // again until the next list ends.
    EXPECT_TRUE(core.list().Servs.empty());
    EXPECT_FALSE(core.master().ListComplete());
}

// Starting from 7 proves that the box writes exactly 1 and does not keep whatever nonzero value
// was there.
TEST(ShowMessage, TheBoxStoresOneOrZero) {
    Rig rig;
    rig.core().settings().ShowMessageOn = 7;
    rig.core().CheckBox1Click(true);
    EXPECT_EQ(rig.core().settings().ShowMessageOn, 1);
    rig.core().CheckBox1Click(false);
    EXPECT_EQ(rig.core().settings().ShowMessageOn, 0);
}

} // namespace
