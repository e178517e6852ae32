// Pure parts of the lab: fixture lines, generated servers, records, texts, command lines.
#include "lab_chat.h"
#include "lab_fixture.h"
#include "lab_loads.h"
#include "lab_log.h"
#include "lab_options.h"
#include "lab_text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace bexil::lab;
using namespace std::string_literals;

namespace {

// One fixture line and what parsing it must give. A silent server has kSilent as its delayMs
// instead of a time.
struct GoodLine {
    const char* name;
    std::string line;
    std::string record; // the bytes the master sends for it
    int delayMs;
    bool answers; // has a loopback game address
};

// GoogleTest finds this overload by argument type and names the case in its messages; without it
// the struct would be dumped as raw bytes.
void PrintTo(const GoodLine& c, std::ostream* os) {
    *os << c.name;
}

class FixtureGoodLine : public testing::TestWithParam<GoodLine> {};

TEST_P(FixtureGoodLine, GivesItsRecord) {
    const auto& c = GetParam();
    const LabFixture f = parseFixture(c.line);
    // An assertion that ends the test, because the checks below index servers[0].
    ASSERT_EQ(f.servers.size(), 1u);
    EXPECT_EQ(serverRecord(f.servers[0]), c.record);
    EXPECT_EQ(f.servers[0].delayMs, c.delayMs);
    EXPECT_EQ(f.servers[0].gameAddr != 0, c.answers);
    // A warning is expected exactly when the line gives no game address: such a server is still
    // listed, but the user is told.
    EXPECT_EQ(f.warnings.empty(), c.answers);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FixtureGoodLine,
    testing::Values(GoodLine{"Plain", "127.0.0.2 | ^1Red^7 Fortress | vashra | 0 | 3 | 8 | 20",
                             "L127.0.0.2\r^1Red^7 Fortress\rvashra\r0\r3\r8\r\n\0"s, 20, true},
                    GoodLine{"TabsAndNoSpaces", "\t127.0.0.9|A  B\t|m|7|0|8|0\t",
                             "L127.0.0.9\rA  B\rm\r7\r0\r8\r\n\0"s, 0, true},
                    GoodLine{"Silent", "127.0.0.4 | Quiet | esk | 2 | 0 | 8 | silent",
                             "L127.0.0.4\rQuiet\resk\r2\r0\r8\r\n\0"s, kSilent, true},
                    GoodLine{"EscapedBarAndBackslash",
                             "127.0.0.5 | a\\|b\\\\c | m\\| | 3 | 1 | 8 | 5",
                             "L127.0.0.5\ra|b\\c\rm|\r3\r1\r8\r\n\0"s, 5, true},
                    GoodLine{"RawBytes", "127.0.0.6 | \\x41\\xff\\x00z | \\x0D | \\x35 | 1 | 8 | 7",
                             "L127.0.0.6\rA\xFF\0z\r\r\r5\r1\r8\r\n\0"s, 7, true},
                    GoodLine{"Cyrillic", "127.0.0.7 | ^3Клан Волков №1 | Ёж | 0 | 8 | 8 | 300",
                             "L127.0.0.7\r^3\xCA\xEB\xE0\xED \xC2\xEE\xEB\xEA\xEE\xE2 \xB9"
                             "1\r\xA8\xE6\r0\r8\r8\r\n\0"s,
                             300, true},
                    GoodLine{"EmptyTexts", "127.0.0.8 | | | 0 | 0 | 8 | 1",
                             "L127.0.0.8\r\r\r0\r0\r8\r\n\0"s, 1, true},
                    GoodLine{"NotLoopbackIsListedOnly", "192.0.2.1 | Alpha | kel | 3 | 2 | 8 | 10",
                             "L192.0.2.1\rAlpha\rkel\r3\r2\r8\r\n\0"s, 10, false},
                    GoodLine{"LeadingZerosAreNoAddress", "127.0.0.02 | Z | m | 0 | 0 | 8 | 10",
                             "L127.0.0.02\rZ\rm\r0\r0\r8\r\n\0"s, 10, false}),
    [](const auto& info) { return info.param.name; });

// The byte order mark stands before the first '#', so it has to go before that line can count as a
// comment. The text also mixes CR LF with bare LF and ends without a line end, and the last server
// must still be read.
TEST(Fixture, SkipsCommentsBlankLinesAndLineEnds) {
    const std::string text = "\xEF\xBB\xBF# servers\r\n"
                             "\r\n"
                             "   # indented comment\n"
                             "127.0.0.2 | One | m | 0 | 0 | 8 | 10\r\n"
                             "\t \n"
                             "127.0.0.3 | Two # not a comment | m | 0 | 0 | 8 | 20";
    const LabFixture f = parseFixture(text);
    ASSERT_EQ(f.servers.size(), 2u);
    EXPECT_EQ(f.servers[0].hostName, "One");
    // A '#' starts a comment just at the front of a line; inside a field it is ordinary text.
    EXPECT_EQ(f.servers[1].hostName, "Two # not a comment");
    EXPECT_EQ(f.servers[1].delayMs, 20);
}

// A faulty line and a fragment that the error text must contain, so the wording around the
// fragment can change freely.
struct BadLine {
    const char* name;
    std::string line;
    std::string message;
};

void PrintTo(const BadLine& c, std::ostream* os) {
    *os << c.name;
}

class FixtureBadLine : public testing::TestWithParam<BadLine> {};

TEST_P(FixtureBadLine, NamesLineAndFault) {
    const auto& c = GetParam();
    const std::string text = "# first line is fine\n" + c.line + "\n";
    try {
        parseFixture(text);
        // Reached just when parseFixture returns without throwing, which means the faulty line was
        // taken as good.
        FAIL() << "accepted: " << c.line;
    } catch (const LabError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("line 2"), std::string::npos) << what;
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
}

// A line has seven fields: TooFewFields leaves one out and UnescapedBar splits the name into two,
// giving eight. In MaximumCyrillicIsOneByteButTwoHere each letter takes two bytes in UTF-8 but one
// in Windows-1251, so the pair is still one character too many. BrokenUtf8 follows the lead byte
// 0xC3 with '(', which cannot continue it, and the error has to name the map field.
INSTANTIATE_TEST_SUITE_P(
    Lines, FixtureBadLine,
    testing::Values(
        BadLine{"TooFewFields", "127.0.0.2 | A | m | 0 | 0 | 10", "found 6"},
        BadLine{"UnescapedBar", "127.0.0.2 | A|B | m | 0 | 0 | 8 | 10", "found 8"},
        BadLine{"DelayWord", "127.0.0.2 | A | m | 0 | 0 | 8 | soon", "delay"},
        BadLine{"DelayNegative", "127.0.0.2 | A | m | 0 | 0 | 8 | -5", "delay"},
        BadLine{"DelayEmpty", "127.0.0.2 | A | m | 0 | 0 | 8 | ", "delay"},
        BadLine{"DelayTooLong", "127.0.0.2 | A | m | 0 | 0 | 8 | 600001", "delay above"},
        BadLine{"TypeTwoChars", "127.0.0.2 | A | m | 10 | 0 | 8 | 5", "game type"},
        BadLine{"PlayersEmpty", "127.0.0.2 | A | m | 0 |  | 8 | 5", "players"},
        BadLine{"MaximumCyrillicIsOneByteButTwoHere", "127.0.0.2 | A | m | 0 | 0 | жж | 5",
                "maximum"},
        BadLine{"UnknownEscape", "127.0.0.2 | A\\q | m | 0 | 0 | 8 | 5", "bad escape"},
        BadLine{"ShortHexEscape", "127.0.0.2 | A\\x4 | m | 0 | 0 | 8 | 5", "bad escape"},
        BadLine{"DanglingBackslash", "127.0.0.2 | A | m | 0 | 0 | 8 | 5\\", "bad escape"},
        BadLine{"MasterAddress", "127.0.0.1 | A | m | 0 | 0 | 8 | 5", "master server"},
        BadLine{"NoWindows1251Form", "127.0.0.2 | \xF0\x9F\x98\x80 | m | 0 | 0 | 8 | 5",
                "Windows-1251"},
        BadLine{"BrokenUtf8", "127.0.0.2 | A | m\xC3( | 0 | 0 | 8 | 5", "map"}),
    [](const auto& info) { return info.param.name; });

// Guards the variety of the sample, which other uses can then count on. The silent servers are
// counted exactly, while most other totals are lower bounds, so servers can be added to the file
// without touching this test.
TEST(Fixture, SampleFileHasWhatItPromises) {
    const LabFixture f = loadFixture(BEXIL_LAB_SAMPLE);
    EXPECT_TRUE(f.warnings.empty());
    std::set<char> types;
    std::set<uint32_t> addresses;
    int silent = 0, empty = 0, full = 0, cyrillic = 0;
    for (const auto& s : f.servers) {
        types.insert(s.gameType);
        addresses.insert(s.gameAddr);
        // kSilent marks a server that does not reply, so it stays out of the range check on real
        // delays.
        if (s.delayMs == kSilent)
            ++silent;
        else
            EXPECT_TRUE(s.delayMs >= 5 && s.delayMs <= 300) << s.address;
        // The comparison adds 1 or 0. Loads are single characters here, so they are compared with
        // '0' and with each other without being parsed.
        empty += s.players == '0';
        full += s.players == s.maxPlayers;
        // Host names are held in Windows-1251, where a Cyrillic letter is one byte. The search
        // looks for a few of those bytes, so a name without them is not counted and the total is a
        // lower bound.
        cyrillic += s.hostName.find_first_of("\xC0\xC1\xC2\xCA\xCC\xD0\xD2") != std::string::npos;
    }
    EXPECT_GE(f.servers.size(), 30u);
    // The set drops duplicates, so equal sizes mean that no two servers share an address.
    EXPECT_EQ(addresses.size(), f.servers.size()) << "every server has an address of its own";
    EXPECT_EQ(silent, 3);
    EXPECT_GE(empty, 1);
    EXPECT_GE(full, 1);
    EXPECT_GE(cyrillic, 2);
    for (char t : std::string("01234567"))
        EXPECT_TRUE(types.count(t)) << "type " << t;
    // Each of these codes has to occur in at least one host name; the inner loop gathers that over
    // the whole list before the check.
    for (const char* code : {"^1", "^7", "^!", "^#", "^^"}) {
        bool seen = false;
        for (const auto& s : f.servers)
            seen |= s.hostName.find(code) != std::string::npos;
        EXPECT_TRUE(seen) << code;
    }
}

TEST(Generate, AddressesSkipNetworkAndBroadcastOctets) {
    GenerateParams p;
    p.count = 600;
    p.delayMin = 10;
    p.delayMax = 30;
    p.silentEvery = 10;
    const auto servers = generateServers(p);
    ASSERT_EQ(servers.size(), 600u);
    EXPECT_EQ(servers.front().address, "127.0.0.2");
    EXPECT_EQ(servers[252].address, "127.0.0.254");
    EXPECT_EQ(servers[253].address, "127.0.1.1");
    std::set<std::string> seen;
    std::set<int> delays;
    int silent = 0;
    for (const auto& s : servers) {
        // gameAddr is in network byte order, so it goes into in_addr unchanged, and its printed
        // form must agree with the address text.
        in_addr a{s.gameAddr};
        EXPECT_EQ(s.address, inet_ntoa(a));
        // In host order the first octet is the top byte and the last octet the low one, whatever
        // the machine's own byte order.
        const uint32_t host = ntohl(s.gameAddr);
        EXPECT_EQ(host >> 24, 127u);
        EXPECT_NE(host & 0xFF, 0u) << s.address;
        EXPECT_NE(host & 0xFF, 255u) << s.address;
        seen.insert(s.address);
        if (s.delayMs == kSilent) {
            ++silent;
        } else {
            EXPECT_TRUE(s.delayMs >= 10 && s.delayMs <= 30) << s.delayMs;
            delays.insert(s.delayMs);
        }
        // The compared prefix is the 'L', the address and one CR: 11 characters for 127.0.0.2.
        EXPECT_EQ(serverRecord(s).substr(0, 1 + s.address.size() + 1), "L" + s.address + "\r");
    }
    EXPECT_EQ(seen.size(), servers.size());
    // Every tenth of 600 servers is silent, which makes 60.
    EXPECT_EQ(silent, 60);
    // 10 to 30 with both ends included is 21 values, and the 540 servers that reply must use each
    // of them.
    EXPECT_EQ(delays.size(), 21u) << "the range is spread over every value";
}

// The minimum of 30 lies above the maximum of 10, so no delay could be chosen even for a single
// server.
TEST(Generate, RefusesAnEmptyDelayRange) {
    GenerateParams p;
    p.count = 1;
    p.delayMin = 30;
    p.delayMax = 10;
    EXPECT_THROW(generateServers(p), LabError);
}

struct PrintCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

void PrintTo(const PrintCase& c, std::ostream* os) {
    *os << c.name;
}

class Cp1251Print : public testing::TestWithParam<PrintCase> {};

// Each case builds its own printer, so the table made in the constructor is tested along with the
// lookup.
TEST_P(Cp1251Print, ShowsEveryByte) {
    EXPECT_EQ(Cp1251Printer().print(GetParam().bytes), GetParam().shown);
}

// The NUL in Controls is appended as a char, since it has to be part of the input. A backslash
// comes out doubled, so a text that really contains \x01 cannot be mistaken for the escaped
// control byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, Cp1251Print,
    testing::Values(PrintCase{"Ascii", "Ping?Pong!", "Ping?Pong!"},
                    PrintCase{"Cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2 \xB9", "Привет №"},
                    PrintCase{"Controls", "a\x01\x7F\r\n"s + '\0', "a\\x01\\x7F\\x0D\\x0A\\x00"},
                    PrintCase{"Backslash", "a\\b", "a\\\\b"},
                    PrintCase{"UndefinedByte", "x\x98y", "x\\x98y"}),
    [](const auto& info) { return info.param.name; });

// ---- the script of loads

TEST(Loads, ReadsBothKindsOfWhenInTheFilesOrder) {
    // The comment and the blank line are counted but give no entry, so the four loads carry the
    // line numbers 2, 4, 5 and 6. Blanks, tabs and a CR around the fields must not matter. The
    // entry for 1500 ms stays ahead of the one for 0 ms, because the result keeps the file's order
    // and is not sorted by time.
    const auto loads = parseLoads("# Kesh Hollow fills, then Vorn Keep frees\r\n"
                                  "list 2 | 127.0.0.2 | 8\n"
                                  "\n"
                                  "  after 1500\t|127.0.0.3|5  \r\n"
                                  "after 0 | 127.0.0.4 | 0\n"
                                  "list   10 | 127.0.0.2 | 3");
    struct Want {
        bool byList;
        int64_t at;
        const char* address;
        char players;
        int line;
    };
    const Want want[] = {{true, 2, "127.0.0.2", '8', 2},
                         {false, 1500, "127.0.0.3", '5', 4},
                         {false, 0, "127.0.0.4", '0', 5},
                         {true, 10, "127.0.0.2", '3', 6}};
    // Has to stop the test on a mismatch, because the loop runs over loads and uses the same index
    // in want.
    ASSERT_EQ(loads.size(), std::size(want));
    for (size_t i = 0; i < loads.size(); ++i) {
        // Adds the index to any failure message from this round of the loop.
        SCOPED_TRACE(i);
        EXPECT_EQ(loads[i].byList, want[i].byList);
        EXPECT_EQ(loads[i].at, want[i].at);
        EXPECT_EQ(loads[i].address, want[i].address);
        EXPECT_EQ(loads[i].players, want[i].players);
        EXPECT_EQ(loads[i].line, want[i].line);
    }
    // A script without entries is valid and gives an empty result instead of an error.
    EXPECT_TRUE(parseLoads("# nothing but comments\n\n").empty());
}

TEST(Loads, EachFaultNamesItsLine) {
    struct Case {
        const char* line;
        const char* message;
    };
    // The messages tell a missing number from a bad one and a word from a value out of range.
    // Players is one character in the record, so both "10" and an empty field are refused by the
    // same rule.
    const Case cases[] = {
        {"list 2 | 127.0.0.2", "found 2 fields"},
        {"list 2 | 127.0.0.2 | 3 | 8", "found 4 fields"},
        {"soon | 127.0.0.2 | 3", "\"list N\" or \"after MS\""},
        {"list | 127.0.0.2 | 3", "list number"},
        {"list 0 | 127.0.0.2 | 3", "list number must be 1 to"},
        {"list two | 127.0.0.2 | 3", "list number must be a whole number"},
        {"after -5 | 127.0.0.2 | 3", "time in ms"},
        {"after 90000000 | 127.0.0.2 | 3", "time in ms must be 0 to"},
        {"list 2 |  | 3", "address is empty"},
        {"list 2 | 127.0.0.2 | 10", "players must be exactly one character"},
        {"list 2 | 127.0.0.2 | ", "players must be exactly one character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            parseLoads(std::string("list 1 | 127.0.0.2 | 1\n") + c.line);
            // Records the failure and lets the loop go on, so one run shows each case that was
            // wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const LabError& e) {
            const std::string what = e.what();
            // A search from the back limited to position 0 succeeds just when the text starts with
            // this prefix.
            EXPECT_EQ(what.rfind("loads line 2: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
    EXPECT_THROW(loadLoads("/nonexistent/loads.txt"), LabError);
}

// The README's example: every change is to a server the sample lists full.
TEST(Loads, SampleScriptChangesFullServersOfTheSample) {
    const LabFixture sample = loadFixture(BEXIL_LAB_SAMPLE);
    const auto loads = loadLoads(BEXIL_LAB_LOADS);
    // With an empty script the loop below would check nothing and the test would pass without
    // meaning.
    ASSERT_FALSE(loads.empty());
    for (const auto& c : loads) {
        SCOPED_TRACE(c.line);
        const auto it = std::find_if(sample.servers.begin(), sample.servers.end(),
                                     [&](const LabServer& s) { return s.address == c.address; });
        // Ends the test when the sample lacks the address, before the iterator is dereferenced.
        ASSERT_NE(it, sample.servers.end());
        EXPECT_EQ(it->players, it->maxPlayers);
    }
}

// Puts the program name in slot 0, as in a real argument list. The vector owns the pointer array,
// so it must live until parseOptions has returned.
std::vector<const char*> argvOf(const std::vector<const char*>& args) {
    std::vector<const char*> v{"bexil-lab"};
    v.insert(v.end(), args.begin(), args.end());
    return v;
}

// --verbose takes no value, so the option right after it must still be read as an option.
// --close-after gets 0 to show that zero is accepted there as a real value.
TEST(Options, ReadsValues) {
    const auto v = argvOf({"--generate",
                           "50",
                           "--delay-range",
                           "5-300",
                           "--silent-every",
                           "7",
                           "--split",
                           "3",
                           "--split-pause",
                           "4",
                           "--version",
                           "081",
                           "--master-port",
                           "10004",
                           "--close-after",
                           "0",
                           "--verbose",
                           "--drop-every",
                           "4",
                           "--jitter",
                           "10",
                           "--jitter-seed",
                           "77",
                           "--loads",
                           "loads.txt"});
    const LabOptions o = parseOptions(int(v.size()), v.data());
    EXPECT_TRUE(o.generate);
    EXPECT_EQ(o.generated.count, 50);
    EXPECT_EQ(o.generated.delayMin, 5);
    EXPECT_EQ(o.generated.delayMax, 300);
    EXPECT_EQ(o.generated.silentEvery, 7);
    EXPECT_EQ(o.master.split, 3);
    EXPECT_EQ(o.master.splitPauseMs, 4);
    EXPECT_EQ(o.master.version, "081");
    EXPECT_EQ(o.master.port, 10004);
    EXPECT_EQ(o.master.closeAfterMs, 0);
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.trouble.dropEvery, 4);
    EXPECT_EQ(o.trouble.jitterMs, 10);
    EXPECT_EQ(o.trouble.seed, 77u);
    EXPECT_EQ(o.loadsPath, "loads.txt");
    // The temporary vector lasts until the end of this statement, which covers the parse.
    const LabOptions defaults = parseOptions(1, argvOf({}).data());
    EXPECT_EQ(defaults.trouble.dropEvery, 0);
    EXPECT_EQ(defaults.trouble.jitterMs, 0);
}

// The names arrive in UTF-8 and must be stored in Windows-1251, so the four letters of the nick
// become four bytes.
TEST(Options, ReadsTheChatsInWindows1251) {
    const auto v = argvOf({"--chat-host", "--chat-port", "7001", "--chat-nick", "Ясна",
                           "--chat-users", "Орм,,Kesh", "--chat-clients", "Tarn,Ирвин",
                           "--chat-gap", "20", "--chat-stagger", "300"});
    const LabOptions o = parseOptions(int(v.size()), v.data());
    EXPECT_TRUE(o.chat.host);
    EXPECT_EQ(o.chat.port, 7001);
    EXPECT_EQ(o.chat.hostNick, "\xDF\xF1\xED\xE0");
    // The empty name between the two commas is kept as an entry, so three names come out.
    EXPECT_EQ(o.chat.users, (std::vector<std::string>{"\xCE\xF0\xEC", "", "Kesh"}));
    EXPECT_EQ(o.chat.clientNicks, (std::vector<std::string>{"Tarn", "\xC8\xF0\xE2\xE8\xED"}));
    EXPECT_EQ(o.chat.gapMs, 20);
    EXPECT_EQ(o.chat.staggerMs, 300);
    // An empty list gives no names at all, unlike the empty entry between commas above.
    EXPECT_TRUE(chatNames("").empty());
    const LabOptions defaults = parseOptions(1, argvOf({}).data());
    EXPECT_FALSE(defaults.chat.host);
    EXPECT_TRUE(defaults.chat.clientNicks.empty());
    EXPECT_EQ(defaults.chat.port, kChatPort);
}

// The time of day differs on each run, so the test checks the length, the fixed characters around
// the digits and the text after them, but not the digits.
TEST(ChatLine, IsTheScannersFormatWithALocalStamp) {
    const std::string line = chatLine("Tarn", "hi");
    // Stops on a wrong length, so that the positions used below exist. The stamp's digits are at
    // 2, 5 and 8, two each, which puts the colons at 4 and 7 and the bracket at 10.
    ASSERT_EQ(line.size(), std::string("0[00:00:00]  Tarn:  hi").size());
    EXPECT_EQ(line.substr(0, 2), "0[");
    EXPECT_EQ(line[4], ':');
    EXPECT_EQ(line[7], ':');
    EXPECT_EQ(line.substr(10), "]  Tarn:  hi");
}

class OptionsBad : public testing::TestWithParam<std::vector<const char*>> {};

TEST_P(OptionsBad, AreRefused) {
    const auto v = argvOf(GetParam());
    EXPECT_THROW(parseOptions(int(v.size()), v.data()), LabError);
}

// The cases cover missing values, trailing letters as in 2x, reversed or incomplete ranges and
// options that exclude each other. 70000 is above 65535, the highest port. The byte 0xFF never
// occurs in valid UTF-8, while U+4E00 is valid but has no Windows-1251 form. --drop-every 0 is
// refused although 0 is the default, so dropping is left off by omitting the option.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsBad,
    testing::Values(
        std::vector<const char*>{"--bogus"}, std::vector<const char*>{"--split"},
        std::vector<const char*>{"--split", "0"}, std::vector<const char*>{"--split", "2x"},
        std::vector<const char*>{"--master-port", "70000"},
        std::vector<const char*>{"--version", "0750"}, std::vector<const char*>{"--delay", "20"},
        std::vector<const char*>{"--generate", "5", "--delay-range", "9-3"},
        std::vector<const char*>{"--generate", "5", "--delay-range", "9"},
        std::vector<const char*>{"--generate", "5", "--fixture", "f.txt"},
        std::vector<const char*>{"--split", "4", "--split-random", "1"},
        std::vector<const char*>{"--generate", "-1"}, std::vector<const char*>{"--chat-port", "0"},
        std::vector<const char*>{"--chat-nick", "\xFF"},
        std::vector<const char*>{"--chat-clients", "Tarn,\u4E00"},
        std::vector<const char*>{"--drop-every", "0"}, std::vector<const char*>{"--drop-every"},
        std::vector<const char*>{"--jitter", "-1"}, std::vector<const char*>{"--jitter", "5ms"},
        std::vector<const char*>{"--loads"}));

} // namespace
