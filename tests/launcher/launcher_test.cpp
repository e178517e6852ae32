// Joining a server: the address check, the words of the command line, how
// the game is started, the spectator file, and the order of a join's steps
// on recording fakes.
#include "launcher/command.h"
#include "launcher/launcher.h"
#include "launcher/spectator.h"
#include "platform/cp1251.h"
#include "tests/support/launcher_fakes.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>

namespace bexil {
// Readable failures for whole plans.
void PrintTo(const StartPlan& p, std::ostream* os) {
    *os << "kind " << int(p.kind) << ", program '" << p.program << "', folder '" << p.workingFolder
        << "', args";
    // Quotes around each word keep an empty word visible and show a blank inside a word apart from
    // the gap between two words.
    for (const auto& a : p.args)
        *os << " '" << a << "'";
}
} // namespace bexil

using namespace bexil;
using bexil::test::FakeProcesses;
using bexil::test::FakeWindows;
using bexil::test::Journal;
using bexil::test::makeGame;
using bexil::test::slurp;
using bexil::test::spit;
using bexil::test::TempDir;
using Words = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The exact bytes of the spectator file, with CR LF after both lines. Comparing the whole content
// also shows that nothing of an earlier file is left at its end.
const std::string kSpectatorContent = "spectator 1\r\necho spect is on\r\n";
const std::string kWine = "/opt/wine/bin/wine";

// ---- the address

TEST(Address, OnlyCanonicalDottedDecimalIPv4IsAccepted) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // Accepted are four decimal numbers from 0 to 255 joined by single dots, with no leading zero
    // and nothing before or after. A lone 0 is fine, while 010 and 04 are not. Short forms such as
    // 127.1 are refused although many system resolvers would take them.
    const Case cases[] = {
        {"10.0.0.5", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"127.0.0.1", true},
        {"1.20.199.250", true},
        {"100.0.10.0", true},
        {"", false},
        {"1.2.3.4 +exec x", false},
        {"1.2.3.4;quit", false},
        {"127.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"010.0.0.1", false},
        {"1.2.3.04", false},
        {"00.1.2.3", false},
        {"1.2.3.4\r", false},
        {"1.2.3.4\n", false},
        {"1.2.3.4\r\n?G", false},
        {"-x", false},
        {"256.1.1.1", false},
        {"1.2.3.256", false},
        {"1.2.3.1000", false},
        {"1234.1.1.1", false},
        {"4294967296.0.0.1", false},
        {" 1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"\t1.2.3.4", false},
        {"1.2.3.", false},
        {".1.2.3", false},
        {"1..2.3", false},
        {"+1.2.3.4", false},
        {"1.2.3.-4", false},
        {"0x7f.0.0.1", false},
        {"1.2.3.4:10003", false},
        {"1.2.3.4/24", false},
        {"a.b.c.d", false},
        {"::1", false},
        {"localhost", false},
        {std::string("1.2.3.4\0", 8), false},
        {std::string("1.2\0.3.4", 8), false},
        {"\xB9.1.1.1", false},
        {"1\xD9\xA1.2.3.4", false}, // an Arabic-Indic one after the 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCanonicalIPv4(c.text), c.accepted) << "'" << c.text << "'";
    }
}

// ---- the words of the stored command line and the game's arguments

TEST(CommandLine, SplitsOnBlanksAndGroupsWithDoubleQuotes) {
    struct Case {
        const char* line;
        Words words;
    };
    // Quotes only switch the meaning of blanks and may open in the middle of a word, so
    // +name="Ilwen Dar"! is one word without its quotes. An empty pair gives an empty word, and an
    // unclosed quote runs to the end of the line. Shell characters have no meaning here: a
    // semicolon, a pipe, $(x) and single quotes pass through as text.
    const Case cases[] = {
        {"", {}},
        {" \t  ", {}},
        {"+set fps 60", {"+set", "fps", "60"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"Ilwen Dar\" x", {"Ilwen Dar", "x"}},
        {"+name=\"Ilwen Dar\"!", {"+name=Ilwen Dar!"}},
        {"\"a\tb\"", {"a\tb"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"open ended", {"open ended"}},
        {"a\\\"b c\"", {"a\\b c"}}, // a backslash escapes nothing
        {"a;b | c", {"a;b", "|", "c"}},
        {"$(x) `y` 'q r'", {"$(x)", "`y`", "'q", "r'"}},
        {"a\nb\rc", {"a\nb\rc"}}, // only spaces and tabs separate
        {"\xC8\xEB\xFC\xE2\xE5\xED \xB9"
         "1",
         {"\xC8\xEB\xFC\xE2\xE5\xED", "\xB9"
                                      "1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitCommandLine(c.line), c.words) << "'" << c.line << "'";
    }
}

TEST(CommandLine, GameArgumentsAreTheWordsThenConnectAndForASpectatorExec) {
    struct Case {
        const char* name;
        const char* cmdLine;
        bool spectator;
        Words args;
    };
    // The stored words come first and the address after them. A line of blanks adds no words, so
    // the arguments then begin with +connect. A spectator gets two more words at the end that name
    // the spectator file without its .cfg.
    const Case cases[] = {
        {"empty, player", "", false, {"+connect", "10.0.0.5"}},
        {"empty, spectator", "", true, {"+connect", "10.0.0.5", "+exec", "zbstemp"}},
        {"blanks only", "  \t", false, {"+connect", "10.0.0.5"}},
        {"plain", "+set fps 60", false, {"+set", "fps", "60", "+connect", "10.0.0.5"}},
        {"quoted, spectator",
         "+name \"Ilwen Dar\"",
         true,
         {"+name", "Ilwen Dar", "+connect", "10.0.0.5", "+exec", "zbstemp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gameArguments(c.cmdLine, "10.0.0.5", c.spectator), c.args);
    }
}

// ---- how the game is started

TEST(StartPlan, AbsolutePathGameFolderAndWineForWindowsPrograms) {
    using K = StartPlan::Kind;
    // Shared by all rows. The plan must pass these on unchanged, and wine gets the game's path in
    // front of them.
    const Words args{"+connect", "10.0.0.5"};
    struct Case {
        const char* gamePath;
        bool wineOnPath;
        StartPlan plan;
    };
    // A relative path is completed with the folder given to planStart, so bin/zelk becomes
    // /home/ilwen/bin/zelk. The working folder is that of the game, even when the program started
    // is wine. Only a name ending in .exe, in any case of letters, counts as a Windows program;
    // zelk.exe.sh and zelkexe start directly. Without wine the plan carries nothing but its kind.
    const Case cases[] = {
        {"/games/zelk/zelk", false, {K::Direct, "/games/zelk/zelk", args, "/games/zelk"}},
        {"zelk", false, {K::Direct, "/home/ilwen/zelk", args, "/home/ilwen"}},
        {"bin/zelk", false, {K::Direct, "/home/ilwen/bin/zelk", args, "/home/ilwen/bin"}},
        {"/games/zelk.exe.sh", false, {K::Direct, "/games/zelk.exe.sh", args, "/games"}},
        {"/games/zelkexe", false, {K::Direct, "/games/zelkexe", args, "/games"}},
        {"/games/Zelk.exe",
         true,
         {K::ThroughWine, kWine, {"/games/Zelk.exe", "+connect", "10.0.0.5"}, "/games"}},
        {"/games/ZELK.EXE",
         true,
         {K::ThroughWine, kWine, {"/games/ZELK.EXE", "+connect", "10.0.0.5"}, "/games"}},
        {"zelk.Exe",
         true,
         {K::ThroughWine, kWine, {"/home/ilwen/zelk.Exe", "+connect", "10.0.0.5"}, "/home/ilwen"}},
        {"/games/Zelk.exe", false, {K::NeedsWine}},
        {"zelk.EXE", false, {K::NeedsWine}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gamePath);
        Journal journal;
        FakeProcesses system(journal);
        // Rows without this line see a system on which the search for wine finds nothing.
        if (c.wineOnPath) system.onPath["wine"] = kWine;
        EXPECT_EQ(planStart(c.gamePath, args, "/home/ilwen", system), c.plan);
    }
}

// ---- the spectator file

TEST(SpectatorFile, IsTwoCrLfLinesCreatedOrOverwritten) {
    // An empty entry stands for no file at all. The other is longer than the new content, so a
    // write that did not cut the old file would leave a tail behind.
    const std::string before[] = {"", "spectator 0\r\nname Ilwen\r\nrate 25000\r\nlong tail\r\n"};
    for (const auto& old : before) {
        TempDir dir;
        fs::create_directory(dir.path / "basezelk");
        if (!old.empty()) spit(dir.path / "basezelk" / "zbstemp.cfg", old);
        ASSERT_EQ(writeSpectatorFile((dir.path / "zelk").string()).error, 0);
        EXPECT_EQ(slurp(dir.path / "basezelk" / "zbstemp.cfg"), kSpectatorContent);
    }
}

TEST(SpectatorFile, FolderIsBasezelkInAnyCaseElseTheSystemsError) {
    struct Case {
        const char* name;
        Words folders, files; // what the game's folder holds
        // Null where no folder is usable; such rows check the error alone.
        const char* used;     // the folder that gets the file
        int error;
    };
    // An exact "basezelk" folder wins; otherwise the first match by byte order is taken, and
    // capitals sort before small letters, so BASEZELK precedes BaseZelk and baseZelk. A plain file
    // under the exact name gives ENOTDIR when no folder matches, one in another case is passed
    // over and gives ENOENT. Rows with names that differ only in case need a file system that
    // tells them apart.
    const Case cases[] = {
        {"exact", {"basezelk"}, {}, "basezelk", 0},
        {"mixed case", {"BaseZelk"}, {}, "BaseZelk", 0},
        {"capitals", {"BASEZELK"}, {}, "BASEZELK", 0},
        {"exact wins", {"BaseZelk", "basezelk"}, {}, "basezelk", 0},
        {"first by name", {"baseZelk", "BASEZELK", "BaseZelk"}, {}, "BASEZELK", 0},
        {"a file of that name is no folder", {"BaseZelk"}, {"basezelk"}, "BaseZelk", 0},
        {"missing", {"basezelk2", "xbasezelk"}, {}, nullptr, ENOENT},
        {"only a file", {}, {"basezelk"}, nullptr, ENOTDIR},
        {"only a file in another case", {}, {"BaseZelk"}, nullptr, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& f : c.folders)
            fs::create_directory(dir.path / f);
        for (const auto& f : c.files)
            spit(dir.path / f, "not a folder");
        // No zelk.exe exists in this folder. The path is used just to find the folder beside the
        // game, so writing does not depend on the game being there.
        const SysResult written = writeSpectatorFile((dir.path / "zelk.exe").string());
        EXPECT_EQ(written.error, c.error);
        EXPECT_EQ(bool(written), c.error == 0);
        if (c.used) {
            // The path reported must be the one written to, or the file could not be found again
            // later.
            EXPECT_EQ(spectatorFilePath((dir.path / "zelk.exe").string()),
                      dir.path / c.used / "zbstemp.cfg");
            EXPECT_EQ(slurp(dir.path / c.used / "zbstemp.cfg"), kSpectatorContent);
        }
    }
}

// Runs in another folder and comes back, also when the test fails.
struct InFolder {
    // The old folder is saved by the initialiser, before the body changes it. The current folder
    // belongs to the whole process, so leaving it changed would affect the tests that follow.
    explicit InFolder(const fs::path& p) : before(fs::current_path()) { fs::current_path(p); }
    ~InFolder() { fs::current_path(before); }
    fs::path before;
};

TEST(SpectatorFile, GamePathWithoutFolderUsesTheCurrentFolder) {
    TempDir dir;
    fs::create_directory(dir.path / "BaseZelk");
    // Declared after `dir`, so it is destroyed first and the process has left the folder by the
    // time the TempDir goes.
    InFolder here(dir.path);
    ASSERT_EQ(writeSpectatorFile("zelk.exe").error, 0);
    EXPECT_EQ(slurp(dir.path / "BaseZelk" / "zbstemp.cfg"), kSpectatorContent);
    // The removal has to search without regard to case as well; looking for "basezelk" alone would
    // leave the file in BaseZelk.
    removeSpectatorFile("zelk.exe");
    EXPECT_FALSE(fs::exists(dir.path / "BaseZelk" / "zbstemp.cfg"));
}

// A Windows-1251 path names the UTF-8 folder on disk, for the write and for
// the removal at shutdown alike.
TEST(SpectatorFile, CyrillicFolderIsFoundThroughTheCodePage) {
    TempDir dir;
    const fs::path game = dir.path / "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B"; // "Игры"
    fs::create_directories(game / "basezelk");
    // A neighbour that must survive: the removal takes the one file and not the folder's content.
    spit(game / "basezelk" / "keep.cfg", "keep");
    // The same folder name as in `game`, but in four Windows-1251 bytes instead of eight UTF-8
    // ones. Used without conversion, it would name a folder that does not exist.
    const std::string gamePath = dir.path.string() + "/\xC8\xE3\xF0\xFB/zelk.exe";
    ASSERT_EQ(writeSpectatorFile(gamePath).error, 0);
    EXPECT_EQ(slurp(game / "basezelk" / "zbstemp.cfg"), kSpectatorContent);
    removeSpectatorFile(gamePath);
    EXPECT_FALSE(fs::exists(game / "basezelk" / "zbstemp.cfg"));
    EXPECT_EQ(slurp(game / "basezelk" / "keep.cfg"), "keep");
}

TEST(FsName, Windows1251BecomesUtf8) {
    struct Case {
        std::string cp1251, utf8;
    };
    // ASCII stays as it is and the Cyrillic letters here turn from one byte into two. The numero
    // sign needs three, so the length of the result cannot be derived from the length of the
    // input.
    const Case cases[] = {
        {"/games/Zelk 2/zelk.exe", "/games/Zelk 2/zelk.exe"},
        {"\xC0\xC1\xC2\xDF", "\xD0\x90\xD0\x91\xD0\x92\xD0\xAF"}, // АБВЯ
        {"\xE0\xFF", "\xD0\xB0\xD1\x8F"},                         // ая
        {"\xA8\xB8", "\xD0\x81\xD1\x91"},                         // Ёё
        {"\xB9", "\xE2\x84\x96"},                                 // №
        {"\x98", "\xC2\x98"},                                     // no character: its C1 code
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileSystemName(c.cp1251), c.utf8) << c.cp1251;
}

// ---- a join, step by step

class Join : public ::testing::Test {
  protected:
    // Gives each test a game that can be started and a folder for the spectator file. Tests of a
    // failing step take one of these away or point the request elsewhere.
    void SetUp() override {
        fs::create_directory(dir.path / "basezelk");
        makeGame(dir.path / "zelk");
    }

    JoinRequest request(bool spectator) {
        JoinRequest r;
        r.spectator = spectator;
        r.SelectedServ = 1;
        r.filteredCount = ips.size();
        r.ipOfRow = [this](size_t row) {
            rowsAsked.push_back(row);
            // Throws for a row outside the list, so a launcher that read the row before checking
            // the selection would fail loudly.
            return ips.at(row);
        };
        r.GamePath = gamePath();
        r.AllowInvite = 1;
        r.sendToMaster = [this](const std::string& command) {
            journal.push_back("send " + command);
        };
        return r;
    }
    std::string gamePath() const { return (dir.path / "zelk").string(); }
    fs::path spectatorFile() const { return dir.path / "basezelk" / "zbstemp.cfg"; }

    // Shared by the fakes and the send callback, so that steps of different parts appear in one
    // sequence. It has to be declared before the fakes, which take it at construction, and these
    // before the launcher, which takes them.
    Journal journal;
    FakeProcesses processes{journal};
    FakeWindows windows{journal};
    Launcher launcher{processes, windows};
    TempDir dir;
    // Two different addresses, so that using the wrong row would show in the arguments and in the
    // invite.
    std::vector<std::string> ips{"127.0.0.2", "10.0.0.5"};
    std::vector<size_t> rowsAsked;
};

TEST_F(Join, InviteGoesBeforeTheStartAndTheSpectatorFileIsThereByThen) {
    struct Case {
        bool spectator;
        Words args;
    };
    const Case cases[] = {{false, {"+connect", "10.0.0.5"}},
                          {true, {"+connect", "10.0.0.5", "+exec", "zbstemp"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spectator ? "spectator" : "player");
        // Both rounds run on the same fixture, so the traces of the first are cleared. A spectator
        // file left over would make the second round's check worthless.
        journal.clear();
        processes.starts.clear();
        fs::remove(spectatorFile());
        bool fileAtStart = false;
        // Looks at the disk at the moment of the start. A check after the join could not tell
        // whether the file came before the game or after it.
        processes.onStart = [&] { fileAtStart = fs::exists(spectatorFile()); };

        EXPECT_EQ(launcher.connectToServer(request(c.spectator)), JoinResult{JoinOutcome::Started});
        // The question about a running game comes first, then the invite, then the start. The
        // extra parentheses keep the commas of the list from splitting the macro's arguments.
        EXPECT_EQ(journal, (Words{"windows?", "send ?X10.0.0.5\r\n", "start " + gamePath()}));
        ASSERT_EQ(processes.starts.size(), 1u);
        EXPECT_EQ(processes.starts[0].args, c.args);
        EXPECT_EQ(processes.starts[0].workingFolder, dir.path.string());
        EXPECT_EQ(fileAtStart, c.spectator);
    }
}

TEST_F(Join, InviteOnlyWhenAllowInviteIsOne) {
    // Any value but 1 counts as off, 2 and 255 included, and the join goes on without the invite.
    const struct {
        uint8_t allow;
        bool sent;
    } cases[] = {{0, false}, {1, true}, {2, false}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.allow));
        journal.clear();
        JoinRequest r = request(true);
        r.AllowInvite = c.allow;
        EXPECT_EQ(launcher.connectToServer(r).outcome, JoinOutcome::Started);
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "send ?X10.0.0.5\r\n"),
                  c.sent ? 1 : 0);
    }
}

TEST_F(Join, FirstStepRefusesWithoutReadingTheRowOrStartingAnything) {
    struct Case {
        const char* name;
        int selected;
        size_t count;
        bool running;
        bool emptyPath;
        JoinOutcome outcome;
    };
    // Valid rows run from 0 to count - 1, so with two servers 1 is the last and 2 is already
    // outside. Any negative number means no selection. A missing path has an outcome of its own,
    // unlike a bad row or a running game.
    const Case cases[] = {
        {"no row", -1, 2, false, false, JoinOutcome::Refused},
        {"a negative row other than -1", -2, 2, false, false, JoinOutcome::Refused},
        {"row 0 of an empty list", 0, 0, false, false, JoinOutcome::Refused},
        {"row just past the end", 2, 2, false, false, JoinOutcome::Refused},
        {"row far past the end", 40, 2, false, false, JoinOutcome::Refused},
        {"game running", 1, 2, true, false, JoinOutcome::Refused},
        {"no game path", 1, 2, false, true, JoinOutcome::GameNotSet},
        {"the last row", 1, 2, false, false, JoinOutcome::Started},
        {"the first row", 0, 2, false, false, JoinOutcome::Started},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        rowsAsked.clear();
        processes.starts.clear();
        fs::remove(spectatorFile());
        windows.gameRunning = c.running;
        JoinRequest r = request(true);
        r.SelectedServ = c.selected;
        // May disagree with `ips`, which still holds two addresses. Row 0 of an empty list must be
        // refused because of this count alone.
        r.filteredCount = c.count;
        if (c.emptyPath) r.GamePath.clear();

        EXPECT_EQ(launcher.connectToServer(r).outcome, c.outcome);
        const bool joined = c.outcome == JoinOutcome::Started;
        EXPECT_EQ(processes.starts.size(), joined ? 1u : 0u);
        // A refused join may not even ask for the address; a successful one asks once, for the
        // selected row.
        EXPECT_EQ(rowsAsked,
                  joined ? std::vector<size_t>{size_t(c.selected)} : std::vector<size_t>{});
        EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                                [](const std::string& e) { return e.starts_with("send"); }),
                  joined ? 1 : 0);
        EXPECT_EQ(fs::exists(spectatorFile()), joined);
    }
}

TEST_F(Join, AddressThatIsNotPlainIPv4StartsNothingAndSendsNothing) {
    const std::string hostile[] = {"10.0.0.5 +exec x",
                                   "10.0.0.5;quit",
                                   "127.1",
                                   "010.0.0.1",
                                   "10.0.0.5\r",
                                   "10.0.0.5\n?G",
                                   "-x",
                                   "",
                                   "256.1.1.1",
                                   "10.0.0.5\r\n",
                                   "+exec autoexec",
                                   "localhost",
                                   "1.2.3.4 \""};
    for (const auto& ip : hostile) {
        SCOPED_TRACE(ip);
        journal.clear();
        // Row 1 is the one the request selects.
        ips[1] = ip;
        // Asked for as a spectator on purpose: a player's join writes no file, so its absence
        // would prove nothing.
        EXPECT_EQ(launcher.connectToServer(request(true)).outcome, JoinOutcome::InvalidAddress);
        // The address is checked after the question about a running game but before the invite, so
        // a bad one never reaches the master connection.
        EXPECT_EQ(journal, Words{"windows?"});
        EXPECT_FALSE(fs::exists(spectatorFile()));
    }
}

TEST_F(Join, WindowsGameGoesThroughWineOrNeedsIt) {
    JoinRequest r = request(true);
    // Made without the right to execute. The join still succeeds once wine is found, because wine
    // is what the system executes.
    r.GamePath = makeGame(dir.path / "Zelk.EXE", false);

    EXPECT_EQ(launcher.connectToServer(r).outcome, JoinOutcome::NeedsWine);
    // The lack of wine is noticed before the invite and the file, so nothing has to be taken back.
    EXPECT_EQ(journal, Words{"windows?"});
    EXPECT_FALSE(fs::exists(spectatorFile()));

    journal.clear();
    processes.onPath["wine"] = kWine;
    EXPECT_EQ(launcher.connectToServer(r).outcome, JoinOutcome::Started);
    EXPECT_EQ(journal, (Words{"windows?", "send ?X10.0.0.5\r\n", "start " + kWine}));
    ASSERT_EQ(processes.starts.size(), 1u);
    // The game's path comes first for wine, followed by the same words a direct start would get.
    EXPECT_EQ(processes.starts[0].args,
              (Words{r.GamePath, "+connect", "10.0.0.5", "+exec", "zbstemp"}));
    EXPECT_EQ(processes.starts[0].workingFolder, dir.path.string());
}

TEST_F(Join, UnwritableSpectatorFileStopsTheJoinAfterTheInvite) {
    // Without the folder the file cannot be created. The request is a spectator's, as a player's
    // join would not notice.
    fs::remove(dir.path / "basezelk");
    EXPECT_EQ(launcher.connectToServer(request(true)), (JoinResult{JoinOutcome::IoError, ENOENT}));
    // The invite was already sent when the write failed, and it stays sent. The start is never
    // reached.
    EXPECT_EQ(journal, (Words{"windows?", "send ?X10.0.0.5\r\n"}));
    EXPECT_TRUE(processes.starts.empty());
}

TEST_F(Join, StartTheSystemRefusedIsTold) {
    processes.startSucceeds = false;
    processes.failure = "execv: Permission denied";
    // The system's words are passed on in `reason`, while the error number stays 0; IoError is the
    // outcome that carries a number.
    EXPECT_EQ(launcher.connectToServer(request(false)),
              (JoinResult{JoinOutcome::StartFailed, 0, "execv: Permission denied"}));
    // In the user's language the words reach the core in its code page.
    processes.failure = "execv: \xD0\x9D\xD0\xB5\xD1\x82 \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD0\xB0";
    EXPECT_EQ(launcher.connectToServer(request(false)).reason,
              "execv: \xCD\xE5\xF2 \xF4\xE0\xE9\xEB\xE0");
}

// After the running-game question and before anything is sent or written:
// only a file that can be started passes; wine runs a Windows program
// whatever its mode bits.
TEST_F(Join, GamePathThatCannotStartIsRefusedBeforeTheInvite) {
    fs::create_directory(dir.path / "zelkdir");
    fs::create_directory(dir.path / "old.exe");
    const std::string plain = makeGame(dir.path / "zelk.sh", false);
    const std::string windows = makeGame(dir.path / "ZELK.EXE", false);
    fs::create_symlink(dir.path / "zelk", dir.path / "zelk-link");
    // Present for all rows, so that none of them ends in NeedsWine and the folder named old.exe is
    // refused for being a folder.
    processes.onPath["wine"] = kWine;
    struct Case {
        const char* name;
        std::string path;
        JoinOutcome outcome;
    };
    // Links are followed to the file behind them. The right to execute is asked of a program
    // started directly, so zelk.sh fails where ZELK.EXE, with the same mode, passes.
    const Case cases[] = {
        {"empty", "", JoinOutcome::GameNotSet},
        {"missing", (dir.path / "zelk2").string(), JoinOutcome::GameNotSet},
        {"a folder", (dir.path / "zelkdir").string(), JoinOutcome::GameNotSet},
        {"a folder named .exe", (dir.path / "old.exe").string(), JoinOutcome::GameNotSet},
        {"not executable", plain, JoinOutcome::GameNotSet},
        {"Windows program, not executable", windows, JoinOutcome::Started},
        {"link to the game", (dir.path / "zelk-link").string(), JoinOutcome::Started},
        {"executable", gamePath(), JoinOutcome::Started},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        processes.starts.clear();
        fs::remove(spectatorFile());
        JoinRequest r = request(true);
        r.GamePath = c.path;
        EXPECT_EQ(launcher.connectToServer(r).outcome, c.outcome);
        // Refused rows stop right after the question about a running game: no invite, no file and
        // no start.
        const bool refused = c.outcome == JoinOutcome::GameNotSet;
        if (refused) {
            EXPECT_EQ(journal, Words{"windows?"});
        }
        EXPECT_EQ(processes.starts.empty(), refused);
        EXPECT_EQ(fs::exists(spectatorFile()), !refused);
    }
}

TEST_F(Join, CommandLineWordsReachTheGameInTheFileSystemsText) {
    JoinRequest r = request(false);
    // The quoted name holds a blank and Windows-1251 letters, and two blanks follow it. It must
    // arrive as one word in UTF-8, with no empty word between it and +set.
    r.GameCmdLine = "+name \"\xC8\xEB\xFC\xE2\xE5\xED Dar\"  +set fps 60";
    ASSERT_EQ(launcher.connectToServer(r).outcome, JoinOutcome::Started);
    ASSERT_EQ(processes.starts.size(), 1u);
    EXPECT_EQ(processes.starts[0].args,
              (Words{"+name", "\xD0\x98\xD0\xBB\xD1\x8C\xD0\xB2\xD0\xB5\xD0\xBD Dar", "+set", "fps",
                     "60", "+connect", "10.0.0.5"}));
}

TEST_F(Join, BareGameNameStartsFromTheCurrentFolder) {
    // The bare name is looked up in the current folder, so the test has to stand in the game's
    // folder.
    InFolder here(dir.path);
    JoinRequest r = request(true);
    r.GamePath = "zelk";
    ASSERT_EQ(launcher.connectToServer(r).outcome, JoinOutcome::Started);
    ASSERT_EQ(processes.starts.size(), 1u);
    // The name is made absolute before the start, so the program is found whatever working folder
    // the new process gets.
    EXPECT_EQ(processes.starts[0].program, (dir.path / "zelk").string());
    EXPECT_EQ(processes.starts[0].workingFolder, dir.path.string());
    EXPECT_EQ(slurp(spectatorFile()), kSpectatorContent);
}

TEST_F(Join, GameIsRunningLooksForTheTitleWithTheGamesClasses) {
    struct Case {
        std::string gamePath;
        Words classes;
    };
    // The fixed class comes first, then the last part of the path, if there is one, with its case
    // and ending kept and converted to UTF-8. An empty path and one that ends in a slash have no
    // last part and add no class.
    const Case cases[] = {
        {"", {"Tmainform"}},
        {"/games/zelk", {"Tmainform", "zelk"}},
        {"/games/Zelk.exe", {"Tmainform", "Zelk.exe"}},
        {"/games/\xC8\xE3\xF0\xE0.exe", {"Tmainform", "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0.exe"}},
        {"/games/", {"Tmainform"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gamePath);
        // Both answers of the fake are tried, so that neither a fixed true nor a fixed false could
        // pass.
        for (const bool running : {false, true}) {
            windows.questions.clear();
            windows.gameRunning = running;
            EXPECT_EQ(launcher.GameIsRunning(c.gamePath), running);
            // One question carries all classes together. ASSERT guards the index below, which
            // would be out of range if nothing had been asked.
            ASSERT_EQ(windows.questions.size(), 1u);
            EXPECT_EQ(windows.questions[0].title, "Tormelle");
            EXPECT_EQ(windows.questions[0].classes, c.classes);
        }
    }
}

} // namespace
