// Every setting as a value: the conversions of both stores, from tables of
// stored values, without the core or its sockets.
#include "settings/settings.h"
#include "tests/support/fakes.h"
#include "tests/support/stored.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace bexil;
using bexil::test::MemoryIni;
using bexil::test::MemoryUserStore;

using namespace bexil::test;

namespace {

using Widths = ColumnWidths;

// The widths expected when the store gives none that count: a missing key, a "Sections" blob of
// nine or eleven bytes, or "Sections" stored as text.
Widths formWidths() {
    return defaultColumnWidths();
}

// One row of the conversion table. An empty map and nullopt are different stores: with the key
// there but empty, a held refresh rate of 30 stays, while with the key missing it goes to 0. A row
// may leave held null to start from fresh settings; expect runs after the read and must be set.
struct StoreCase {
    const char* name;
    std::optional<UserValues> user; // nullopt: the key is missing
    std::function<void(Settings&)> held;
    std::function<void(const Settings&)> expect;
};

// The held values differ from what a clearing read leaves (empty texts, zeros, no watched
// servers), so a row can tell "kept" from "cleared". A field added here needs an expectation in
// the rows that use this function.
void holdEverything(Settings& s) {
    s.GamePath = "held path";
    s.LogsDir = "held logs";
    s.GameCmdLine = "held cmd";
    s.RefreshRate = 30;
    s.FilterParams = 5;
    s.LogsOn = s.ColorsOn = s.ShowMessageOn = s.AllowInvite = 1;
    s.Watched = {"10.0.0.9"};
}

// A window's place held from before, which a store without one must undo.
void holdAWindow(Settings& s) {
    // All three are non-zero, so a read that skipped one of them would fail against the zeros of
    // expectTheDefaultWindow.
    s.WindowWidth = 700;
    s.WindowHeight = 500;
    s.WindowMaximized = 1;
}

// A size of 0 by 0 stands for "no size held". The table comes here from absent values and from
// impossible ones: a width of 0, a height of 40000, and 257 for the maximised state, which ends as
// 0 and not as its low byte 1, unlike the flags.
void expectTheDefaultWindow(const Settings& s) {
    EXPECT_EQ(s.WindowWidth, 0);
    EXPECT_EQ(s.WindowHeight, 0);
    EXPECT_EQ(s.WindowMaximized, 0);
}

// Compares the whole bytes, not just on and off, because the stores keep them as bytes: 257
// (0x101) is held as 1, 256 (0x100) as 0, and 2 stays 2. The arguments follow the order logs,
// colours, message, invite.
void expectFlags(const Settings& s, uint8_t logs, uint8_t colours, uint8_t message,
                 uint8_t invite) {
    EXPECT_EQ(s.LogsOn, logs);
    EXPECT_EQ(s.ColorsOn, colours);
    EXPECT_EQ(s.ShowMessageOn, message);
    EXPECT_EQ(s.AllowInvite, invite);
}

// Lays the widths out as the store holds them, two bytes each with the low byte first: 200 becomes
// C8 00 and 60000 (0xEA60) becomes 60 EA. Five widths make ten bytes, the length the read accepts.
std::vector<uint8_t> sectionBytes(std::initializer_list<uint16_t> widths) {
    std::vector<uint8_t> b;
    for (uint16_t w : widths) {
        b.push_back(uint8_t(w & 0xFF));
        b.push_back(uint8_t(w >> 8));
    }
    return b;
}

// Each row is run by the parameterised test below with a store and settings of its own, so rows do
// not depend on their order. The name becomes part of the gtest name and so must be unique and
// made of letters, digits or underscores.
const StoreCase kStoreCases[] = {
    {"TextValuesAreRead",
     UserValues{{"Zelk Path", text("C:\\Games\\zelk.exe")},
                {"Zelk Logs", text("/srv/www")},
                {"Command Line", text("+set fps 1")}},
     nullptr,
     [](const Settings& s) {
         EXPECT_EQ(s.GamePath, "C:\\Games\\zelk.exe");
         EXPECT_EQ(s.LogsDir, "/srv/www");
         EXPECT_EQ(s.GameCmdLine, "+set fps 1");
     }},
    {"FlagsKeepTheirLowByte",
     UserValues{
         {"Logs", num(257)}, {"Colors", num(256)}, {"Message", num(257)}, {"Allow invite", num(2)}},
     nullptr, [](const Settings& s) { expectFlags(s, 1, 0, 1, 2); }},
    {"RefreshRateKeepsItsLow16Bits", UserValues{{"Refresh Rate", num(70000)}}, nullptr,
     [](const Settings& s) { EXPECT_EQ(s.RefreshRate, 4464); }},
    {"RefreshRateAllBitsSet", UserValues{{"Refresh Rate", num(-1)}}, nullptr,
     [](const Settings& s) { EXPECT_EQ(s.RefreshRate, 65535); }},
    {"FilterKeepsItsLowByte", UserValues{{"Filter params", num(0x124)}}, nullptr,
     [](const Settings& s) { EXPECT_EQ(s.FilterParams, 0x24); }},
    {"AbsentValuesKeepWhatTheyHold", UserValues{}, holdEverything,
     [](const Settings& s) {
         // A missing text value reads as empty; the numbers stay.
         EXPECT_EQ(s.GamePath, "");
         EXPECT_EQ(s.LogsDir, "");
         EXPECT_EQ(s.GameCmdLine, "");
         EXPECT_EQ(s.RefreshRate, 30);
         EXPECT_EQ(s.FilterParams, 5);
         expectFlags(s, 1, 1, 1, 1);
         EXPECT_TRUE(s.Watched.empty());
     }},
    {"MissingKeyClearsPathsRateAndFilterButKeepsFlags", std::nullopt, holdEverything,
     [](const Settings& s) {
         EXPECT_EQ(s.GamePath, "");
         EXPECT_EQ(s.LogsDir, "");
         EXPECT_EQ(s.GameCmdLine, "");
         // Here the missing key differs from a missing value: the rate and the filter drop from 30
         // and 5 to 0, while the four flags below stay at 1.
         EXPECT_EQ(s.RefreshRate, 0);
         EXPECT_EQ(s.FilterParams, 0);
         expectFlags(s, 1, 1, 1, 1);
         EXPECT_EQ(s.Sections, formWidths());
         EXPECT_TRUE(s.Watched.empty());
     }},
    {"IntegerWhereTextIsExpectedCountsAsAbsent",
     UserValues{{"Zelk Path", num(5)},
                {"Command Line", blob({'a'})},
                {"Watched servers", blob({'1', '2', '7'})}},
     holdEverything,
     [](const Settings& s) {
         // Nothing is converted to text: the integer 5 does not become the path "5", and bytes
         // that spell 127 are not taken as a server. Since an absent text reads as empty, the held
         // values are lost as well.
         EXPECT_EQ(s.GamePath, "");
         EXPECT_EQ(s.GameCmdLine, "");
         EXPECT_TRUE(s.Watched.empty());
     }},
    {"WatchedServersAreSplitByBlanks",
     UserValues{{"Watched servers", text("  127.0.0.2   127.0.0.3:10003 ")}}, holdEverything,
     [](const Settings& s) {
         // Leading, trailing and repeated blanks make no empty entries, and a port stays part of
         // its entry. The stored list replaces the held one and is not added to it.
         EXPECT_EQ(s.Watched, (std::vector<std::string>{"127.0.0.2", "127.0.0.3:10003"}));
     }},
    {"TextOrBlobWhereAnIntegerIsExpectedCountsAsAbsent",
     UserValues{{"Refresh Rate", text("soon")},
                {"Filter params", blob({1, 2, 3, 4})},
                {"Logs", text("")},
                {"Colors", text("on")},
                {"Message", blob({1})},
                {"Allow invite", text("1x")}},
     holdEverything,
     [](const Settings& s) {
         // A text that is no number must not pass for 0: "soon" leaves the rate at 30, and "" and
         // "on" leave their flags at 1. Four bytes of blob are not put together into an integer
         // either, so the filter stays 5.
         EXPECT_EQ(s.RefreshRate, 30);
         EXPECT_EQ(s.FilterParams, 5);
         expectFlags(s, 1, 1, 1, 1);
     }},
    // The user store on Linux is a settings file that gives integers back as
    // text; those must still be read.
    {"IntegerWrittenAsTextIsRead",
     UserValues{{"Refresh Rate", text("70000")}, {"Logs", text("1")}, {"Colors", text("0")}},
     holdEverything,
     [](const Settings& s) {
         // The number read from text is cut like a real integer: 70000 - 65536 = 4464.
         EXPECT_EQ(s.RefreshRate, 4464);
         // "0" as text is a real value and turns the held colours flag off; the message and invite
         // flags, absent from this store, stay at 1.
         expectFlags(s, 1, 0, 1, 1);
     }},
    {"SectionsRestoreFiveWidthsWithinTheirLimits",
     UserValues{{"Sections", blob(sectionBytes({200, 10, 0, 60000, 28}))}}, nullptr,
     [](const Settings& s) {
         // 200 and 28 are taken as they are, 10 and 0 are raised to their columns' minimum, and
         // 60000 is cut to 10000. The sixth width is not part of the blob and comes from the
         // column's default.
         const Widths expected{200, kSections[1].minWidth, kSections[2].minWidth, 10000,
                               28,  kSections[5].width};
         EXPECT_EQ(s.Sections, expected);
     }},
    {"SectionsOfNineBytesCountAsAbsent",
     UserValues{{"Sections", blob({200, 0, 200, 0, 200, 0, 200, 0, 200})}}, nullptr,
     [](const Settings& s) { EXPECT_EQ(s.Sections, formWidths()); }},
    {"SectionsOfElevenBytesCountAsAbsent",
     UserValues{{"Sections", blob({200, 0, 200, 0, 200, 0, 200, 0, 200, 0, 0})}}, nullptr,
     [](const Settings& s) { EXPECT_EQ(s.Sections, formWidths()); }},
    {"SectionsAsTextCountAsAbsent", UserValues{{"Sections", text("0123456789")}}, nullptr,
     [](const Settings& s) { EXPECT_EQ(s.Sections, formWidths()); }},
    {"WindowSizeAndMaximisedStateAreRead",
     UserValues{
         {"Window width", num(900)}, {"Window height", text("640")}, {"Window maximized", num(1)}},
     nullptr,
     [](const Settings& s) {
         EXPECT_EQ(s.WindowWidth, 900);
         EXPECT_EQ(s.WindowHeight, 640);
         EXPECT_EQ(s.WindowMaximized, 1);
     }},
    // Absent or impossible, the window opens at its default size, not maximised.
    {"WindowValuesNoWindowCanHaveAreTheDefault",
     UserValues{
         {"Window width", num(0)}, {"Window height", num(40000)}, {"Window maximized", num(257)}},
     holdAWindow, expectTheDefaultWindow},
    {"AbsentWindowValuesAreTheDefault", UserValues{}, holdAWindow, expectTheDefaultWindow},
};

class StoreConversion : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreConversion, ReadingTheKeyHoldsTheConvertedValue) {
    const StoreCase& c = GetParam();
    MemoryUserStore user;
    user.exists = c.user.has_value();
    if (c.user) user.values = *c.user;
    Settings s;
    // A null held makes an empty std::function, and calling that would throw, hence the test. It
    // must run before the read, since the rows check what the read leaves of these values.
    if (c.held) c.held(s);
    // The result is checked for a missing key, which can hold no widths; the round trip below
    // checks that it is true once widths were written.
    const bool widthsRead = readUserSettings(user, s);
    if (!c.user) {
        EXPECT_FALSE(widthsRead);
    }
    c.expect(s);
}

INSTANTIATE_TEST_SUITE_P(Table, StoreConversion, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, ValuesConvert) {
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
    // Zero, an empty text and a text that is no number all give port 7777. For "Server", non-zero
    // numbers, negative ones included, mean host mode, while "yes" does not.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ini));
        MemoryIni ini;
        for (const auto& [k, v] : c.ini)
            ini.values["User/" + k] = v;
        Settings s;
        // The port starts at a value no row expects and the mode at the opposite of the expected
        // one, so a read that left either untouched would fail.
        s.ChatPort = 1;
        s.ChatHostMode = !c.hostMode;
        // The last two arguments are the nick and host to fall back on; no row has a "Name" or
        // "IP", so both must come out.
        readIniSettings(ini, s, "User7", "chat.zelk.ru");
        EXPECT_EQ(s.ChatPort, c.port);
        EXPECT_EQ(s.ChatHostMode, c.hostMode);
        EXPECT_EQ(s.ChatNick, "User7");
        EXPECT_EQ(s.ChatHost, "chat.zelk.ru");
    }
}

// What one run writes, the next reads back as it was, in both stores.
TEST(SettingsValue, WrittenValuesReadBackWhole) {
    Settings out;
    // The bytes here are not valid UTF-8, and neither are those of the nick and the last watched
    // server, so a store that re-encoded or checked its texts would fail.
    out.GamePath = "/games/\xC7\xE5\xEB\xEA/zelk";
    out.GameCmdLine = "+set a 1";
    out.LogsDir = "/srv/www/";
    out.RefreshRate = 65535;
    out.FilterParams = 0xA5;
    out.AllowInvite = 1;
    out.ColorsOn = 2;
    out.LogsOn = 255;
    out.ShowMessageOn = 1;
    out.ChatNick = "Nick\xE9";
    out.ChatHost = "chat.example";
    out.ChatPort = 7000;
    out.ChatHostMode = true;
    // The sixth width has to be the default one, since five are stored and the sixth could not
    // come back otherwise. The other five lie within the limits the read applies.
    out.Sections = {300, 88, 64, 45, 1000, kSections[5].width};
    out.Watched = {"127.0.0.2", "10.1.2.3:27960", "\xCA\xE5\xF8.zelk.ru"};
    out.WindowWidth = 1024;
    out.WindowHeight = 700;
    out.WindowMaximized = 1;
    MemoryIni ini;
    MemoryUserStore user;
    ASSERT_TRUE(writeIniSettings(ini, out));
    ASSERT_TRUE(writeUserSettings(user, out));

    Settings in;
    // The fallback nick and host differ from the written ones, so they would show up if "Name" or
    // "IP" had not been stored.
    readIniSettings(ini, in, "User1", "elsewhere");
    EXPECT_TRUE(readUserSettings(user, in));
    EXPECT_EQ(in.GamePath, out.GamePath);
    EXPECT_EQ(in.GameCmdLine, out.GameCmdLine);
    EXPECT_EQ(in.LogsDir, out.LogsDir);
    EXPECT_EQ(in.RefreshRate, out.RefreshRate);
    EXPECT_EQ(in.FilterParams, out.FilterParams);
    EXPECT_EQ(in.AllowInvite, out.AllowInvite);
    EXPECT_EQ(in.ColorsOn, out.ColorsOn);
    EXPECT_EQ(in.LogsOn, out.LogsOn);
    EXPECT_EQ(in.ShowMessageOn, out.ShowMessageOn);
    EXPECT_EQ(in.ChatNick, out.ChatNick);
    EXPECT_EQ(in.ChatHost, out.ChatHost);
    EXPECT_EQ(in.ChatPort, out.ChatPort);
    EXPECT_EQ(in.ChatHostMode, out.ChatHostMode);
    EXPECT_EQ(in.Sections, out.Sections);
    EXPECT_EQ(in.Watched, out.Watched);
    EXPECT_EQ(in.WindowWidth, out.WindowWidth);
    EXPECT_EQ(in.WindowHeight, out.WindowHeight);
    EXPECT_EQ(in.WindowMaximized, out.WindowMaximized);
}

// Settings of a run without a window (a size of 0) leave the store's
// window values as they were.
TEST(SettingsValue, WindowValuesAreWrittenOnlyWithASize) {
    Settings s;
    MemoryUserStore user;
    ASSERT_TRUE(writeUserSettings(user, s));
    EXPECT_EQ(user.values.count("Window width"), 0u);
    EXPECT_EQ(user.values.count("Window maximized"), 0u);
    s.WindowWidth = 640;
    s.WindowHeight = 400;
    ASSERT_TRUE(writeUserSettings(user, s));
    EXPECT_EQ(user.values["Window width"], StoredValue::ofInt(640));
    EXPECT_EQ(user.values["Window height"], StoredValue::ofInt(400));
    // Once there is a size, the maximised state is written even when it is 0; otherwise a 1 from
    // an earlier run would stay in the store.
    EXPECT_EQ(user.values["Window maximized"], StoredValue::ofInt(0));
}

// The two ways to fail differ: a user store that cannot be opened must get no writes at all, while
// a failed flush comes after the values were handed over and shows in the result alone.
TEST(SettingsValue, StoresThatCannotBeWrittenSaySo) {
    const Settings s;
    MemoryIni ini;
    ini.failFlush = true;
    EXPECT_FALSE(writeIniSettings(ini, s));
    MemoryUserStore user;
    user.failOpen = true;
    EXPECT_FALSE(writeUserSettings(user, s));
    EXPECT_TRUE(user.writes.empty());
    user.failOpen = false;
    user.failFlush = true;
    EXPECT_FALSE(writeUserSettings(user, s));
}

} // namespace
