// The Setup dialog's logic in the core: the filling at creation with the
// handlers it runs, the live handlers, OK's steps and what stays stored when
// one of them fails, and the two controls other parts read as they stand.
#include "platform/cp1251.h"
#include "tests/support/fakes.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace bexil;
using bexil::test::Rig;
using bexil::test::spit;
using bexil::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The parts of a server record in which the rows differ. Form passes the same values for the
// remaining arguments of Rig::record, so a host that vanishes from the list can only have been
// hidden by its type.
struct Server {
    const char* ip;
    const char* host;
    char type; // as the master server sends it
};
// One server of each type the filter boxes hide, in the boxes' order.
const Server kServers[] = {
    {"10.0.0.1", "Kesh Hollow", '0'}, // DM
    {"10.0.0.2", "Vorn Keep", '2'},   // TDM
    {"10.0.0.3", "Ulma Gate", '3'},   // CTF
    {"10.0.0.4", "Osk Rails", '4'},   // RAIL
    {"10.0.0.5", "Esk Yard", '6'},    // PRAC
    {"10.0.0.6", "Yssa Ring", '7'},   // DOM
};

// The core with one server of each type in its list.
struct Form {
    // The list is complete before a test touches the settings. The dialog is not created here:
    // tests about the filling first change `s` and then call SetupFormCreate themselves, because
    // the controls take their start values from the settings at that moment.
    Form() {
        rig.connectedWithVersion();
        for (const Server& sv : kServers)
            rig.feed(Rig::record(sv.ip, sv.host, "vashra", sv.type, '1', '8'));
    }
    // A running total kept by the fake window. Feeding the six records may already have raised it,
    // so tests take a reading first and compare the difference.
    int redraws() const { return rig.window.scrollBarSets; }
    // The hosts that pass the filter, in the order of the core's filtered list. Comparisons with
    // allBut therefore check the order as well as the names.
    std::vector<std::string> shown() const {
        std::vector<std::string> names;
        for (const TServ& sv : core.list().FilteredServs)
            names.push_back(sv.HostName);
        return names;
    }
    // Goes through the boxes by rising enum value, so an expected list must name its boxes in enum
    // order to compare equal.
    std::vector<SetupBox> ticked() const {
        std::vector<SetupBox> boxes;
        for (int b = 0; b < kSetupBoxes; ++b)
            if (core.setup.checked(SetupBox(b))) boxes.push_back(SetupBox(b));
        return boxes;
    }
    // OK as the dialog runs it: through the guard.
    void ok() {
        // An error raised inside bbOKClick ends in rig.dialogs.errors instead of leaving this
        // call, which lets a test look at what was stored before the failing step.
        core.guarded([this] { core.bbOKClick(); });
    }

    // Must stay ahead of `core` and `s`: members are initialised in the order of declaration, and
    // both references are taken from the rig. As `s` is a reference, assigning a whole Settings to
    // it replaces the core's own settings.
    Rig rig;
    Scanner& core = rig.core();
    Settings& s = core.settings();
};

// The hosts left when the boxes of `hidden` (indexes into kServers) are ticked.
std::vector<std::string> allBut(std::initializer_list<size_t> hidden) {
    // Keeps the order of kServers. For example, allBut({0, 5}) gives Vorn Keep, Ulma Gate, Osk
    // Rails and Esk Yard, and allBut({}) gives all six hosts.
    std::vector<std::string> names;
    for (size_t k = 0; k < std::size(kServers); ++k)
        if (std::find(hidden.begin(), hidden.end(), k) == hidden.end())
            names.push_back(kServers[k].host);
    return names;
}

// ---- the filling at creation

TEST(Setup, FillingRunsTheHandlersOfWhatItChanges) {
    struct Case {
        const char* name;
        // Applied to the settings before the dialog is created. The members after it are what must
        // hold once the filling is done.
        std::function<void(Settings&)> stored;
        bool nickChanged;
        // The text of the refresh rate field, which shows 10 even when the stored rate is 0 and
        // the autorefresh box stays clear.
        const char* spin;
        std::vector<SetupBox> ticked;
        // The setting after the filling, not the value that was stored. Ticking the box for a
        // stored 5 runs its handler, which writes 10 back.
        uint16_t rate;
        uint8_t filter;
        int redraws;
    };
    const std::vector<SetupBox> allFilters{BoxDM, BoxTDM, BoxCTF, BoxRail, BoxPrac, BoxDOM};
    // Filter 5 is 1 + 4, so the DM and CTF boxes get ticked, two redraws follow and four of the
    // six servers stay. A stored rate is brought into 10 to 3600: 5 becomes 10, 600 stays and 4464
    // becomes 3600, in the field and in the setting alike. The form starts with the nick "User",
    // so any other stored text, even an empty one, counts as a change.
    const Case cases[] = {
        {"a nick of its own", [](Settings&) {}, true, "10", {}, 0, 0, 0},
        {"the form's own nick", [](Settings& s) { s.ChatNick = "User"; }, false, "10", {}, 0, 0, 0},
        {"an empty nick", [](Settings& s) { s.ChatNick = ""; }, true, "10", {}, 0, 0, 0},
        {"rate 5", [](Settings& s) { s.RefreshRate = 5; }, true, "10", {BoxAutoref}, 10, 0, 0},
        {"rate 600",
         [](Settings& s) { s.RefreshRate = 600; },
         true,
         "600",
         {BoxAutoref},
         600,
         0,
         0},
        {"rate 4464",
         [](Settings& s) { s.RefreshRate = 4464; },
         true,
         "3600",
         {BoxAutoref},
         3600,
         0,
         0},
        {"filter 5", [](Settings& s) { s.FilterParams = 5; }, true, "10", {BoxDM, BoxCTF}, 0, 5, 2},
        // Bits without a box stay until OK builds the filter afresh.
        {"filter 255", [](Settings& s) { s.FilterParams = 255; }, true, "10", allFilters, 0, 255,
         6},
        {"flags of 1",
         [](Settings& s) { s.AllowInvite = s.ColorsOn = s.LogsOn = 1; },
         true,
         "10",
         {BoxAllow, BoxColors, BoxLogs},
         0,
         0,
         1},
        {"flags of 2 count as off",
         [](Settings& s) { s.AllowInvite = s.ColorsOn = s.LogsOn = 2; },
         true,
         "10",
         {},
         0,
         0,
         0},
        {"history off", [](Settings& s) { s.SaveHistory = 0; }, true, "10", {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form f;
        // Set before the case's own change so that a case can replace it. It differs from "User",
        // which is why the cases that say nothing about the nick still expect NickChanged.
        f.s.ChatNick = "Kaelin";
        c.stored(f.s);
        // A copy, not a reference: the filling writes to the same settings through the handlers,
        // and the flags are compared with their old values below.
        const Settings before = f.s;
        const int redraws = f.redraws();
        f.core.SetupFormCreate();
        EXPECT_EQ(f.core.setup.NickChanged, c.nickChanged);
        EXPECT_EQ(f.core.setup.text(FieldRefreshRate), c.spin);
        // "Save history" is on unless stored off.
        std::vector<SetupBox> ticked = c.ticked;
        // Added at the end because ticked() lists the boxes in enum order. It goes into the local
        // copy, so the count of filter boxes below, taken from c.ticked, is not affected.
        if (before.SaveHistory == 1) ticked.push_back(BoxSaveHistory);
        EXPECT_EQ(f.ticked(), ticked);
        EXPECT_EQ(f.s.RefreshRate, c.rate);
        EXPECT_EQ(f.s.FilterParams, c.filter);
        EXPECT_EQ(f.redraws() - redraws, c.redraws) << "one redraw per box that redraws";
        // Relies on the filter boxes standing at the start of the enum, up to BoxDOM. Each of them
        // hides one of the six servers, so the count of ticked ones gives the length of the
        // remaining list: for filter 5 it is 6 - 2 = 4.
        const auto filters =
            std::count_if(c.ticked.begin(), c.ticked.end(), [](SetupBox b) { return b <= BoxDOM; });
        EXPECT_EQ(f.shown().size(), std::size(kServers) - size_t(filters));
        // A box ticked stores 1 again; one left clear stores nothing.
        EXPECT_EQ(f.s.ColorsOn, before.ColorsOn);
        EXPECT_EQ(f.s.LogsOn, before.LogsOn);
        EXPECT_EQ(f.s.AllowInvite, before.AllowInvite);
    }
}

TEST(Setup, FillingShowsTheTextsOfTheSettings) {
    Form f;
    f.s.ChatNick = "\xC0\xF0\xE8\xE9"; // "Арий"
    f.s.ChatHost = "chat.osk.zelk";
    // A negative port is shown as it is stored, with its sign. The filling puts no range on it.
    f.s.ChatPort = -12;
    f.s.GamePath = "/opt/zelk/zelk.exe";
    f.s.GameCmdLine = "+game ulma";
    f.s.LogsDir = "/srv/www/";
    f.core.SetupFormCreate();
    const SetupForm& form = f.core.setup;
    // Compared byte for byte: the field holds the nick in Windows-1251, the same form as the
    // setting.
    EXPECT_EQ(form.text(FieldNick), f.s.ChatNick);
    EXPECT_EQ(form.text(FieldHost), "chat.osk.zelk");
    EXPECT_EQ(form.text(FieldPort), "-12");
    EXPECT_EQ(form.text(FieldGamePath), f.s.GamePath);
    EXPECT_EQ(form.text(FieldCmdLine), f.s.GameCmdLine);
    EXPECT_EQ(form.text(FieldLogsDir), f.s.LogsDir);
}

// ---- the live handlers

TEST(Setup, EachFilterBoxSetsItsBitAndRedrawsAtOnce) {
    Form f;
    f.core.SetupFormCreate();
    // Checked with ASSERT because everything below is measured against a list from which nothing
    // is hidden.
    ASSERT_EQ(f.shown(), allBut({}));
    // Pairs the two tables by index. kServers[k] must be of the type that kFilterBoxes[k] hides,
    // so a change of order in one table has to be made in the other too.
    for (size_t k = 0; k < kFilterBoxes.size(); ++k) {
        const FilterBoxDef& d = kFilterBoxes[k];
        SCOPED_TRACE(kServers[k].host);
        const int before = f.redraws();
        f.core.setSetupChecked(d.box, true);
        // The whole value equals a single bit because the previous round cleared its own box
        // again. A bit left behind would show here.
        EXPECT_EQ(f.s.FilterParams, d.bit);
        EXPECT_EQ(f.shown(), allBut({k}));
        EXPECT_EQ(f.redraws(), before + 1);
        f.core.setSetupChecked(d.box, true);
        EXPECT_EQ(f.redraws(), before + 1) << "no change, no handler";
        f.core.setSetupChecked(d.box, false);
        EXPECT_EQ(f.s.FilterParams, 0);
        EXPECT_EQ(f.shown(), allBut({}));
        // One redraw for the tick and one for clearing it. The repeated tick in between adds none.
        EXPECT_EQ(f.redraws(), before + 2);
    }
    // Two boxes together: the bits add up to 1 + 32 = 33, and both the first and the last server
    // go.
    f.core.setSetupChecked(BoxDM, true);
    f.core.setSetupChecked(BoxDOM, true);
    EXPECT_EQ(f.s.FilterParams, 1 | 32);
    EXPECT_EQ(f.shown(), allBut({0, 5}));
}

TEST(Setup, ColouredLettersAndSaveLogsStoreTheirTick) {
    struct Case {
        SetupBox box;
        // A pointer to member, so one loop can check the setting behind either box.
        uint8_t Settings::*setting;
        int redrawsPerClick;
    };
    for (const Case& c :
         {Case{BoxColors, &Settings::ColorsOn, 1}, Case{BoxLogs, &Settings::LogsOn, 0}}) {
        Form f;
        f.core.SetupFormCreate();
        const int before = f.redraws();
        f.core.setSetupChecked(c.box, true);
        EXPECT_EQ(f.s.*c.setting, 1);
        f.core.setSetupChecked(c.box, false);
        EXPECT_EQ(f.s.*c.setting, 0);
        // Two real clicks were made, so colours give 2 * 1 = 2 redraws and logs 2 * 0 = 0. Ticking
        // "Save logs" changes nothing in how the list is drawn.
        EXPECT_EQ(f.redraws(), before + 2 * c.redrawsPerClick);
    }
}

TEST(Setup, AutorefreshTakesTheSpinBoxNotBelowItsLeast) {
    struct Case {
        const char* typed;
        const char* shown; // after the tick
        uint16_t rate;
    };
    // The lower limit corrects the field as well as the setting: 5 becomes 10 in both. An empty
    // field stays empty and is read as 10. A number that fits 16 bits is stored as typed, even
    // 4000. Cut to 16 bits, 70000 would leave 70000 - 65536 = 4464 and 65536 would leave 0; both
    // must give 3600, and their text stays.
    const Case cases[] = {
        {"600", "600", 600},
        {"5", "10", 10},
        {"0", "10", 10},
        {"", "", 10}, // reads 10 already
        {"4000", "4000", 4000},
        // Beyond 16 bits: the box's maximum, not the bits left after the cut.
        {"70000", "70000", 3600},
        {"65536", "65536", 3600},
        {"99999999999999999999", "99999999999999999999", 3600},
    };
    Form f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // One form serves all rows. With the box clear the rate is 0, so what is read after the
        // tick comes from this row's text and not from the row before.
        f.core.setSetupChecked(BoxAutoref, false);
        EXPECT_EQ(f.s.RefreshRate, 0);
        f.core.setSetupText(FieldRefreshRate, c.typed);
        EXPECT_EQ(f.s.RefreshRate, 0) << "typing alone stores nothing";
        f.core.setSetupChecked(BoxAutoref, true);
        EXPECT_EQ(f.core.setup.text(FieldRefreshRate), c.shown);
        EXPECT_EQ(f.s.RefreshRate, c.rate);
    }
}

TEST(Setup, AllowInviteWaitsForOk) {
    Form f;
    f.core.SetupFormCreate();
    f.core.setSetupChecked(BoxAllow, true);
    // Unlike colours and logs, this box has no handler that stores its tick. The setting changes
    // in OK, after the port has been read, so a port that cannot be read would leave it at 0.
    EXPECT_EQ(f.s.AllowInvite, 0);
    f.ok();
    EXPECT_EQ(f.s.AllowInvite, 1);
}

TEST(Setup, EveryChangeOfTheNickCounts) {
    Form f;
    f.s.ChatNick = "User";
    f.core.SetupFormCreate();
    EXPECT_FALSE(f.core.setup.NickChanged);
    // Setting the text the field already holds is no change, so the flag stays down.
    f.core.setSetupText(FieldNick, "User");
    EXPECT_FALSE(f.core.setup.NickChanged);
    // The flag follows single edits and is not a comparison with the nick at creation: "Use"
    // raises it and going back to "User" does not lower it.
    f.core.setSetupText(FieldNick, "Use");
    f.core.setSetupText(FieldNick, "User");
    EXPECT_TRUE(f.core.setup.NickChanged) << "typed and taken back still counts";
}

// ---- the reports follow the "Save logs" box

TEST(Setup, TheReportsFollowTheBoxNotTheSetting) {
    struct Case {
        const char* name;
        bool created; // whether the dialog exists
        // Has no effect in the rows without a dialog, where no box is touched.
        bool box;
        uint8_t setting;
        bool written;
    };
    const Case cases[] = {
        {"box ticked, setting off", true, true, 0, true},
        {"box clear, setting on", true, false, 1, false},
        {"no dialog yet: the setting", false, false, 1, true},
        {"no dialog yet, setting off", false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Form f;
        f.s.LogsDir = dir.path.string() + "/";
        if (c.created) {
            f.core.SetupFormCreate();
            f.core.setSetupChecked(BoxLogs, c.box);
        }
        // Has to come after the tick: the box's handler stores LogsOn itself, so setting it
        // earlier would leave box and setting equal and the test could not tell which one decides.
        f.s.LogsOn = c.setting;
        f.rig.feed(Rig::record("10.0.0.9", "Kesh Hollow", "vashra", '0', '1', '8'));
        // Runs the waiting work before the folder is looked at. Otherwise a row that expects no
        // files could pass merely because their writing was still to come.
        f.core.flushDeferred();
        EXPECT_EQ(fs::exists(dir.path / "bs_log.txt"), c.written);
        EXPECT_EQ(fs::exists(dir.path / "test.js"), c.written);
    }
}

// ---- OK

TEST(Setup, OkChecksThePathAndStoresEverythingElse) {
    TempDir dir;
    const fs::path file = dir.path / "zelk.exe";
    spit(file, "MZ");
    const std::string cyrillic = dir.path.string() + "/\xCA\xE5\xF8.exe"; // "Кеш.exe"
    // The path is kept in Windows-1251 while the name on disk is its converted form, so the file
    // has to be created under the converted name for OK to find it.
    spit(fs::path(fileSystemName(cyrillic)), "MZ");
    // What a path with "é" becomes in Windows-1251; such a file exists too.
    spit(dir.path / "caf?.exe", "MZ");
    struct Case {
        const char* name;
        std::string path;
        // Handed to setSetupText with the path; false means the typed text could not be held in
        // Windows-1251. In the last row the file does exist, so the refusal must come from this
        // flag and not from a look at the disk.
        bool fits;
        bool accepted;
    };
    const Case cases[] = {
        {"empty", "", true, true},
        {"a file", file.string(), true, true},
        {"Cyrillic letters", cyrillic, true, true},
        {"a folder", dir.path.string(), true, false},
        {"missing", (dir.path / "gone.exe").string(), true, false},
        {"a letter Windows-1251 lacks", (dir.path / "caf?.exe").string(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form f;
        f.s.GamePath = "/old/zelk.exe";
        f.core.SetupFormCreate();
        f.core.setSetupText(FieldGamePath, c.path, c.fits);
        f.core.setSetupText(FieldNick, "Vey");
        f.core.setSetupText(FieldHost, "127.0.0.1");
        f.core.setSetupText(FieldPort, "7000");
        f.core.setSetupText(FieldCmdLine, "+game kesh");
        f.core.setSetupText(FieldLogsDir, "/srv/www/");
        f.core.setSetupText(FieldRefreshRate, "120");
        for (SetupBox b : {BoxAutoref, BoxAllow, BoxColors, BoxLogs, BoxRail})
            f.core.setSetupChecked(b, true);
        // Ticking the boxes has already stored several of these values through the live handlers.
        // Without this reset the checks below would pass even if OK stored nothing.
        f.s = Settings{}; // so that what OK stores shows below
        f.s.GamePath = "/old/zelk.exe";
        f.ok();
        // A refused path raises no error. It keeps the old path, leaves the dialog open and asks
        // for the focus on the path field, while the other fields are still stored.
        EXPECT_TRUE(f.rig.dialogs.errors.empty());
        EXPECT_EQ(f.s.GamePath, c.accepted ? c.path : "/old/zelk.exe");
        EXPECT_EQ(f.core.setup.closeRequested, c.accepted);
        EXPECT_EQ(f.core.setup.focusGamePath, !c.accepted);
        EXPECT_EQ(f.s.ChatNick, "Vey");
        EXPECT_EQ(f.s.ChatHost, "127.0.0.1");
        EXPECT_EQ(f.s.ChatPort, 7000);
        EXPECT_EQ(f.s.GameCmdLine, "+game kesh");
        EXPECT_EQ(f.s.LogsDir, "/srv/www/");
        EXPECT_EQ(f.s.RefreshRate, 120);
        EXPECT_EQ(f.s.FilterParams, 8);
        EXPECT_EQ(f.s.AllowInvite, 1);
        EXPECT_EQ(f.s.ColorsOn, 1);
        EXPECT_EQ(f.s.LogsOn, 1);
    }
}

TEST(Setup, OkBuildsTheFilterAndTheRateAfresh) {
    Form f;
    // The value is 68. The filling leaves the 64 in place, but OK adds up only the bits of ticked
    // boxes, so 4 remains.
    f.s.FilterParams = 64 | 4; // a bit without a box, and CTF
    f.core.SetupFormCreate();
    f.core.setSetupChecked(BoxAutoref, true);
    // Typed and confirmed with Enter before the box could bring it into range.
    f.core.setSetupText(FieldRefreshRate, "5");
    f.ok();
    EXPECT_EQ(f.s.FilterParams, 4);
    // OK takes the number as it stands in the field. The lower limit of 10 belongs to the tick of
    // the box, which happened before the 5 was typed.
    EXPECT_EQ(f.s.RefreshRate, 5);
    f.core.setSetupChecked(BoxAutoref, false);
    // Written behind the dialog's back, so the 0 below shows that OK itself stores 0 for a clear
    // box and does not just leave the rate alone.
    f.s.RefreshRate = 30;
    f.ok();
    EXPECT_EQ(f.s.RefreshRate, 0);
}

TEST(Setup, ARateChangeLeavesTheScheduledRefreshAlone) {
    Form f;
    // A refresh the tick has scheduled a second ahead, and the rate off again.
    f.s.RefreshRate = 1;
    f.rig.endOfList();
    f.core.master().Timer1Timer();
    f.s.RefreshRate = 0;
    // Read before the dialog exists, so that the filling, the tick and OK, which all deal with the
    // rate, lie between this reading and the comparison.
    const uint32_t due = f.core.master().NextAutoRefresh();
    f.core.SetupFormCreate();
    f.core.setSetupText(FieldRefreshRate, "900");
    f.core.setSetupChecked(BoxAutoref, true);
    f.ok();
    EXPECT_EQ(f.s.RefreshRate, 900);
    EXPECT_EQ(f.core.master().NextAutoRefresh(), due);
}

TEST(Setup, PortIsReadAsAWholeNumber) {
    struct Case {
        const char* text;
        // No value means the text is refused as a whole; nothing is read from its valid beginning,
        // as "77a" shows.
        std::optional<int32_t> port;
    };
    // An optional sign, then at least one decimal digit and nothing else, within the signed 32-bit
    // range. Leading zeros do not make the number octal. The lowest value is written as a
    // subtraction because 2147483648 has no place in a 32-bit int before the minus is applied.
    const Case cases[] = {
        {"7777", 7777},
        {"+80", 80},
        {"-1", -1},
        {"0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", int32_t(-2147483647 - 1)},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"77a", std::nullopt},
        {" 80", std::nullopt},
        {"80 ", std::nullopt},
        {"0x50", std::nullopt},
        {"$50", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"\xB9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseWholeNumber(c.text), c.port);
    }
}

TEST(Setup, ABadPortEndsOkAfterTheChatFields) {
    TempDir dir;
    // The path must be good here, so that the port is the first step of OK that fails.
    spit(dir.path / "zelk.exe", "MZ");
    Form f;
    f.s.ChatPort = 7777;
    f.core.SetupFormCreate();
    f.core.setSetupText(FieldGamePath, (dir.path / "zelk.exe").string());
    f.core.setSetupText(FieldNick, "Vey");
    f.core.setSetupText(FieldHost, "chat.kesh.zelk");
    f.core.setSetupText(FieldPort, "77o7");
    f.core.setSetupText(FieldCmdLine, "+game kesh");
    f.core.setSetupText(FieldLogsDir, "/srv/www/");
    f.core.setSetupChecked(BoxAllow, true);
    f.core.setSetupChecked(BoxColors, true); // live: stored already
    int nicksSent = 0;
    f.core.chat().onNickChanged = [&](const std::string&) { ++nicksSent; };
    f.ok();
    EXPECT_EQ(f.rig.dialogs.errors,
              std::vector<std::string>{"'77o7' is not a valid integer value"});
    // The stored values show the order of the steps: path, nick and host come before the port and
    // are kept, while the command line, the logs folder and AllowInvite come after it and stay as
    // they were.
    EXPECT_EQ(f.s.GamePath, (dir.path / "zelk.exe").string());
    EXPECT_EQ(f.s.ChatNick, "Vey");
    EXPECT_EQ(f.s.ChatHost, "chat.kesh.zelk");
    EXPECT_EQ(f.s.ChatPort, 7777);
    EXPECT_EQ(f.s.GameCmdLine, "");
    EXPECT_EQ(f.s.LogsDir, "");
    EXPECT_EQ(f.s.AllowInvite, 0);
    EXPECT_EQ(f.s.ColorsOn, 1);
    EXPECT_FALSE(f.core.setup.closeRequested);
    // Sending the nick lies behind the port too. The new nick is stored but not announced, and
    // NickChanged stays up so that it is not forgotten.
    EXPECT_EQ(nicksSent, 0);
    EXPECT_TRUE(f.core.setup.NickChanged) << "the nick goes with the next OK";
}

TEST(Setup, OkSendsAChangedNickOnceAsTheFieldHoldsIt) {
    Form f;
    f.s.ChatNick = "Kaelin"; // filled at creation: the first OK sends it unasked
    std::vector<std::string> sent;
    // Installed before the dialog is created, so a nick sent by the filling itself would also be
    // recorded. The list below must hold just the one from OK.
    f.core.chat().onNickChanged = [&](const std::string& nick) { sent.push_back(nick); };
    f.core.SetupFormCreate();
    f.ok();
    EXPECT_EQ(sent, std::vector<std::string>{"Kaelin"});
    // OK lowers the flag once the nick is sent, which is what keeps the second OK silent.
    EXPECT_FALSE(f.core.setup.NickChanged);
    f.ok();
    EXPECT_EQ(sent.size(), 1u) << "unchanged: nothing sent";
    f.core.setSetupText(FieldNick, "\xC0\xF0\xE8\xE9");
    f.ok();
    EXPECT_EQ(sent.back(), "\xC0\xF0\xE8\xE9");
    EXPECT_EQ(f.s.ChatNick, "\xC0\xF0\xE8\xE9");
}

// ---- a reconnect reads the stores; the controls keep what was entered

TEST(Setup, AReconnectRereadsTheStoresWhileTheControlsKeepTheirState) {
    TempDir dir;
    Rig rig;
    Scanner& core = rig.core();
    rig.user.exists = true;
    // The stores say logs off and nick "Kaelin"; the dialog will be set to the opposite of both,
    // so that each later value shows where it came from.
    rig.user.values["Logs"] = StoredValue::ofInt(0);
    rig.user.values["Zelk Logs"] = StoredValue::ofText(dir.path.string() + "/");
    rig.ini.values["User/Name"] = "Kaelin";
    core.net().MasterHost = "127.0.0.1";
    core.FormCreate();
    core.SetupFormCreate();
    core.setSetupChecked(BoxLogs, true);
    core.setSetupText(FieldNick, "Vey");
    core.guarded([&] { core.bbOKClick(); });
    // Settings and stores must differ by now, or the second FormCreate would have nothing to bring
    // back.
    ASSERT_EQ(core.settings().LogsOn, 1);
    ASSERT_EQ(core.settings().ChatNick, "Vey");

    core.FormCreate(); // as the reconnect tick runs it
    EXPECT_EQ(core.settings().LogsOn, 0);
    EXPECT_EQ(core.settings().ChatNick, "Kaelin");
    EXPECT_TRUE(core.setup.checked(BoxLogs));
    EXPECT_EQ(core.setup.text(FieldNick), "Vey");
    rig.connectedWithVersion();
    rig.feed(Rig::record("10.0.0.9", "Kesh Hollow", "vashra", '0', '1', '8'));
    // LogsOn is 0 again after the second reading, yet the record is logged, since an existing
    // dialog's box decides and not the setting.
    EXPECT_TRUE(fs::exists(dir.path / "bs_log.txt")) << "the box is ticked";
}

} // namespace
