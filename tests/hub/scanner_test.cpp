// Start-up, the two settings stores, the reconnect tick and the shutdown.
// FormCreate opens the real sockets; the master host is loopback, where no
// one listens, so nothing beyond this machine is ever asked.
#include "platform/inifile.h"
#include "tests/support/fakes.h"
#include "tests/support/stored.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using namespace bexil;
using bexil::test::FakeWindow;
using bexil::test::Rig;
using bexil::test::slurp;
using bexil::test::spit;
using bexil::test::TempDir;
namespace fs = std::filesystem;

using namespace bexil::test;

namespace {

using Widths = std::array<int, kColumns>;

// Expected widths for the tests in which no stored widths are read. Going through
// defaultColumnWidths keeps those tests in step with the program when a default changes.
Widths formWidths() {
    return defaultColumnWidths();
}

// Stands in for the notice a socket event would put on the queue. Leaving error at 0 makes it an
// orderly event, such as a plain close, so a test that wants a failure has to pass a code.
Message tcpNotice(uint16_t event, uint16_t error = 0) {
    Message m;
    m.msg = MsgTcpSocket;
    m.lparam = makeSelectLParam(event, error);
    return m;
}

// Accepts exactly User0 to User199 without leading zeros: User7 and User199 match, User07 and
// User200 do not. regex_match must consume the whole text, so a longer nick that merely contains
// such a part fails as well. The pattern is static because one test calls this 2000 times.
bool isDefaultNick(const std::string& nick) {
    static const std::regex pattern("User(0|[1-9][0-9]?|1[0-9][0-9])");
    return std::regex_match(nick, pattern);
}

// Each test gets a fresh fixture, and with it a fresh rig and core, so settings, stores and timers
// never carry over from one test to the next. Tests that loop over cases build a further Rig per
// case for the same reason.
class Startup : public ::testing::Test {
  protected:
    // Has to happen before FormCreate, which opens the connection. Any test that makes its own Rig
    // must repeat this line, since the constructor only covers the fixture's core.
    Startup() { core.net().MasterHost = "127.0.0.1"; }

    // Fills both stores before start-up. For the user store, nullopt means that the key itself is
    // missing, while an empty UserValues means a key that is there but holds nothing; the two are
    // different cases for the code that reads it.
    void useStores(const std::map<std::string, std::string>& ini,
                   const std::optional<UserValues>& user) {
        // Keys are given without their section, so "Name" is stored as "User/Name", the form in
        // which the fake settings file holds them.
        for (const auto& [k, v] : ini)
            rig.ini.values["User/" + k] = v;
        rig.user.exists = user.has_value();
        if (user) rig.user.values = *user;
    }
    // The master server closed the connection; then the reconnect tick.
    void closeByPeer() {
        // post only queues the notice and drain delivers it. When this returns the core has
        // already handled the close, so callers can check the disconnected state or run the
        // reconnect tick straight away.
        rig.queue.post(tcpNotice(FdClose));
        rig.queue.drain();
    }

    // A second core on the rig's fakes with a settings file of its own, started.
    std::unique_ptr<Scanner> startOn(IniStore& ini) {
        // Everything but the settings file is shared with the rig, so its dialogs, window and user
        // store also show what this second core does. The core goes on using ini after this call,
        // when it writes at shutdown, so ini must outlive the returned object; callers declare it
        // first.
        Env env{rig.clock,     rig.queue,   rig.watcher, rig.timers,  ini,
                rig.user,      rig.dialogs, rig.desktop, rig.canvas,  rig.window,
                rig.processes, rig.windows, rig.tcp,     rig.chatArea};
        auto s = std::make_unique<Scanner>(env);
        s->net().MasterHost = "127.0.0.1";
        s->FormCreate();
        return s;
    }
    // Must stay above core: members are initialised in the order of declaration, and core is bound
    // to an object that rig owns.
    Rig rig;
    Scanner& core = rig.core();
};

TEST_F(Startup, FirstStartWithNeitherStoreGivesTheDefaults) {
    // Attempts to connect, and listening sockets opened, on the fake sockets.
    const int& clients = rig.tcp.connects;
    // Held by reference, so although it is taken before FormCreate it shows the count reached
    // afterwards.
    const int& hosts = rig.tcp.listens;
    core.FormCreate();

    // The default nick is random, so only its form can be checked. The nick is streamed so that a
    // failure shows the value drawn.
    EXPECT_TRUE(isDefaultNick(core.settings().ChatNick)) << core.settings().ChatNick;
    EXPECT_EQ(core.settings().ChatHost, kDefaultChatHost);
    EXPECT_EQ(core.settings().ChatPort, 7777);
    EXPECT_FALSE(core.settings().ChatHostMode);
    EXPECT_EQ(core.settings().GamePath, "");
    EXPECT_EQ(core.settings().LogsDir, "");
    EXPECT_EQ(core.settings().GameCmdLine, "");
    EXPECT_EQ(core.settings().RefreshRate, 0);
    EXPECT_EQ(core.settings().FilterParams, 0);
    for (uint8_t flag : {core.settings().LogsOn, core.settings().ColorsOn,
                         core.settings().ShowMessageOn, core.settings().AllowInvite})
        EXPECT_EQ(flag, 0);
    // Without stored widths the header must keep the form's own ones.
    EXPECT_EQ(rig.window.widths, formWidths());
    EXPECT_FALSE(rig.window.showMessage);
    EXPECT_EQ(clients, 1);
    EXPECT_EQ(hosts, 0);
    EXPECT_EQ(core.list().SelectedServ, -1);
    EXPECT_TRUE(rig.timer1().enabled());
    // timer2 belongs to the disconnected state: it is found enabled after the peer closes the
    // connection, so a fresh start has to leave it off.
    EXPECT_FALSE(rig.timer2().enabled());
}

// With no stored name, each read draws a nick anew instead of keeping the one already held. The
// test relies on this to collect many draws from a single core.
TEST_F(Startup, DefaultNickIsDrawnFromTheWholeRangeOnEveryRead) {
    std::set<std::string> seen;
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        // Seeding from the loop counter makes the draws repeatable, so the outcome is the same on
        // every run of one build.
        core.rng.seed(seed);
        // Called directly rather than through FormCreate, which would also open sockets on each of
        // the 2000 rounds.
        core.readIniSettings();
        ASSERT_TRUE(isDefaultNick(core.settings().ChatNick)) << core.settings().ChatNick;
        seen.insert(core.settings().ChatNick);
    }
    // 2000 draws from 200 values miss one with a chance far below 1e-6.
    EXPECT_EQ(seen.size(), 200u);
}

// Compares the raw bytes, not their truth values, so 2 and 255 count as different from 1. The
// order of the arguments is logs, colours, message, invite, which is not the order in which
// shutdown writes them.
void expectFlags(const Scanner& s, uint8_t logs, uint8_t colours, uint8_t message, uint8_t invite) {
    EXPECT_EQ(s.settings().LogsOn, logs);
    EXPECT_EQ(s.settings().ColorsOn, colours);
    EXPECT_EQ(s.settings().ShowMessageOn, message);
    EXPECT_EQ(s.settings().AllowInvite, invite);
}

// The conversions themselves are tested on the Settings value alone; here,
// what start-up does with the result: the header and the check box.
TEST_F(Startup, StoredWidthsReachTheHeaderAndTheFlagTheCheckBox) {
    // The ten bytes are five little-endian 16-bit widths: 200, 10, 0, 60000 (0x60 + 0xEA * 256)
    // and 28. There are six columns, so the last one has no stored width.
    useStores({}, UserValues{{"Sections", blob({200, 0, 10, 0, 0, 0, 0x60, 0xEA, 28, 0})},
                             {"Message", num(257)}});
    core.FormCreate();
    // 200 and 28 are taken as stored, 10 and 0 are raised to the minimum of their columns, and
    // 60000 is cut to 10000. The sixth column is absent from the blob and gets its default width.
    const Widths expected{200, kSections[1].minWidth, kSections[2].minWidth, 10000,
                          28,  kSections[5].width};
    EXPECT_EQ(rig.window.widths, expected);
    // 257 is held as 1 and so counts as on.
    EXPECT_TRUE(rig.window.showMessage);
}

TEST_F(Startup, MissingKeyLeavesTheHeaderAndKeepsTheCheckBoxOn) {
    useStores({}, std::nullopt);
    // Set before start-up to tell "keeps what it holds" from "falls back to the default". The
    // default is 0, so a reset would leave the check box off.
    core.settings().ShowMessageOn = 1;
    core.FormCreate();
    EXPECT_EQ(rig.window.widths, formWidths());
    EXPECT_TRUE(rig.window.showMessage);
}

TEST_F(Startup, TextsOfTheSettingsFileAreTakenAsTheyAre) {
    // A name that is there but empty is an empty nick.
    useStores({{"Name", ""}, {"IP", "chat.example"}}, std::nullopt);
    core.FormCreate();
    // The random default is for a missing name only. An empty one counts as given and must not be
    // replaced.
    EXPECT_EQ(core.settings().ChatNick, "");
    EXPECT_EQ(core.settings().ChatHost, "chat.example");
    // A second rig, because the fixture's core has already been started with the other name.
    Rig r;
    r.core().net().MasterHost = "127.0.0.1";
    // These bytes are not valid UTF-8. The nick has to come through byte for byte, so any
    // conversion or check of the encoding while reading would break this.
    r.ini.values["User/Name"] = "\xC2\xE0\xF1\xFF";
    r.core().FormCreate();
    EXPECT_EQ(r.core().settings().ChatNick, "\xC2\xE0\xF1\xFF");
}

// The two stores treat an absent value differently. One missing from the user store leaves the
// setting as it is, while a port missing from the settings file goes back to its default.
TEST_F(Startup, ReconnectReadsBothStoresAgainAndAbsentValuesKeepWhatTheyHold) {
    useStores({{"Name", "Ann"}}, UserValues{{"Refresh Rate", num(3)}, {"Logs", num(1)}});
    core.FormCreate();
    // Shows that the first start really read 3, so that finding 3 again later proves a second
    // read.
    ASSERT_EQ(core.settings().RefreshRate, 3);
    // What the Setup dialog changed since; the stores are not written before shutdown.
    core.settings().RefreshRate = 9;
    core.settings().LogsOn = 0;
    core.settings().ChatNick = "Bob";
    core.settings().ChatPort = 1234;
    // Logs was 1 at the first start and is 0 in memory by now. With the stored value gone, the
    // second read finds nothing and the 0 has to stay.
    rig.user.values.erase("Logs");

    closeByPeer();
    // The tick is called by hand, so the test does not wait for the timer. As the core is
    // disconnected, this one runs start-up again.
    core.Timer2Timer();
    ASSERT_EQ(core.startups, 2);
    // The 9 set in memory is lost because the store still holds 3.
    EXPECT_EQ(core.settings().RefreshRate, 3);
    EXPECT_EQ(core.settings().LogsOn, 0);
    EXPECT_EQ(core.settings().ChatNick, "Ann");
    // 1234 is replaced although the file has no port: here absence means the default, unlike Logs
    // above.
    EXPECT_EQ(core.settings().ChatPort, 7777);
    // The first automatic refresh of a later run is due one period after it.
    EXPECT_EQ(core.master().NextAutoRefresh(), rig.clock.now() + 9000);
}

// --stats watches the queue; the reconnect's start-up must not take it away.
TEST_F(Startup, AWatcherOfTheQueueOutlivesTheReconnect) {
    core.FormCreate();
    std::vector<uint16_t> before, after;
    // One handler runs before the core sees a message and the other after it. Both record the
    // event, so a message that was seen but not passed on would make the two lists differ.
    rig.queue.addWatch({[&](const Message& m) { before.push_back(m.event()); },
                        [&](const Message& m) { after.push_back(m.event()); }});
    closeByPeer();
    core.Timer2Timer();
    ASSERT_EQ(core.startups, 2);
    closeByPeer();
    // One close came before the reconnect and one after it. Only FdClose is counted, since other
    // socket events may be in the list too.
    EXPECT_EQ(std::count(before.begin(), before.end(), FdClose), 2);
    EXPECT_EQ(before, after);
    // The hook is still the core's: the second close was handled.
    EXPECT_TRUE(core.master().Disconnected());
    EXPECT_EQ(core.Caption, "Disconnected");
}

// Counterpart to the reconnect case: on the first run the refresh is due at the current time, not
// one period later. The clock is a fake, so the times can be compared exactly.
TEST_F(Startup, FirstAutomaticRefreshIsDueAtOnce) {
    useStores({}, UserValues{{"Refresh Rate", num(20)}});
    core.FormCreate();
    EXPECT_EQ(core.settings().RefreshRate, 20);
    EXPECT_EQ(core.master().NextAutoRefresh(), rig.clock.now());
}

// Follows each setting from memory to the stores and back into a second core. Most values differ
// from their defaults, so a setting that was never written or never read shows up as a mismatch.
TEST_F(Startup, ShutdownWritesEveryValueInItsTypeAndTheNextStartReadsThemBack) {
    core.FormCreate();
    core.settings().ChatNick = "Nick\xE9";
    core.settings().ChatHost = "chat.example";
    core.settings().ChatPort = 7000;
    core.settings().ChatHostMode = true;
    core.settings().GamePath = "/games/zelk.exe";
    core.settings().LogsDir = "/srv/www";
    core.settings().GameCmdLine = "+set a 1";
    // The two spaces are deliberate. The text must be stored unchanged, yet give two hosts and no
    // empty one when it is split at the next start.
    core.settings().MasterServers = "127.0.0.1  127.0.0.2";
    // The largest value that fits in 16 bits; a signed or narrower type on the way would change
    // it.
    core.settings().RefreshRate = 65535;
    core.settings().FilterParams = 0xA5;
    core.settings().AllowInvite = 1;
    // 2 here and 255 for LogsOn show that flags are stored as the byte they hold and not reduced
    // to 0 or 1.
    core.settings().ColorsOn = 2;
    core.settings().ShowMessageOn = 1;
    core.settings().LogsOn = 255;
    core.settings().Sections = {300, 88, 64, 45, 1000, 43}; // as the user dragged them
    core.watch().toggle("127.0.0.2");
    core.watch().toggle("10.1.2.3:27960");
    core.session().finder().favourites.setAddresses({"10.1.2.4", "127.0.0.3"});
    core.setQuickFilter(Scanner::QuickFilter::HideFull, true);
    core.setQuickFilter(Scanner::QuickFilter::PingLimit, true);
    core.setPingLimit(250);
    core.session().finder().favouritesFirst = true;
    core.settings().ReaderOrder = 1;
    core.settings().SaveHistory = 0;
    core.settings().HistoryDays = 7;
    core.settings().HistoryMiB = 1024;

    // This call does all the writing, so every change has to be made above it.
    ASSERT_TRUE(core.FormCloseQuery());
    EXPECT_TRUE(rig.dialogs.errors.empty());
    // The fake records each write in order, so a key written twice or one too many fails here,
    // which a look at the final values alone would miss.
    EXPECT_EQ(rig.ini.writes, (std::vector<std::string>{"Name", "IP", "Port", "Server"}));
    EXPECT_EQ(rig.ini.values["User/Name"], "Nick\xE9");
    EXPECT_EQ(rig.ini.values["User/IP"], "chat.example");
    EXPECT_EQ(rig.ini.values["User/Port"], "7000");
    EXPECT_EQ(rig.ini.values["User/Server"], "1");
    const std::vector<std::string> order{"Zelk Path",         "Zelk Logs",
                                         "Command Line",      "Master server",
                                         "Refresh Rate",      "Filter params",
                                         "Allow invite",      "Colors",
                                         "Message",           "Logs",
                                         "Sections",          "Watched servers",
                                         "Favourite servers", "Hide full",
                                         "Hide empty",        "Ping limit on",
                                         "Favourites only",   "Favourites first",
                                         "Reader order",      "Ping limit",
                                         "Save history",      "History days",
                                         "History MiB"};
    EXPECT_EQ(rig.user.writes, order);
    // Compares the type as well as the value: text, number or bytes. In Sections, 300 is 0x012C
    // and is stored as 0x2C, 0x01, and 1000 is 0x03E8, stored as 0xE8, 0x03. The sixth width is
    // not stored. The maps must be equal, so an extra value fails too.
    const UserValues expected{{"Zelk Path", text("/games/zelk.exe")},
                              {"Zelk Logs", text("/srv/www")},
                              {"Command Line", text("+set a 1")},
                              {"Master server", text("127.0.0.1  127.0.0.2")},
                              {"Refresh Rate", num(65535)},
                              {"Filter params", num(0xA5)},
                              {"Allow invite", num(1)},
                              {"Colors", num(2)},
                              {"Message", num(1)},
                              {"Logs", num(255)},
                              {"Sections", blob({0x2C, 0x01, 88, 0, 64, 0, 45, 0, 0xE8, 0x03})},
                              {"Watched servers", text("127.0.0.2 10.1.2.3:27960")},
                              {"Favourite servers", text("10.1.2.4 127.0.0.3")},
                              {"Hide full", num(1)},
                              {"Hide empty", num(0)},
                              {"Ping limit on", num(1)},
                              {"Favourites only", num(0)},
                              {"Favourites first", num(1)},
                              {"Reader order", num(1)},
                              {"Ping limit", num(250)},
                              {"Save history", num(0)},
                              {"History days", num(7)},
                              {"History MiB", num(1024)}};
    EXPECT_EQ(rig.user.values, expected);

    // A new rig plays the next run of the program. Only the contents of the two stores are carried
    // over, so whatever the checks below find must have come from them.
    Rig next;
    next.core().net().MasterHost = "127.0.0.1";
    next.ini.values = rig.ini.values;
    next.user.exists = true;
    next.user.values = rig.user.values;
    next.core().FormCreate();
    const Scanner& n = next.core();
    EXPECT_EQ(n.settings().ChatNick, "Nick\xE9");
    EXPECT_EQ(n.settings().ChatHost, "chat.example");
    EXPECT_EQ(n.settings().ChatPort, 7000);
    EXPECT_TRUE(n.settings().ChatHostMode);
    EXPECT_EQ(n.settings().GamePath, "/games/zelk.exe");
    EXPECT_EQ(n.settings().LogsDir, "/srv/www");
    EXPECT_EQ(n.settings().GameCmdLine, "+set a 1");
    EXPECT_EQ(n.settings().MasterServers, "127.0.0.1  127.0.0.2");
    EXPECT_EQ(n.session().masterHosts(), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));
    EXPECT_EQ(n.settings().RefreshRate, 65535);
    EXPECT_EQ(n.settings().FilterParams, 0xA5);
    EXPECT_EQ(n.settings().SaveHistory, 0);
    EXPECT_EQ(n.settings().HistoryDays, 7);
    EXPECT_EQ(n.settings().HistoryMiB, 1024);
    expectFlags(n, 255, 2, 1, 1);
    // The sixth width was never stored; its 43 is the default of that column. Another value there
    // would not survive the restart.
    EXPECT_EQ(next.window.widths, (Widths{300, 88, 64, 45, 1000, 43}));
    EXPECT_EQ(n.session().finder().favourites.addresses(),
              (std::vector<std::string>{"10.1.2.4", "127.0.0.3"}));
    EXPECT_TRUE(n.quickFilterOn(Scanner::QuickFilter::HideFull));
    EXPECT_FALSE(n.quickFilterOn(Scanner::QuickFilter::HideEmpty));
    EXPECT_TRUE(n.quickFilterOn(Scanner::QuickFilter::PingLimit));
    EXPECT_EQ(n.session().finder().filters.pingLimit, 250);
    EXPECT_TRUE(n.favouritesFirst());
    EXPECT_EQ(n.settings().ReaderOrder, 1);
}

TEST_F(Startup, AStoreWithoutTheFindersValuesReadsThemAsOff) {
    // Colors makes this a store that is in use but lacks most of the finder's values. The other
    // three are there but unusable: a switch of 2, a ping limit of 10000, and a number where the
    // list of favourites needs text. Each has to read as if it were absent.
    useStores({}, UserValues{{"Colors", num(1)},
                             {"Hide full", num(2)},
                             {"Ping limit", num(10000)},
                             {"Favourite servers", num(5)}});
    core.FormCreate();
    for (const auto f : {Scanner::QuickFilter::HideFull, Scanner::QuickFilter::HideEmpty,
                         Scanner::QuickFilter::PingLimit, Scanner::QuickFilter::FavouritesOnly})
        EXPECT_FALSE(core.quickFilterOn(f));
    EXPECT_FALSE(core.favouritesFirst());
    EXPECT_EQ(core.settings().ReaderOrder, 0);
    EXPECT_EQ(core.session().finder().filters.pingLimit, QuickFilters::kDefaultPingLimit);
    EXPECT_TRUE(core.session().finder().favourites.empty());
}

TEST_F(Startup, ShutdownStoresEachWidthAsItsLow16Bits) {
    // 65736 is 0x100C8. Its low 16 bits are 0x00C8, so the bytes stored are 200 and 0 and the
    // upper part is dropped.
    core.settings().Sections = {65536 + 200, 88, 42, 45, 106, 43};
    ASSERT_TRUE(core.FormCloseQuery());
    const auto& bytes = rig.user.values.at("Sections").bytes;
    // Five widths of two bytes each, although Sections holds six. The check also guards the
    // indexing below.
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes[0], 200);
    EXPECT_EQ(bytes[1], 0);
}

// The file is looked for in basezelk below the folder part of the game path. That folder is the
// same whether the path names a program in it or ends with the separator.
TEST_F(Startup, SpectatorFileIsDeletedWhenPresentAndLeftAloneWhenAbsent) {
    struct Case {
        const char* name;
        std::string gamePathInFolder; // appended to the folder
        bool present;
    };
    const Case cases[] = {{"beside the game", "/zelk.exe", true},
                          {"beside the game, absent", "/zelk.exe", false},
                          {"folder with its separator", "/", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path spect = dir.path / "basezelk" / "zbstemp.cfg";
        const fs::path sibling = dir.path / "basezelk" / "autoexec.cfg";
        // The neighbour shows that only the one file is removed, not the folder or everything in
        // it.
        spit(sibling, "keep");
        if (c.present) spit(spect, "spectator");
        Rig r;
        r.core().net().MasterHost = "127.0.0.1";
        r.user.exists = true;
        r.user.values["Zelk Path"] = text(dir.path.string() + c.gamePathInFolder);
        r.core().FormCreate();
        ASSERT_TRUE(r.core().FormCloseQuery());
        // When the file was absent to begin with this says little; that case is about the check
        // for errors below, as a missing file must not be reported.
        EXPECT_FALSE(fs::exists(spect));
        EXPECT_EQ(slurp(sibling), "keep");
        EXPECT_TRUE(r.dialogs.errors.empty());
    }
}

// Runs in another folder and comes back, also when the test fails.
struct InFolder {
    // The old folder is saved in the initialiser list, before the body changes it. The current
    // folder belongs to the whole process, so leaving it changed would affect every later test.
    explicit InFolder(const fs::path& p) : before(fs::current_path()) { fs::current_path(p); }
    ~InFolder() { fs::current_path(before); }
    fs::path before;
};

TEST_F(Startup, EmptyGamePathLooksForTheSpectatorFileInTheCurrentFolder) {
    TempDir dir;
    spit(dir.path / "basezelk" / "zbstemp.cfg", "spectator");
    // Declared after dir and so destroyed before it: the process leaves the folder before dir's
    // own clean-up runs.
    InFolder here(dir.path);
    core.FormCreate();
    // Makes sure the empty path is what is being tested; with a path set, the file would be looked
    // for elsewhere.
    ASSERT_EQ(core.settings().GamePath, "");
    EXPECT_TRUE(core.FormCloseQuery());
    EXPECT_FALSE(fs::exists(dir.path / "basezelk" / "zbstemp.cfg"));
}

TEST_F(Startup, StoreThatCannotBeWrittenIsReportedOnceAndTheCloseIsAllowed) {
    struct Case {
        const char* name;
        bool iniFails, userOpenFails, userFlushFails;
    };
    // "both" is the case behind "once" in the test's name: two stores fail, but the user gets one
    // message. "neither" shows that no message appears without a failure.
    const Case cases[] = {{"settings file", true, false, false},
                          {"user key cannot be opened", false, true, false},
                          {"user key cannot be flushed", false, false, true},
                          {"both", true, true, false},
                          {"neither", false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.core().net().MasterHost = "127.0.0.1";
        r.core().FormCreate();
        // The failures are switched on only after start-up, so they can affect nothing but the
        // writes at shutdown.
        r.ini.failFlush = c.iniFails;
        r.user.failOpen = c.userOpenFails;
        r.user.failFlush = c.userFlushFails;
        EXPECT_TRUE(r.core().FormCloseQuery());
        const bool anyFails = c.iniFails || c.userOpenFails || c.userFlushFails;
        EXPECT_EQ(r.dialogs.errors.size(), anyFails ? 1u : 0u);
        // Failing to save is reported as an error and not put as a question, so nothing can hold
        // up the close.
        EXPECT_TRUE(r.dialogs.boxes.empty());
        // The rest of the shutdown still ran.
        EXPECT_FALSE(r.window.memoExists);
        EXPECT_FALSE(r.core().net().tcpOpen());
        EXPECT_FALSE(r.core().net().udpOpen());
        EXPECT_FALSE(r.core().net().debugOpen());
        EXPECT_FALSE(r.timer2().enabled());
    }
}

TEST_F(Startup, ClosingWhileDisconnectedLeavesTheReleasedSocketsAlone) {
    core.FormCreate();
    closeByPeer();
    ASSERT_TRUE(core.master().Disconnected());
    // The close by the peer must already have released the socket; otherwise the shutdown would
    // have a good reason to close it.
    ASSERT_FALSE(core.net().tcpOpen());
    // Whatever now holds the numbers the closed sockets had must survive.
    const int bystanders[] = {::socket(AF_INET, SOCK_DGRAM, 0), ::socket(AF_INET, SOCK_DGRAM, 0)};
    EXPECT_TRUE(core.FormCloseQuery());
    EXPECT_FALSE(core.net().debugOpen());
    for (int fd : bystanders) {
        // F_GETFD fails for a descriptor that is not open. New sockets take the lowest free
        // numbers, so these two are likely to have those just released, and a second close by old
        // number would hit them.
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "fd " << fd << " was closed by the shutdown";
        ::close(fd);
    }
}

// Runs against a file on disk, while most tests here use the fake store. It checks reading from an
// untidy file, writing back into it, and a second start from the result.
TEST_F(Startup, RealSettingsFileRoundTripKeepsWhatItDoesNotOwn) {
    TempDir dir;
    const fs::path file = dir.path / "bs_conf.ini";
    // Far longer than any usual line buffer, so a reader or writer with a fixed length would cut
    // it short.
    const std::string huge(200000, 'h');
    spit(file, "garbage without equals\r\n"
               "[Other]\r\n"
               "Name=other section\r\n"
               "; a comment\r\n"
               "\r\n"
               "[User]\r\n"
               "Name=Old\r\n"
               "Port=not a number\r\n"
               "=no key\r\n"
               "IP=" +
                   huge +
                   "\r\n"
                   "Extra=kept\r\n"
                   "[Tail]\r\n"
                   "Server=1\r\n");
    {
        // Kept in a block of its own so that the core and the file object are both gone before the
        // file is read back.
        IniFile ini(file.string());
        auto started = startOn(ini);
        Scanner& s = *started;
        EXPECT_EQ(s.settings().ChatNick, "Old");
        // "not a number" counts as no port at all and gives the default instead of 0.
        EXPECT_EQ(s.settings().ChatPort, 7777);
        EXPECT_EQ(s.settings().ChatHost, huge);
        // "Server" of another section is not ours.
        EXPECT_FALSE(s.settings().ChatHostMode);
        s.settings().ChatNick = "New";
        s.settings().ChatPort = 8000;
        ASSERT_TRUE(s.FormCloseQuery());
    }
    const std::string written = slurp(file);
    // Lines the program does not own must still be there in full, including those that are not
    // valid entries. "Server=0" is new, as [User] had no such key, while the "Server=1" under
    // [Tail] has to stay. Only presence is checked, not the order of the lines.
    for (const char* line :
         {"garbage without equals\r\n", "[Other]\r\nName=other section\r\n", "; a comment\r\n",
          "=no key\r\n", "Extra=kept\r\n", "[Tail]\r\nServer=1\r\n", "Name=New\r\n",
          "Port=8000\r\n", "Server=0\r\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
    // Together with "Name=New" above, this shows that the old line was replaced and not left
    // beside a new one, which would make the next read ambiguous.
    EXPECT_EQ(written.find("Name=Old"), std::string::npos);
    EXPECT_EQ(written.find("not a number"), std::string::npos);
    {
        IniFile ini(file.string());
        auto started = startOn(ini);
        Scanner& s = *started;
        EXPECT_EQ(s.settings().ChatNick, "New");
        EXPECT_EQ(s.settings().ChatPort, 8000);
        EXPECT_EQ(s.settings().ChatHost, huge);
        EXPECT_FALSE(s.settings().ChatHostMode);
    }
}

// Regression: the file was read once per run, so a reconnect's start-up
// missed what had been written to it meanwhile.
TEST(IniFileReading, EveryReadSeesTheFileAsItIsNow) {
    TempDir dir;
    const fs::path file = dir.path / "bs_conf.ini";
    spit(file, "[User]\r\nName=First\r\n");
    // The same object is used for both reads. A new one for the second read would hide contents
    // kept from the first.
    IniFile ini(file.string());
    EXPECT_EQ(ini.readString("User", "Name").value_or(""), "First");
    spit(file, "[User]\r\nName=Second\r\n");
    EXPECT_EQ(ini.readString("User", "Name").value_or(""), "Second");
}

TEST_F(Startup, ReconnectTickWhileConnectedOnlyCounts) {
    core.FormCreate();
    const std::string caption = core.Caption;
    for (int tick = 1; tick <= 300; ++tick) {
        core.Timer2Timer();
        // The counter is 8 bits wide, so the cast gives the expected wrap: tick 256 reads 0 and
        // tick 300 reads 44. Running to 300 takes the test past that point.
        ASSERT_EQ(core.ReconnectCount, uint8_t(tick));
    }
    // Still 1 after 300 ticks: while the connection is up, a tick must not run start-up again.
    EXPECT_EQ(core.startups, 1);
    EXPECT_EQ(core.Caption, caption);
    EXPECT_TRUE(core.net().tcpOpen());
}

TEST_F(Startup, ReconnectCaptionShowsTheTickCountWrappingAt256) {
    struct Case {
        int connectedTicks; // ticks before the one that reconnects
        const char* number;
    };
    // The reconnecting tick counts as well, so the number is connectedTicks + 1 modulo 256: 41
    // gives 42, 255 gives 256 and so 0, and 511 gives 512 and again 0.
    const Case cases[] = {{0, "1"}, {1, "2"}, {41, "42"}, {254, "255"}, {255, "0"}, {511, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectedTicks);
        Rig r;
        Scanner& s = r.core();
        s.net().MasterHost = "127.0.0.1";
        s.FormCreate();
        // The connection is still up during these ticks, so they raise the count and do nothing
        // else.
        for (int i = 0; i < c.connectedTicks; ++i)
            s.Timer2Timer();
        r.queue.post(tcpNotice(FdClose));
        r.queue.drain();
        // Start-up has to replace this caption, so the text checked below cannot be left over from
        // earlier.
        ASSERT_EQ(s.Caption, "Disconnected");
        ASSERT_TRUE(r.timer2().enabled());
        s.Timer2Timer();
        EXPECT_EQ(s.startups, 2);
        // The number follows the single byte 0xB9 directly, with no space between them.
        EXPECT_EQ(s.Caption, std::string("Connecting... \xB9") + c.number);
        EXPECT_FALSE(s.master().Disconnected());
        // The core's own Caption is already set at this point; the window's copy is compared only
        // after the deferred work has been run.
        s.flushDeferred();
        EXPECT_EQ(r.window.caption, s.Caption);
    }
}

TEST_F(Startup, SeveralReconnectsReuseTheAddressBoxAndArrowsAndMarkOnlyHostAscending) {
    core.FormCreate();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Leave traces the next start-up has to undo.
        core.hcTopServsSectionClick(round % kColumns + 1);
        // Text and visibility are set directly on the fake window, as if the address box were in
        // use when the connection dropped.
        rig.window.memoText = "10.0.0.9";
        rig.window.memoVisible = true;
        closeByPeer();
        // Shows that the socket was really closed, so finding it open further down means that it
        // was opened anew.
        ASSERT_FALSE(core.net().tcpOpen());
        core.Timer2Timer();
        EXPECT_EQ(core.startups, round + 2);
        // Start-up runs five times in all, but the box is created only by the first. Later runs
        // have to clear and hide the existing one, which the next checks cover.
        EXPECT_EQ(rig.window.memoCreated, 1);
        EXPECT_TRUE(rig.window.memoExists);
        EXPECT_EQ(rig.window.memoText, "");
        EXPECT_FALSE(rig.window.memoVisible);
        EXPECT_EQ(rig.window.arrowsCreated, 1);
        // Each round clicked a column header beforehand. Whatever sorting that left, start-up must
        // return to the first column ascending and the other five unmarked.
        EXPECT_EQ(core.list().SortState, (std::array<uint8_t, kColumns>{1, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(core.net().tcpOpen());
        EXPECT_TRUE(core.net().udpOpen());
        EXPECT_TRUE(core.net().debugOpen());
    }
}

} // namespace
