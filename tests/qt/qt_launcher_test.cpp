// The Qt side of joining a server: starting the lab's game with exact
// arguments and folder, and finding the game's window on an X server of the
// test's own.
#include "launcher/launcher.h"
#include "platform/qt/qtprocess.h"
#include "platform/qt/x11windows.h"
#include "tests/support/tempdir.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bexil;
using bexil::test::slurp;
using bexil::test::spit;
using bexil::test::TempDir;
using bexil::test::WindowShape;
using bexil::test::XClient;
using bexil::test::Xvfb;
using Words = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Starts the lab's game through QtProcessStarter, alone and then as part of a whole join by
// Launcher, and looks for windows with X11Windows on a private Xvfb. LabGame points the program at
// a log through environment variables, and the tests read back from that log the arguments and
// folder the program really got. The window tests put up windows of chosen shapes with XClient,
// and the last one uses the lab's game itself. The environment belongs to the whole process, so
// variables are set through ScopedEnv before the code that reads them runs, and put back
// afterwards.
constexpr int kWaitMs = 10000;
constexpr int kStepMs = 20;
const std::string kTitle = "Tormelle";
// One of these in a window's class is enough, as the "zelk.exe" case below shows.
const Words kGameClasses{"Tmainform", "zelk.exe"};

// Sets a variable for the test's lifetime, and puts back what was there.
class ScopedEnv {
  public:
    // No value removes the variable, while an empty string sets it to empty. The old value is
    // copied at once, because setenv() may invalidate what getenv() returned. Only the pointer to
    // the name is kept, so the name must outlive this object; the tests pass literals.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Polls with qWait(), which keeps Qt's events running meanwhile: at most 10000 / 20 = 500 rounds,
// then one last look after the final wait. The time done() itself takes is not counted.
template <typename F> bool waitFor(F done) {
    for (int waited = 0; waited < kWaitMs; waited += kStepMs) {
        if (done()) return true;
        QTest::qWait(kStepMs);
    }
    return done();
}

// The game runs detached; as the orphans' reaper we get it back as a child
// and can end it and wait for it.
void adoptOrphans() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void endProcess(long long pid) {
    // lastPid() is 0 when nothing was started, and kill() with 0 would signal the test's own
    // process group.
    if (pid <= 0) return;
    ::kill(pid_t(pid), SIGTERM);
    // waitpid() gives 0 while the child still runs, its pid once it has ended, and -1 if there is
    // no such child; the last two both end the wait.
    waitFor([pid] { return ::waitpid(pid_t(pid), nullptr, WNOHANG) != 0; });
}

// Keeps empty lines, which stand for empty arguments, and drops a last line without its newline:
// "a\n\nb" gives "a" and "".
Words lines(const std::string& text) {
    Words out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

// The lab's game as a test starts it: its log in a folder of the test's.
struct LabGame {
    // Members are set up in the order they are declared: dir before the log's path, and both
    // variables before a test can start the program, which inherits them. The reaper is also set
    // here, ahead of any start, so that an orphan comes to this process.
    explicit LabGame(int seconds)
        : log(dir.path / "game.log"), logEnv("BEXIL_LAB_GAME_LOG", log.string()),
          secondsEnv("BEXIL_LAB_GAME_SECONDS", std::to_string(seconds)) {
        adoptOrphans();
    }
    // The body runs before any member is destroyed, so the process has been ended while starter,
    // the variables and the folder are still there.
    ~LabGame() { endProcess(starter.lastPid()); }
    Words waitForLog() {
        waitFor([this] { return fs::exists(log); });
        return lines(slurp(log));
    }
    TempDir dir;
    fs::path log;
    ScopedEnv logEnv, secondsEnv;
    QtProcessStarter starter;
};

// ---- starting a program

TEST(QtProcessStarter, ArgumentsArriveVerbatimInTheGivenFolder) {
    LabGame game(0);
    const fs::path folder = game.dir.path / "Zelk \xD0\x98\xD0\xB3\xD1\x80\xD1\x8B"; // "Игры"
    fs::create_directory(folder);
    // A shell on the way would split "two words", lose the empty argument, expand "*" or run one
    // of the touch commands. The file pwned would then appear in the working folder, which is
    // checked at the end.
    const Words args{"+connect",
                     "10.0.0.5",
                     "two words",
                     "",
                     "\"quoted\"",
                     "; touch pwned",
                     "$(touch pwned)",
                     "`touch pwned`",
                     "a\\b",
                     "*",
                     "\xD0\x98\xD0\xBB\xD1\x8C"};

    ASSERT_TRUE(game.starter.startDetached(BEXIL_LAB_GAME_EXE, args, folder.string()));
    EXPECT_GT(game.starter.lastPid(), 0);
    Words expected = args;
    // The log holds one argument to a line and then the folder the program ran in.
    expected.push_back(folder.string());
    EXPECT_EQ(game.waitForLog(), expected);
    EXPECT_FALSE(fs::exists(folder / "pwned"));
}

TEST(QtProcessStarter, MissingProgramIsNotStarted) {
    QtProcessStarter starter;
    EXPECT_FALSE(starter.startDetached("/nonexistent/zelk", {"+connect", "10.0.0.5"}, "/"));
    EXPECT_EQ(starter.lastPid(), 0);
}

TEST(QtProcessStarter, FindsExecutablesOnThePathOnly) {
    TempDir dir;
    fs::copy_file(BEXIL_LAB_GAME_EXE, dir.path / "wine");
    test::spit(dir.path / "notes", "not a program");
    // Replaces the whole path, so the system's own sh is out of reach. "notes" is in the folder
    // but is not executable, and must not be found either.
    ScopedEnv path("PATH", dir.path.string() + ":/nonexistent");
    QtProcessStarter starter;
    EXPECT_EQ(starter.findOnPath("wine"), (dir.path / "wine").string());
    EXPECT_EQ(starter.findOnPath("notes"), std::nullopt);
    EXPECT_EQ(starter.findOnPath("sh"), std::nullopt);
}

// ---- a whole join on the real platform side

TEST(QtLauncher, JoinStartsTheGameInItsFolderDirectlyOrThroughWine) {
    struct Case {
        const char* name;
        const char* file;
        bool throughWine;
    };
    const Case cases[] = {{"native game", "zelk", false}, {"Windows game", "Zelk.EXE", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LabGame game(0);
        // A Cyrillic folder, named in Windows-1251 in the settings.
        const fs::path folder = game.dir.path / "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B";
        fs::create_directories(folder / "BaseZelk");
        const fs::path wine = game.dir.path / "wine";
        // The lab's game takes the place of whichever program is to be started: the native game in
        // its folder, or wine on the path. Its log then shows what that program was given.
        fs::create_symlink(BEXIL_LAB_GAME_EXE, c.throughWine ? wine : folder / c.file);
        // Wine is given the Windows program, which is there to be given.
        if (c.throughWine) spit(folder / c.file, "MZ");
        ScopedEnv path("PATH", game.dir.path.string());
        X11Windows windows;
        Launcher launcher(game.starter, windows);
        Words sent;
        JoinRequest r;
        r.spectator = true;
        r.SelectedServ = 0;
        r.filteredCount = 1;
        r.ipOfRow = [](size_t) { return std::string("127.0.0.2"); };
        // The same folder name as above in another encoding: the byte C8 here is D0 98 in the name
        // on disk, so the join works only if the path is converted.
        r.GamePath = game.dir.path.string() + "/\xC8\xE3\xF0\xFB/" + c.file;
        r.GameCmdLine = "+name \"\xC8\xEB\xFC\xE2\xE5\xED Dar\"";
        r.AllowInvite = 1;
        r.sendToMaster = [&sent](const std::string& command) { sent.push_back(command); };

        ASSERT_EQ(launcher.connectToServer(r).outcome, JoinOutcome::Started);
        // The quotes in GameCmdLine hold the two-word name together as one argument and are gone
        // from it, and its Windows-1251 letters arrive in UTF-8. The folder at the end is the
        // log's last line, not an argument.
        Words expected{"+name",        "\xD0\x98\xD0\xBB\xD1\x8C\xD0\xB2\xD0\xB5\xD0\xBD Dar",
                       "+connect",     "127.0.0.2",
                       "+exec",        "zbstemp",
                       folder.string()};
        // Wine's first argument is the full path of the Windows program; the rest are the same as
        // for a native game.
        if (c.throughWine) expected.insert(expected.begin(), (folder / c.file).string());
        EXPECT_EQ(game.waitForLog(), expected);
        EXPECT_EQ(sent, Words{"?X127.0.0.2\r\n"});
        // "+exec zbstemp" above refers to this file, without its ending.
        EXPECT_EQ(slurp(folder / "BaseZelk" / "zbstemp.cfg"),
                  "spectator 1\r\necho spect is on\r\n");
    }
}

// ---- the game's window

TEST(X11Windows, NoXServerMeansNoWindow) {
    // The variable missing, empty, and naming a display where no server is expected.
    const std::optional<std::string> displays[] = {std::nullopt, "", ":4093"};
    for (const auto& d : displays) {
        ScopedEnv display("DISPLAY", d);
        EXPECT_FALSE(X11Windows().exists(kTitle, kGameClasses)) << d.value_or("(unset)");
    }
}

class OnXvfb : public ::testing::Test {
  protected:
    // The fixture's X11Windows is made before DISPLAY is set here, so exists() has to go by the
    // variable's value at the time of the call. Where Xvfb cannot be had, the test is skipped and
    // its body does not run.
    void SetUp() override {
        if (server.display().empty()) GTEST_SKIP() << "no Xvfb here";
        display.emplace("DISPLAY", server.display());
        client.emplace(server.display());
        ASSERT_TRUE(client->ok());
    }
    bool gameWindowExists() { return windows.exists(kTitle, kGameClasses); }

    // Destroyed from the bottom up: the client goes first, then DISPLAY is put back, and the
    // server ends last.
    Xvfb server;
    std::optional<ScopedEnv> display;
    std::optional<XClient> client;
    X11Windows windows;
};

TEST_F(OnXvfb, TitleAndClassDecideWithoutRegardToCase) {
    // WM_CLASS holds two strings, each ended by a zero byte. The length is given because a plain
    // literal would be cut at the first zero: 9 + 1 + 9 + 1 = 20.
    const std::string game("Tmainform\0Tmainform\0", 20);
    struct Case {
        const char* name;
        WindowShape window;
        bool found;
    };
    // A window's fields are _NET_WM_NAME, WM_NAME, the class and whether it sits in a frame. If
    // _NET_WM_NAME is there, WM_NAME is not consulted, even when it alone would match. Title and
    // class must each match in full, so neither a tail nor a missing letter passes.
    const Case cases[] = {
        {"WM_NAME and WM_CLASS", {std::nullopt, "Tormelle", game}, true},
        {"any case", {"TORMELLE", std::nullopt, std::string("tmainform\0TMAINFORM\0", 20)}, true},
        {"_NET_WM_NAME first", {"Tormelle", "Zelk", game}, true},
        {"_NET_WM_NAME over WM_NAME", {"Zelk", "Tormelle", game}, false},
        {"class in the second string",
         {"Tormelle", std::nullopt, std::string("xmessage\0Tmainform\0", 19)},
         true},
        {"the game's file name, as wine gives it",
         {"Tormelle", std::nullopt, std::string("zelk.exe\0zelk.exe\0", 18)},
         true},
        {"another class",
         {"Tormelle", std::nullopt, std::string("Xmessage\0Xmessage\0", 18)},
         false},
        {"class with a tail",
         {"Tormelle", std::nullopt, std::string("Tmainform2\0T\0", 13)},
         false},
        {"title with a tail", {"Tormelle 2", std::nullopt, game}, false},
        {"title cut short", {"Tormell", std::nullopt, game}, false},
        {"no class", {"Tormelle", "Tormelle", std::nullopt}, false},
        {"no title", {std::nullopt, std::nullopt, game}, false},
        {"in a frame", {"Tormelle", std::nullopt, game, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const xcb_window_t w = client->makeWindow(c.window);
        EXPECT_EQ(gameWindowExists(), c.found);
        client->destroyWindow(w);
        // Makes sure the window is really gone, or it could answer for the next case.
        EXPECT_FALSE(gameWindowExists());
    }
}

TEST_F(OnXvfb, TitlesOutsideAsciiCompareWithoutRegardToCase) {
    // The title is in capitals and the search in small letters. Folding single bytes would not do:
    // the third letter is D0 A0 as a capital and D1 80 as a small one.
    const xcb_window_t w = client->makeWindow(
        {"\xD0\x98\xD0\x93\xD0\xA0\xD0\x90", std::nullopt, std::string("Tmainform\0T\0", 12)});
    EXPECT_TRUE(windows.exists("\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0", kGameClasses)); // "игра"
    // One letter short of the title, so no match.
    EXPECT_FALSE(windows.exists("\xD0\xB8\xD0\xB3\xD1\x80", kGameClasses));
    client->destroyWindow(w);
}

TEST_F(OnXvfb, ClientListOfAWindowManagerIsTheListLookedAt) {
    const std::string game("Tmainform\0Tmainform\0", 20);
    const xcb_window_t top = client->makeWindow({"Tormelle", std::nullopt, game});
    const xcb_window_t framed = client->makeWindow({"Tormelle", std::nullopt, game, true});
    const xcb_window_t other = client->makeWindow({"Zelk", std::nullopt, game});
    ASSERT_TRUE(gameWindowExists());

    const struct {
        const char* name;
        // No value means that the root has no list at all, and an empty vector means a list with
        // nothing in it. The empty list hides the game's windows although they exist; without a
        // list they are found again.
        std::optional<std::vector<xcb_window_t>> list;
        bool found;
    } cases[] = {
        {"the game's windows left out", std::vector<xcb_window_t>{other}, false},
        {"an empty list", std::vector<xcb_window_t>{}, false},
        {"the framed one listed", std::vector<xcb_window_t>{other, framed}, true},
        {"the top-level one listed", std::vector<xcb_window_t>{top, other}, true},
        {"no list", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->setClientList(c.list);
        EXPECT_EQ(gameWindowExists(), c.found);
    }
    // The last case left no client list behind, so the answer below depends on the windows alone,
    // and "other" is still up to be passed over.
    client->destroyWindow(top);
    client->destroyWindow(framed);
    EXPECT_FALSE(gameWindowExists());
    client->destroyWindow(other);
}

TEST_F(OnXvfb, LabGamesWindowIsFoundWhileItRuns) {
    // The 60 seconds given are longer than the 10-second waits below, and endProcess() ends the
    // program before they are up.
    LabGame game(60);
    X11Windows windows;
    ASSERT_FALSE(windows.exists(kTitle, {"Tmainform"}));
    ASSERT_TRUE(game.starter.startDetached(BEXIL_LAB_GAME_EXE, {"+connect", "10.0.0.5"},
                                           game.dir.path.string()));
    // startDetached() returns before the program has put up its window, so the window is waited
    // for.
    EXPECT_TRUE(waitFor([&] { return windows.exists("tormelle", {"TMAINFORM"}); }));
    EXPECT_EQ(game.waitForLog(), (Words{"+connect", "10.0.0.5", game.dir.path.string()}));
    endProcess(game.starter.lastPid());
    // The X server drops a client's windows when its connection closes, which may come a moment
    // after the process has ended.
    EXPECT_TRUE(waitFor([&] { return !windows.exists(kTitle, {"Tmainform"}); }));
}

} // namespace
