// Joining the selected server through the hub: what the user is told, the
// running-game notice and its end, and the invite on the master connection.
#include "tests/support/loopback.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

using namespace bexil;
using namespace bexil::test;
namespace fs = std::filesystem;

namespace {

// The rows of these tests differ only in their address, so the address among the launch arguments
// proves which row was joined.
TServ row(const std::string& ip) {
    TServ s;
    s.IP = ip;
    s.HostName = "Kesh Hollow";
    s.Map = "vashra";
    s.GameType = "DM";
    s.Load = "2/8";
    return s;
}

// A game that can start, two shown rows and the second one selected: a join that works as it
// stands. Each test then spoils one condition, so what it sees comes from that condition alone.
class JoinFromTheList : public ::testing::Test {
  protected:
    void SetUp() override {
        // The spectator join writes its zbstemp.cfg into this folder and ends with an I/O error
        // when the folder is missing.
        fs::create_directory(dir.path / "basezelk");
        core.settings().GamePath = makeGame(dir.path / "zelk");
        showRows({row("10.0.0.5"), row("10.0.0.6")});
        core.list().SelectedServ = 1;
    }
    // Servs is replaced by hand, so the rows by address must be rebuilt with reindex() before
    // FilterServs() makes the shown rows from it.
    void showRows(std::vector<TServ> rows) {
        core.list().Servs = rows;
        core.list().reindex();
        core.FilterServs();
    }
    // How many times the window system was asked about the game's window. The count shows how far
    // a join went before it ended.
    int questions() const { return int(rig.windows.questions.size()); }

    Rig rig;
    Scanner& core = rig.core();
    TempDir dir;
};

TEST_F(JoinFromTheList, EachTriggerStartsTheSelectedServerAsPlayerOrSpectator) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing and are
        // handed the Scanner when called.
        void (*trigger)(Scanner&);
        std::vector<std::string> args;
    };
    const std::vector<std::string> player{"+connect", "10.0.0.6"};
    // The spectator start is the player's with two arguments more; zbstemp is the file from
    // basezelk, named without its .cfg.
    const std::vector<std::string> spect{"+connect", "10.0.0.6", "+exec", "zbstemp"};
    const Case cases[] = {
        {"Fight", [](Scanner& c) { c.iFightMouseDown(false); }, player},
        {"Shift on Fight", [](Scanner& c) { c.iFightMouseDown(true); }, spect},
        {"double click", [](Scanner& c) { c.imServsDblClick(); }, player},
        {"Connect", [](Scanner& c) { c.pbConnectClick(); }, player},
        {"Connect as spect", [](Scanner& c) { c.pbConnectSpectClick(); }, spect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One rig serves the whole table, so the starts of the trigger before must go or the count
        // of 1 below would fail from the second case on.
        rig.processes.starts.clear();
        c.trigger(core);
        ASSERT_EQ(rig.processes.starts.size(), 1u);
        EXPECT_EQ(rig.processes.starts[0].program, core.settings().GamePath);
        EXPECT_EQ(rig.processes.starts[0].args, c.args);
        EXPECT_EQ(rig.processes.starts[0].workingFolder, dir.path.string());
    }
    EXPECT_TRUE(rig.dialogs.errors.empty());
    EXPECT_TRUE(rig.dialogs.boxes.empty());
}

TEST_F(JoinFromTheList, RunningGameShowsTheNoticeForFiveSecondsAndStartsNothing) {
    // The notice hides the memo, which can be seen only if the memo was visible before.
    rig.window.setIPMemoVisible(true);
    rig.windows.gameRunning = true;
    // The rig's clock moves only when told to, so the end of the notice can be checked to the
    // millisecond.
    const uint32_t joinedAt = rig.clock.now();
    core.pbConnectClick();
    EXPECT_TRUE(rig.processes.starts.empty());
    EXPECT_EQ(rig.window.panels[0], "Zelk is already running");
    EXPECT_FALSE(rig.window.memoVisible);
    EXPECT_EQ(core.chrome.StatusIPShowAt, joinedAt + 5000);

    // One millisecond before the end the notice still stands; at exactly 5000 the tick takes it
    // down and brings the memo back.
    rig.clock.set(joinedAt + 4999);
    core.Timer1Timer();
    EXPECT_EQ(rig.window.panels[0], "Zelk is already running");
    rig.clock.set(joinedAt + 5000);
    core.Timer1Timer();
    EXPECT_EQ(rig.window.panels[0], "IP address:");
    EXPECT_TRUE(rig.window.memoVisible);
}

// The running-game notice does not depend on the join being possible: each refused selection is
// tried without and with a running game, and only the latter changes the panel.
TEST_F(JoinFromTheList, NoticeFollowsAlsoARefusedJoin) {
    struct Case {
        const char* name;
        int32_t selected;
        std::vector<TServ> rows;
        std::string gamePath;
    };
    const std::string game = (dir.path / "zelk").string();
    const Case cases[] = {
        {"nothing selected", -1, {row("10.0.0.5")}, game},
        // Signed: row 0 of an empty list is past its end.
        {"row 0 of an empty list", 0, {}, game},
        {"row past the end", 1, {row("10.0.0.5")}, game},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showRows(c.rows);
        core.list().SelectedServ = c.selected;
        core.settings().GamePath = c.gamePath;
        for (const bool running : {false, true}) {
            rig.windows.gameRunning = running;
            // No timer tick runs between the cases, so the panel is put back by hand. Otherwise
            // the notice of one case would still stand in the next, where no game runs and "IP
            // address:" is expected.
            rig.window.panels[0] = "IP address:";
            core.pbConnectClick();
            EXPECT_TRUE(rig.processes.starts.empty());
            EXPECT_EQ(rig.window.panels[0], running ? "Zelk is already running" : "IP address:");
        }
    }
    EXPECT_TRUE(rig.dialogs.boxes.empty());
    EXPECT_TRUE(rig.dialogs.errors.empty());
}

// A game that cannot be started is no longer a silent no-op: the notice for
// five seconds and Setup on the game's path; a running game still wins.
TEST_F(JoinFromTheList, GameThatCannotStartSendsTheUserToSetup) {
    // Something that exists under the path but is not a file to run, as opposed to the missing
    // path.
    fs::create_directory(dir.path / "zelkdir");
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"empty", ""},
        {"missing", (dir.path / "gone" / "zelk").string()},
        {"a folder", (dir.path / "zelkdir").string()},
        {"not executable", makeGame(dir.path / "zelk.bin", false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core.settings().GamePath = c.path;
        for (const bool running : {false, true}) {
            rig.windows.gameRunning = running;
            rig.window.setupOpenings = 0;
            rig.window.memoVisible = true;
            // The clock stands still through the whole table, so a value left by the case before
            // would equal the expected one. Zero makes sure that this click set it.
            core.chrome.StatusIPShowAt = 0;
            core.pbConnectClick();
            EXPECT_TRUE(rig.processes.starts.empty());
            EXPECT_EQ(rig.window.panels[0],
                      running ? "Zelk is already running" : "Set the game in Setup (Fight page)");
            // A running game is told first and Setup stays closed, even though the path is just as
            // unusable.
            EXPECT_EQ(rig.window.setupOpenings, running ? 0 : 1);
            EXPECT_FALSE(rig.window.memoVisible);
            EXPECT_EQ(core.chrome.StatusIPShowAt, rig.clock.now() + 5000);
        }
    }
    EXPECT_TRUE(rig.dialogs.boxes.empty());
    EXPECT_TRUE(rig.dialogs.errors.empty());
}

TEST_F(JoinFromTheList, StartThatFailsSaysWhyForFiveSeconds) {
    // The path is good here and only the start itself fails. So the attempt is recorded, the
    // reason goes to the panel, and Setup is not opened as it is for an unusable path.
    rig.processes.startSucceeds = false;
    rig.window.memoVisible = true;
    const uint32_t at = rig.clock.now();
    core.pbConnectClick();
    ASSERT_EQ(rig.processes.starts.size(), 1u);
    EXPECT_EQ(rig.window.panels[0], "Could not start the game: execv: No such file or directory");
    EXPECT_EQ(rig.window.setupOpenings, 0);
    rig.clock.set(at + 5000);
    core.Timer1Timer();
    EXPECT_EQ(rig.window.panels[0], "IP address:");
    EXPECT_TRUE(rig.dialogs.boxes.empty());
}

TEST_F(JoinFromTheList, HostileAddressStartsNothingAndSaysSo) {
    // The first address carries a line break with more text after it, the second carries spaces
    // that would add launch arguments. Neither may reach the game or the master.
    showRows({row("10.0.0.5\n?G"), row("1.2.3.4 +exec x")});
    for (const int selected : {0, 1}) {
        core.list().SelectedServ = selected;
        rig.window.memoVisible = true;
        // The spectator join is used because it also writes a file, which lets the last check show
        // that the address is judged before the disk is touched.
        core.pbConnectSpectClick();
        EXPECT_TRUE(rig.processes.starts.empty());
        EXPECT_EQ(rig.window.panels[0], "Invalid server address");
        EXPECT_FALSE(rig.window.memoVisible);
        EXPECT_EQ(core.chrome.StatusIPShowAt, rig.clock.now() + 5000);
    }
    EXPECT_FALSE(fs::exists(dir.path / "basezelk" / "zbstemp.cfg"));
}

TEST_F(JoinFromTheList, SpectatorFileThatCannotBeWrittenIsAnIOErrorAndEndsTheJoin) {
    // Without the folder the spectator file cannot be created, which gives ENOENT. The player's
    // join would not notice, as it writes no file.
    fs::remove(dir.path / "basezelk");
    rig.window.panels[0] = "IP address:";
    core.pbConnectSpectClick();
    EXPECT_TRUE(rig.processes.starts.empty());
    EXPECT_EQ(rig.dialogs.errors, std::vector<std::string>{"I/O error " + std::to_string(ENOENT)});
    // Step 1 asked for the game's window; the notice's question never came.
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(rig.window.panels[0], "IP address:");
}

TEST_F(JoinFromTheList, WindowsGameWithoutWineSaysWhatIsNeeded) {
    // The extension is in capitals on purpose: it must count as a Windows game all the same.
    core.settings().GamePath = makeGame(dir.path / "ZELK.EXE");
    core.pbConnectClick();
    EXPECT_TRUE(rig.processes.starts.empty());
    ASSERT_EQ(rig.dialogs.boxes.size(), 1u);
    EXPECT_NE(rig.dialogs.boxes[0].text.find("wine"), std::string::npos);
    EXPECT_EQ(rig.dialogs.boxes[0].caption, kAppTitle);

    // Wine is looked for again at each join, so the second click works in the same run once it is
    // there.
    rig.processes.onPath["wine"] = "/usr/bin/wine";
    core.pbConnectClick();
    ASSERT_EQ(rig.processes.starts.size(), 1u);
    EXPECT_EQ(rig.processes.starts[0].program, "/usr/bin/wine");
    // Wine becomes the program and the game's path its first argument; the join's own arguments
    // follow unchanged.
    EXPECT_EQ(rig.processes.starts[0].args,
              (std::vector<std::string>{core.settings().GamePath, "+connect", "10.0.0.6"}));
}

// The invite goes over the master connection before the game starts, for a
// spectator too, and only with "Allow invite" exactly 1.
TEST(JoinInvite, GoesToTheMasterBeforeTheGameStarts) {
    struct Case {
        uint8_t allowInvite;
        bool spectator;
        bool invite;
    };
    // The value 2 is the edge case: it is not zero, yet sends no invite, so the setting must be
    // compared with 1 and not taken as true or false.
    const Case cases[] = {{1, false, true}, {1, true, true}, {0, false, false}, {2, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.allowInvite) << (c.spectator ? " spect" : ""));
        WiredRig w;
        std::string first, answer;
        ASSERT_TRUE(w.start(first)) << w.failure;
        ASSERT_TRUE(w.version(answer));
        ASSERT_TRUE(w.masterSends(Rig::record("127.0.0.9", "Ostrakh", "kel", '0', '1', '8'),
                                  [&] { return w.core().list().Servs.size() == 1; }));
        TempDir dir;
        fs::create_directory(dir.path / "basezelk");
        Scanner& core = w.core();
        core.settings().GamePath = makeGame(dir.path / "zelk");
        core.settings().AllowInvite = c.allowInvite;
        core.FilterServs();
        core.list().SelectedServ = 0;
        // Differs from both expected results, so a game that never started fails the cases without
        // an invite too, where an empty string is expected.
        std::string seenAtStart = "(no start)";
        // Reads the master's end from within the start, so an invite sent only after the game had
        // started would be missed. The 13 is the length of the whole line: 2 for "?X", 9 for the
        // address and 2 for the line end.
        w.rig.processes.onStart = [&] { seenAtStart = w.master.read(13, 500); };
        if (c.spectator)
            core.pbConnectSpectClick();
        else
            core.pbConnectClick();
        EXPECT_EQ(seenAtStart, c.invite ? "?X127.0.0.9\r\n" : "");
    }
}

} // namespace
