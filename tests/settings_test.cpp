// Start-up, the two settings stores, the reconnect tick and the shutdown.
// FormCreate opens the real sockets; the master host is loopback, where no
// one listens, so nothing beyond this machine is ever asked.
#include "platform/inifile.h"
#include "tests/support/fakes.h"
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

namespace {

using Widths = std::array<int, kColumns>;
using UserValues = std::map<std::string, StoredValue>;

// Built straight from the column table, as the widths the window must get when the store has none
// that count.
Widths formWidths() {
    Widths w{};
    for (int k = 0; k < kColumns; ++k)
        w[size_t(k)] = kSections[size_t(k)].width;
    return w;
}

// These three shorthands fix the stored type as well as the value, since the read depends on both:
// num(5) for a path counts as absent, while text("70000") for the refresh rate is still read as a
// number.
StoredValue num(int32_t n) {
    return StoredValue::ofInt(n);
}
StoredValue text(const std::string& t) {
    return StoredValue::ofText(t);
}
StoredValue blob(std::vector<uint8_t> b) {
    return StoredValue::ofBinary(std::move(b));
}

// A socket notice as the core gets it from its message queue: makeSelectLParam packs the event and
// the error code into lparam, and 0 means that no error came with it. Posting it and draining the
// queue lets a test act for the network without a peer.
Message tcpNotice(uint16_t event, uint16_t error = 0) {
    Message m;
    m.msg = MsgTcpSocket;
    m.lparam = makeSelectLParam(event, error);
    return m;
}

// Accepts User0 to User199 without leading zeros: "User07" and "User200" both fail, because
// regex_match needs the whole text to fit. The pattern is static so that it is compiled once and
// not for each of the 2000 draws below.
bool isDefaultNick(const std::string& nick) {
    static const std::regex pattern("User(0|[1-9][0-9]?|1[0-9][0-9])");
    return std::regex_match(nick, pattern);
}

// Holds one rig and its core, not yet started, so a test can fill the stores, hold values or set
// callbacks before it calls FormCreate. The master host is set here for this core alone; a test
// that makes another Rig and starts it has to set the host again.
class Startup : public ::testing::Test {
  protected:
    Startup() { core.net().MasterHost = "127.0.0.1"; }

    // Call this before FormCreate, which reads both stores. The names get the "User/" section
    // prefix under which the fake keeps them. A nullopt marks the user key as missing, which is
    // not the same as a key without values.
    void useStores(const std::map<std::string, std::string>& ini,
                   const std::optional<UserValues>& user) {
        for (const auto& [k, v] : ini)
            rig.ini.values["User/" + k] = v;
        rig.user.exists = user.has_value();
        if (user) rig.user.values = *user;
    }
    // The master server closed the connection; then the reconnect tick.
    void closeByPeer() {
        // Draining at once makes the core handle the notice before this returns, so the caller
        // finds it disconnected with its TCP socket released. The tick is left to the caller, who
        // calls Timer2Timer().
        rig.queue.post(tcpNotice(FdClose));
        rig.queue.drain();
    }

    // A second core on the rig's fakes with a settings file of its own, started.
    std::unique_ptr<Scanner> startOn(IniStore& ini) {
        // The fakes are shared with the rig's own core, so what this second core does to the
        // window, dialogs and user store shows up in the rig. The settings file alone is the
        // caller's.
        Env env{rig.clock, rig.queue,   rig.watcher, rig.timers, ini,
                rig.user,  rig.dialogs, rig.desktop, rig.canvas, rig.window};
        auto s = std::make_unique<Scanner>(env);
        s->net().MasterHost = "127.0.0.1";
        s->FormCreate();
        return s;
    }
    // Must stay above core, which is initialised from it: members are built in the order they are
    // declared.
    Rig rig;
    Scanner& core = rig.core();
};

TEST_F(Startup, FirstStartWithNeitherStoreGivesTheDefaults) {
    int clients = 0, hosts = 0;
    // The callbacks have to be in place before FormCreate, as the chat is started within it. With
    // host mode off by default, it must connect once as a client and start no server.
    core.chat().onClientConnect = [&] { ++clients; };
    core.chat().onStartServer = [&] { ++hosts; };
    core.FormCreate();

    EXPECT_TRUE(isDefaultNick(core.settings().ChatNick)) << core.settings().ChatNick;
    EXPECT_EQ(core.settings().ChatHost, kDefaultChatHost);
    EXPECT_EQ(core.settings().ChatPort, 7777);
    EXPECT_FALSE(core.settings().ChatHostMode);
    EXPECT_EQ(core.settings().GamePath, "");
    EXPECT_EQ(core.settings().LogsDir, "");
    EXPECT_EQ(core.settings().GameCmdLine, "");
    EXPECT_EQ(core.settings().RefreshRate, 0);
    EXPECT_EQ(core.settings().FilterParams, 0);
    for (uint8_t flag : {core.settings().LogsOn, core.settings().ColorsOn, core.settings().ShowMessageOn, core.settings().AllowInvite})
        EXPECT_EQ(flag, 0);
    EXPECT_EQ(rig.window.widths, formWidths());
    EXPECT_FALSE(rig.window.showMessage);
    EXPECT_EQ(clients, 1);
    EXPECT_EQ(hosts, 0);
    EXPECT_EQ(core.list().SelectedServ, -1);
    EXPECT_TRUE(rig.timer1().enabled());
    // Timer 2 is the reconnect timer. It stays off while there is a connection and is switched on
    // by a disconnect.
    EXPECT_FALSE(rig.timer2().enabled());
}

// Calls the read directly, without FormCreate, so no sockets are opened 2000 times. The settings
// file has no "Name", so each read draws a nick anew, and the seeds 0 to 1999 are fixed to make a
// failure repeatable.
TEST_F(Startup, DefaultNickIsDrawnFromTheWholeRangeOnEveryRead) {
    std::set<std::string> seen;
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        core.rng.seed(seed);
        core.readIniSettings();
        ASSERT_TRUE(isDefaultNick(core.settings().ChatNick)) << core.settings().ChatNick;
        seen.insert(core.settings().ChatNick);
    }
    // 2000 draws from 200 values miss one with a chance far below 1e-6.
    EXPECT_EQ(seen.size(), 200u);
}

// One row of the start-up table. The expectation also gets the window, because the column widths
// and the message switch must not just be held but reach it during FormCreate. As before, nullopt
// and an empty map are different stores, and a null held is skipped.
struct StoreCase {
    const char* name;
    std::optional<UserValues> user; // nullopt: the key is missing
    std::function<void(Scanner&)> held;
    std::function<void(const Scanner&, const FakeWindow&)> expect;
};

// Puts values into a core before FormCreate, the state a start-up after a reconnect finds. None of
// them is empty or 0, so a row can tell whether start-up kept or cleared them.
void holdEverything(Scanner& s) {
    s.settings().GamePath = "held path";
    s.settings().LogsDir = "held logs";
    s.settings().GameCmdLine = "held cmd";
    s.settings().RefreshRate = 30;
    s.settings().FilterParams = 5;
    s.settings().LogsOn = s.settings().ColorsOn = s.settings().ShowMessageOn = s.settings().AllowInvite = 1;
}

void expectFlags(const Scanner& s, uint8_t logs, uint8_t colours, uint8_t message, uint8_t invite) {
    EXPECT_EQ(s.settings().LogsOn, logs);
    EXPECT_EQ(s.settings().ColorsOn, colours);
    EXPECT_EQ(s.settings().ShowMessageOn, message);
    EXPECT_EQ(s.settings().AllowInvite, invite);
}

// Two bytes for each width, low byte first, so 60000 (0xEA60) gives 60 EA. The read takes exactly
// ten bytes, that is, five widths; the rows with nine and eleven show the limits on both sides.
std::vector<uint8_t> sectionBytes(std::initializer_list<uint16_t> widths) {
    std::vector<uint8_t> b;
    for (uint16_t w : widths) {
        b.push_back(uint8_t(w & 0xFF));
        b.push_back(uint8_t(w >> 8));
    }
    return b;
}

// The rows send the conversions through a whole start-up instead of a single read. Numbers are cut
// to the size of their field: 70000 to its low 16 bits, 4464, -1 to 65535, and 0x124 to 0x24 for
// the filter.
const StoreCase kStoreCases[] = {
    {"TextValuesAreRead",
     UserValues{{"Zelk Path", text("C:\\Games\\zelk.exe")},
                {"Zelk Logs", text("/srv/www")},
                {"Command Line", text("+set fps 1")}},
     nullptr,
     [](const Scanner& s, const FakeWindow&) {
         EXPECT_EQ(s.settings().GamePath, "C:\\Games\\zelk.exe");
         EXPECT_EQ(s.settings().LogsDir, "/srv/www");
         EXPECT_EQ(s.settings().GameCmdLine, "+set fps 1");
     }},
    {"FlagsKeepTheirLowByte",
     UserValues{
         {"Logs", num(257)}, {"Colors", num(256)}, {"Message", num(257)}, {"Allow invite", num(2)}},
     nullptr,
     [](const Scanner& s, const FakeWindow& w) {
         expectFlags(s, 1, 0, 1, 2);
         // 257 is held as 1 and so counts as on.
         EXPECT_TRUE(w.showMessage);
     }},
    {"RefreshRateKeepsItsLow16Bits", UserValues{{"Refresh Rate", num(70000)}}, nullptr,
     [](const Scanner& s, const FakeWindow&) { EXPECT_EQ(s.settings().RefreshRate, 4464); }},
    {"RefreshRateAllBitsSet", UserValues{{"Refresh Rate", num(-1)}}, nullptr,
     [](const Scanner& s, const FakeWindow&) { EXPECT_EQ(s.settings().RefreshRate, 65535); }},
    {"FilterKeepsItsLowByte", UserValues{{"Filter params", num(0x124)}}, nullptr,
     [](const Scanner& s, const FakeWindow&) { EXPECT_EQ(s.settings().FilterParams, 0x24); }},
    {"AbsentValuesKeepWhatTheyHold", UserValues{}, holdEverything,
     [](const Scanner& s, const FakeWindow&) {
         // A missing text value reads as empty; the numbers stay.
         EXPECT_EQ(s.settings().GamePath, "");
         EXPECT_EQ(s.settings().LogsDir, "");
         EXPECT_EQ(s.settings().GameCmdLine, "");
         // The refresh rate and filter are kept because the key itself exists; the row after this
         // one has no key and expects 0 for both.
         EXPECT_EQ(s.settings().RefreshRate, 30);
         EXPECT_EQ(s.settings().FilterParams, 5);
         expectFlags(s, 1, 1, 1, 1);
     }},
    {"MissingKeyClearsPathsRateAndFilterButKeepsFlags", std::nullopt, holdEverything,
     [](const Scanner& s, const FakeWindow& w) {
         EXPECT_EQ(s.settings().GamePath, "");
         EXPECT_EQ(s.settings().LogsDir, "");
         EXPECT_EQ(s.settings().GameCmdLine, "");
         EXPECT_EQ(s.settings().RefreshRate, 0);
         EXPECT_EQ(s.settings().FilterParams, 0);
         expectFlags(s, 1, 1, 1, 1);
         // The flag kept from before must still be passed on to the window, although this start-up
         // read nothing from the store.
         EXPECT_TRUE(w.showMessage);
     }},
    {"IntegerWhereTextIsExpectedCountsAsAbsent",
     UserValues{{"Zelk Path", num(5)}, {"Command Line", blob({'a'})}}, holdEverything,
     [](const Scanner& s, const FakeWindow&) {
         EXPECT_EQ(s.settings().GamePath, "");
         EXPECT_EQ(s.settings().GameCmdLine, "");
     }},
    {"TextOrBlobWhereAnIntegerIsExpectedCountsAsAbsent",
     UserValues{{"Refresh Rate", text("soon")},
                {"Filter params", blob({1, 2, 3, 4})},
                {"Logs", text("")},
                {"Colors", text("on")},
                {"Message", blob({1})},
                {"Allow invite", text("1x")}},
     holdEverything,
     [](const Scanner& s, const FakeWindow&) {
         // These values are of the wrong type or no number, and must not end as 0: the held 30 and
         // 5 stay, and so do the flags.
         EXPECT_EQ(s.settings().RefreshRate, 30);
         EXPECT_EQ(s.settings().FilterParams, 5);
         expectFlags(s, 1, 1, 1, 1);
     }},
    // The user store on Linux is a settings file that gives integers back as
    // text; those must still be read.
    {"IntegerWrittenAsTextIsRead",
     UserValues{{"Refresh Rate", text("70000")}, {"Logs", text("1")}, {"Colors", text("0")}},
     holdEverything,
     [](const Scanner& s, const FakeWindow&) {
         EXPECT_EQ(s.settings().RefreshRate, 4464);
         expectFlags(s, 1, 0, 1, 1);
     }},
    {"SectionsRestoreFiveWidthsWithinTheirLimits",
     UserValues{{"Sections", blob(sectionBytes({200, 10, 0, 60000, 28}))}}, nullptr,
     [](const Scanner&, const FakeWindow& w) {
         // The limits are applied before the window gets the widths: 10 and 0 become their
         // columns' minimum and 60000 becomes 10000. The sixth column is not stored and keeps its
         // default.
         const Widths expected{200, kSections[1].minWidth, kSections[2].minWidth, 10000,
                               28,  kSections[5].width};
         EXPECT_EQ(w.widths, expected);
     }},
    {"SectionsOfNineBytesCountAsAbsent",
     UserValues{{"Sections", blob({200, 0, 200, 0, 200, 0, 200, 0, 200})}}, nullptr,
     [](const Scanner&, const FakeWindow& w) { EXPECT_EQ(w.widths, formWidths()); }},
    {"SectionsOfElevenBytesCountAsAbsent",
     UserValues{{"Sections", blob({200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 0})}}, nullptr,
     [](const Scanner&, const FakeWindow& w) { EXPECT_EQ(w.widths, formWidths()); }},
    {"SectionsAsTextCountAsAbsent", UserValues{{"Sections", text("0123456789")}}, nullptr,
     [](const Scanner&, const FakeWindow& w) { EXPECT_EQ(w.widths, formWidths()); }},
};

TEST_F(Startup, SettingsFileValuesConvert) {
    struct Case {
        std::map<std::string, std::string> ini;
        int32_t port;
        bool hostMode;
    };
    const Case cases[] = {{{{"Port", "0"}}, 7777, false},     {{{"Port", "abc"}}, 7777, false},
                          {{{"Port", ""}}, 7777, false},      {{{"Port", "8080"}}, 8080, false},
                          {{{"Server", "5"}}, 7777, true},    {{{"Server", "-1"}}, 7777, true},
                          {{{"Server", "1"}}, 7777, true},    {{{"Server", "0"}}, 7777, false},
                          {{{"Server", "yes"}}, 7777, false}, {{{"Server", ""}}, 7777, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ini));
        // A rig for each row, since start-up opens real sockets and fills the settings, and
        // neither may carry over into the next row.
        Rig r;
        r.core().net().MasterHost = "127.0.0.1";
        for (const auto& [k, v] : c.ini)
            r.ini.values["User/" + k] = v;
        r.core().FormCreate();
        EXPECT_EQ(r.core().settings().ChatPort, c.port);
        EXPECT_EQ(r.core().settings().ChatHostMode, c.hostMode);
    }
    // A name that is there but empty is an empty nick; texts are taken as they are.
    useStores({{"Name", ""}, {"IP", "chat.example"}}, std::nullopt);
    core.FormCreate();
    EXPECT_EQ(core.settings().ChatNick, "");
    EXPECT_EQ(core.settings().ChatHost, "chat.example");
    Rig r;
    r.core().net().MasterHost = "127.0.0.1";
    // These bytes are not valid UTF-8 (0xFF occurs in no UTF-8 text), so this fails if the nick is
    // decoded or checked on its way in.
    r.ini.values["User/Name"] = "\xC2\xE0\xF1\xFF";
    r.core().FormCreate();
    EXPECT_EQ(r.core().settings().ChatNick, "\xC2\xE0\xF1\xFF");
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one Startup already has.
class StoreConversion : public Startup, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreConversion, StartUpHoldsTheConvertedValue) {
    const StoreCase& c = GetParam();
    // The order matters: the stores and the held values must both be there before FormCreate,
    // which reads the first over the second. The settings file is empty, so the rows depend on the
    // user store alone.
    useStores({}, c.user);
    if (c.held) c.held(core);
    core.FormCreate();
    c.expect(core, rig.window);
}

INSTANTIATE_TEST_SUITE_P(Table, StoreConversion, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Startup, ReconnectReadsBothStoresAgainAndAbsentValuesKeepWhatTheyHold) {
    useStores({{"Name", "Ann"}}, UserValues{{"Refresh Rate", num(3)}, {"Logs", num(1)}});
    core.FormCreate();
    ASSERT_EQ(core.settings().RefreshRate, 3);
    // What the Setup dialog changed since; the stores are not written before shutdown.
    core.settings().RefreshRate = 9;
    core.settings().LogsOn = 0;
    core.settings().ChatNick = "Bob";
    core.settings().ChatPort = 1234;
    // With "Logs" gone from the store, the 0 set above has to stay. Had the value been left there,
    // the re-read would bring back the 1.
    rig.user.values.erase("Logs");

    closeByPeer();
    core.Timer2Timer();
    ASSERT_EQ(core.startups, 2);
    // The stored 3 wins over the 9 held since, because the value is still in the store.
    EXPECT_EQ(core.settings().RefreshRate, 3);
    EXPECT_EQ(core.settings().LogsOn, 0);
    EXPECT_EQ(core.settings().ChatNick, "Ann");
    // The settings file behaves differently from the user store: an absent "Port" goes back to
    // 7777 and does not keep the held 1234.
    EXPECT_EQ(core.settings().ChatPort, 7777);
    // The first automatic refresh of a later run is due one period after it.
    EXPECT_EQ(core.master().NextAutoRefresh, rig.clock.now() + 9000);
}

TEST_F(Startup, FirstAutomaticRefreshIsDueAtOnce) {
    useStores({}, UserValues{{"Refresh Rate", num(20)}});
    core.FormCreate();
    EXPECT_EQ(core.settings().RefreshRate, 20);
    // A stored rate of 20 does not push the first refresh back; it is due at the current clock
    // time. After a reconnect, as in the test above, the due time lies ahead.
    EXPECT_EQ(core.master().NextAutoRefresh, rig.clock.now());
}

TEST_F(Startup, ShutdownWritesEveryValueInItsTypeAndTheNextStartReadsThemBack) {
    core.FormCreate();
    core.settings().ChatNick = "Nick\xE9";
    core.settings().ChatHost = "chat.example";
    core.settings().ChatPort = 7000;
    core.settings().ChatHostMode = true;
    core.settings().GamePath = "/games/zelk.exe";
    core.settings().LogsDir = "/srv/www";
    core.settings().GameCmdLine = "+set a 1";
    core.settings().RefreshRate = 65535;
    core.settings().FilterParams = 0xA5;
    core.settings().AllowInvite = 1;
    core.settings().ColorsOn = 2;
    core.settings().ShowMessageOn = 1;
    core.settings().LogsOn = 255;
    // The sixth width is not written, so the next start can show 43 there only because that is the
    // column's default. Any other number would fail the last check of this test.
    core.settings().Sections = {300, 88, 64, 45, 1000, 43}; // as the user dragged them

    ASSERT_TRUE(core.FormCloseQuery());
    EXPECT_TRUE(rig.dialogs.errors.empty());
    // The fake notes the names in the order they are written. All four are written even if
    // unchanged, and as text: the port as "7000" and host mode as "1".
    EXPECT_EQ(rig.ini.writes, (std::vector<std::string>{"Name", "IP", "Port", "Server"}));
    EXPECT_EQ(rig.ini.values["User/Name"], "Nick\xE9");
    EXPECT_EQ(rig.ini.values["User/IP"], "chat.example");
    EXPECT_EQ(rig.ini.values["User/Port"], "7000");
    EXPECT_EQ(rig.ini.values["User/Server"], "1");
    const std::vector<std::string> order{
        "Zelk Path",    "Zelk Logs", "Command Line", "Refresh Rate", "Filter params",
        "Allow invite", "Colors",    "Message",      "Logs",         "Sections"};
    EXPECT_EQ(rig.user.writes, order);
    // The whole map is compared, so an extra value fails as well. No window size is held and no
    // server is watched, hence no entries for them. In the blob, 300 (0x012C) is 2C 01 and 1000
    // (0x03E8) is E8 03.
    const UserValues expected{{"Zelk Path", text("/games/zelk.exe")},
                              {"Zelk Logs", text("/srv/www")},
                              {"Command Line", text("+set a 1")},
                              {"Refresh Rate", num(65535)},
                              {"Filter params", num(0xA5)},
                              {"Allow invite", num(1)},
                              {"Colors", num(2)},
                              {"Message", num(1)},
                              {"Logs", num(255)},
                              {"Sections", blob({0x2C, 0x01, 88, 0, 64, 0, 45, 0, 0xE8, 0x03})}};
    EXPECT_EQ(rig.user.values, expected);

    // A second rig gets copies of the two stores and nothing else, so whatever it holds after its
    // start must have passed through them. The key has to be marked as present, or start-up would
    // take it as missing.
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
    EXPECT_EQ(n.settings().RefreshRate, 65535);
    EXPECT_EQ(n.settings().FilterParams, 0xA5);
    expectFlags(n, 255, 2, 1, 1);
    EXPECT_EQ(next.window.widths, (Widths{300, 88, 64, 45, 1000, 43}));
}

TEST_F(Startup, ShutdownStoresEachWidthAsItsLow16Bits) {
    // 65536 + 200 does not fit in two bytes, and what is left of it is 200, stored as C8 00. Ten
    // bytes for six widths also show that the last one is left out.
    core.settings().Sections = {65536 + 200, 88, 42, 45, 106, 43};
    ASSERT_TRUE(core.FormCloseQuery());
    const auto& bytes = rig.user.values.at("Sections").bytes;
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes[0], 200);
    EXPECT_EQ(bytes[1], 0);
}

// The spectator file is looked for in "basezelk" under the folder part of the game path, so
// "/zelk.exe" and a bare "/" after the folder lead to the same file. When it is absent, the
// shutdown must report no error.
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
        // A neighbour in the same folder, to show that the shutdown deletes the one file and not
        // the folder's contents.
        const fs::path sibling = dir.path / "basezelk" / "autoexec.cfg";
        spit(sibling, "keep");
        if (c.present) spit(spect, "spectator");
        Rig r;
        r.core().net().MasterHost = "127.0.0.1";
        r.user.exists = true;
        r.user.values["Zelk Path"] = text(dir.path.string() + c.gamePathInFolder);
        r.core().FormCreate();
        ASSERT_TRUE(r.core().FormCloseQuery());
        EXPECT_FALSE(fs::exists(spect));
        EXPECT_EQ(slurp(sibling), "keep");
        EXPECT_TRUE(r.dialogs.errors.empty());
    }
}

// Runs in another folder and comes back, also when the test fails.
struct InFolder {
    // The old folder is saved in the initialiser, before the body changes it. The current folder
    // belongs to the whole process, so without the way back later tests would run in a folder that
    // is about to be deleted.
    explicit InFolder(const fs::path& p) : before(fs::current_path()) { fs::current_path(p); }
    ~InFolder() { fs::current_path(before); }
    fs::path before;
};

TEST_F(Startup, EmptyGamePathLooksForTheSpectatorFileInTheCurrentFolder) {
    TempDir dir;
    spit(dir.path / "basezelk" / "zbstemp.cfg", "spectator");
    // Declared after the TempDir and so destroyed before it: the process has left the folder by
    // the time it is removed.
    InFolder here(dir.path);
    core.FormCreate();
    ASSERT_EQ(core.settings().GamePath, "");
    EXPECT_TRUE(core.FormCloseQuery());
    EXPECT_FALSE(fs::exists(dir.path / "basezelk" / "zbstemp.cfg"));
}

TEST_F(Startup, StoreThatCannotBeWrittenIsReportedOnceAndTheCloseIsAllowed) {
    struct Case {
        const char* name;
        bool iniFails, userOpenFails, userFlushFails;
    };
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
        // The failures are switched on after start-up, so they hit the writes of the shutdown
        // alone.
        r.ini.failFlush = c.iniFails;
        r.user.failOpen = c.userOpenFails;
        r.user.failFlush = c.userFlushFails;
        EXPECT_TRUE(r.core().FormCloseQuery());
        const bool anyFails = c.iniFails || c.userOpenFails || c.userFlushFails;
        // With both stores failing there is still one report, not one for each store.
        EXPECT_EQ(r.dialogs.errors.size(), anyFails ? 1u : 0u);
        EXPECT_TRUE(r.dialogs.boxes.empty());
        // The rest of the shutdown still ran.
        EXPECT_FALSE(r.window.memoExists);
        // A failed write must not cut the shutdown short: all three sockets are closed and the
        // reconnect timer is off in each row, just as when nothing fails.
        EXPECT_FALSE(r.core().net().tcpOpen());
        EXPECT_FALSE(r.core().net().udpOpen());
        EXPECT_FALSE(r.core().net().debugOpen());
        EXPECT_FALSE(r.timer2().enabled());
    }
}

TEST_F(Startup, ClosingWhileDisconnectedLeavesTheReleasedSocketsAlone) {
    core.FormCreate();
    closeByPeer();
    ASSERT_TRUE(core.master().Disconnected);
    ASSERT_FALSE(core.net().tcpOpen());
    // Whatever now holds the numbers the closed sockets had must survive.
    const int bystanders[] = {::socket(AF_INET, SOCK_DGRAM, 0), ::socket(AF_INET, SOCK_DGRAM, 0)};
    EXPECT_TRUE(core.FormCloseQuery());
    EXPECT_FALSE(core.net().debugOpen());
    // The system hands out the lowest free descriptor numbers, so the new sockets can get those
    // the disconnect released. If the shutdown closed a remembered number again, it would hit one
    // of them, and fcntl would return -1.
    for (int fd : bystanders) {
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "fd " << fd << " was closed by the shutdown";
        ::close(fd);
    }
}

TEST_F(Startup, RealSettingsFileRoundTripKeepsWhatItDoesNotOwn) {
    TempDir dir;
    const fs::path file = dir.path / "bs_conf.ini";
    // Far longer than a usual line buffer, so a fixed limit on reading or writing a value would
    // cut it and fail the comparisons below.
    const std::string huge(200000, 'h');
    // The file mixes what the program reads with what it must leave alone: a line before the first
    // section, the names "Name" and "Server" in other sections, a comment, a blank line, a line
    // without a key and an unknown name inside [User].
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
        // The block ends the first run before the file is inspected. The scanner is declared after
        // the IniFile it works on and so is destroyed first.
        IniFile ini(file.string());
        auto started = startOn(ini);
        Scanner& s = *started;
        EXPECT_EQ(s.settings().ChatNick, "Old");
        EXPECT_EQ(s.settings().ChatPort, 7777);
        EXPECT_EQ(s.settings().ChatHost, huge);
        // "Server" of another section is not ours.
        EXPECT_FALSE(s.settings().ChatHostMode);
        s.settings().ChatNick = "New";
        s.settings().ChatPort = 8000;
        ASSERT_TRUE(s.FormCloseQuery());
    }
    const std::string written = slurp(file);
    // The lines are searched for one by one, so their places in the file are left open, but the
    // CRLF endings must be kept. "Server=0" is new, since [User] had no such name, and the
    // "Server=1" under [Tail] must not be changed in its stead.
    for (const char* line :
         {"garbage without equals\r\n", "[Other]\r\nName=other section\r\n", "; a comment\r\n",
          "=no key\r\n", "Extra=kept\r\n", "[Tail]\r\nServer=1\r\n", "Name=New\r\n",
          "Port=8000\r\n", "Server=0\r\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
    // The old values must be replaced, not left beside the new ones, where the next read could
    // find either.
    EXPECT_EQ(written.find("Name=Old"), std::string::npos);
    EXPECT_EQ(written.find("not a number"), std::string::npos);
    {
        // The second run reads the rewritten file from disk, so the long host and the new values
        // have come through both a write and a read.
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
    // One object serves both reads, and the file is changed behind its back in between; contents
    // cached at the first read would give "First" again.
    IniFile ini(file.string());
    EXPECT_EQ(ini.readString("User", "Name").value_or(""), "First");
    spit(file, "[User]\r\nName=Second\r\n");
    EXPECT_EQ(ini.readString("User", "Name").value_or(""), "Second");
}

TEST_F(Startup, ReconnectTickWhileConnectedOnlyCounts) {
    core.FormCreate();
    const std::string caption = core.Caption;
    // 300 ticks take the one-byte counter past its end: tick 256 gives 0 and tick 300 gives 44.
    // Neither the wrap nor any other count may start a reconnect while the connection stands.
    for (int tick = 1; tick <= 300; ++tick) {
        core.Timer2Timer();
        ASSERT_EQ(core.ReconnectCount, uint8_t(tick));
    }
    EXPECT_EQ(core.startups, 1);
    EXPECT_EQ(core.Caption, caption);
    EXPECT_TRUE(core.net().tcpOpen());
}

TEST_F(Startup, ReconnectCaptionShowsTheTickCountWrappingAt256) {
    struct Case {
        int connectedTicks; // ticks before the one that reconnects
        const char* number;
    };
    // The tick that reconnects is counted too, so 41 earlier ticks give "42". The count is one
    // byte: 255 earlier ticks make 256, shown as "0", and 511 make 512, again "0".
    const Case cases[] = {{0, "1"}, {1, "2"}, {41, "42"}, {254, "255"}, {255, "0"}, {511, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectedTicks);
        Rig r;
        Scanner& s = r.core();
        s.net().MasterHost = "127.0.0.1";
        s.FormCreate();
        for (int i = 0; i < c.connectedTicks; ++i)
            s.Timer2Timer();
        r.queue.post(tcpNotice(FdClose));
        r.queue.drain();
        ASSERT_EQ(s.Caption, "Disconnected");
        ASSERT_TRUE(r.timer2().enabled());
        s.Timer2Timer();
        EXPECT_EQ(s.startups, 2);
        EXPECT_EQ(s.Caption, std::string("Connecting... \xB9") + c.number);
        EXPECT_FALSE(s.master().Disconnected);
        // The core holds the new caption at once; it is compared with the window's after the
        // deferred updates have been flushed.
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
        rig.window.memoText = "10.0.0.9";
        rig.window.memoVisible = true;
        closeByPeer();
        ASSERT_FALSE(core.net().tcpOpen());
        core.Timer2Timer();
        // FormCreate was the first start-up and each round adds one, from 2 in round 0 to 5 in
        // round 3.
        EXPECT_EQ(core.startups, round + 2);
        // The address box is created once and then reused: it must come back empty and hidden
        // although the round filled and showed it. The same goes for the sort arrows, whose
        // creation count also stays at 1.
        EXPECT_EQ(rig.window.memoCreated, 1);
        EXPECT_TRUE(rig.window.memoExists);
        EXPECT_EQ(rig.window.memoText, "");
        EXPECT_FALSE(rig.window.memoVisible);
        EXPECT_EQ(rig.window.arrowsCreated, 1);
        // The first column is back at 1 and the clicked one at 0, whichever column the round had
        // sorted by.
        EXPECT_EQ(core.list().SortState, (std::array<uint8_t, kColumns>{1, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(core.net().tcpOpen());
        EXPECT_TRUE(core.net().udpOpen());
        EXPECT_TRUE(core.net().debugOpen());
    }
}

} // namespace
