// The list model: filter, order of texts, the twelve sorts, header clicks,
// selection by mouse, finding rows by address, copy and the context menu.
#include "tests/support/fakes.h"

#include <gtest/gtest.h>

using namespace bexil;
using bexil::test::Rig;

namespace {

using Marks = std::array<uint8_t, kColumns>;
using Order = std::vector<std::string>;

// Sets only the fields that the filter, sorts, lookups and copy read here; the rest of TServ keeps
// its defaults. A ping of -1 stands for a server that has not answered.
TServ serv(const std::string& ip, const std::string& host, const std::string& map,
           const std::string& type, const std::string& load, int32_t ping) {
    TServ s;
    s.IP = ip;
    s.HostName = host;
    s.Map = map;
    s.GameType = type;
    s.Load = load;
    s.Ping = ping;
    return s;
}

// Four servers whose keys differ in every column, lengths included:
//   A "Zed"   "vashra" CTF  2/8 10.0.0.1  40
//   B "alpha" "kel"    DM   8/8 9.0.0.2    7
//   C "Beta"  "zov"    RAIL 0/4 10.0.0.30 120
//   D "^1Ax"  "drev"   TDM  1/9 1.1.1.1   -1
const std::string A = "10.0.0.1", B = "9.0.0.2", C = "10.0.0.30", D = "1.1.1.1";
// Text columns compare by length first, so the lengths matter as much as the letters. Address and
// ping happen to give the same order, D B A C, so a test that must tell those two columns apart
// needs the marks as well.
std::vector<TServ> fixture() {
    return {serv(A, "Zed", "vashra", "CTF", "2/8", 40), serv(B, "alpha", "kel", "DM", "8/8", 7),
            serv(C, "Beta", "zov", "RAIL", "0/4", 120), serv(D, "^1Ax", "drev", "TDM", "1/9", -1)};
}

// Reduces records to their addresses so that an order can be compared and printed in one line. It
// identifies records only while the addresses in the list are distinct.
Order ips(const std::vector<TServ>& list) {
    Order o;
    for (const auto& s : list)
        o.push_back(s.IP);
    return o;
}

// Servs is replaced from outside the model, so reindex() has to follow before anything looks rows
// up by address. Tests that need the shown rows go on to FilterServs(), DrawServs() or a header
// click.
void load(ServerList& model, std::vector<TServ> list) {
    model.Servs = std::move(list);
    model.reindex();
}

void load(Scanner& core, std::vector<TServ> list) {
    load(core.list(), std::move(list));
}

// Matching is exact: "dm" and "DM " with its trailing space are not "DM", and like "1" they stay
// visible under each mask in the table.
TEST(Filter, SetBitsHideTheirNamedTypesOnly) {
    const std::vector<std::string> types{"DM",  "TDM", "CTF", "RAIL", "PRAC",
                                         "DOM", "1",   "dm",  "DM "};
    struct Case {
        uint8_t filter;
        std::vector<std::string> shown;
    };
    // Filter 63 sets all six type bits and leaves just the three unnamed types. 255 adds the two
    // high bits and gives the same rows, while 64 | 128 alone hides nothing, so bits above the
    // sixth must be ignored.
    const Case cases[] = {
        {0, types},
        {kFilterDM, {"TDM", "CTF", "RAIL", "PRAC", "DOM", "1", "dm", "DM "}},
        {kFilterTDM, {"DM", "CTF", "RAIL", "PRAC", "DOM", "1", "dm", "DM "}},
        {kFilterCTF, {"DM", "TDM", "RAIL", "PRAC", "DOM", "1", "dm", "DM "}},
        {kFilterRAIL, {"DM", "TDM", "CTF", "PRAC", "DOM", "1", "dm", "DM "}},
        {kFilterPRAC, {"DM", "TDM", "CTF", "RAIL", "DOM", "1", "dm", "DM "}},
        {kFilterDOM, {"DM", "TDM", "CTF", "RAIL", "PRAC", "1", "dm", "DM "}},
        {kFilterDM | kFilterDOM, {"TDM", "CTF", "RAIL", "PRAC", "1", "dm", "DM "}},
        {63, {"1", "dm", "DM "}},
        {255, {"1", "dm", "DM "}},
        {64 | 128, types},
    };
    Rig r;
    Scanner& core = r.core();
    std::vector<TServ> list;
    for (size_t i = 0; i < types.size(); ++i)
        list.push_back(serv("10.0.0." + std::to_string(i), "h", "m", types[i], "1/8", -1));
    load(core, list);
    // One rig for the whole table: a changed filter must take effect at the next rebuild.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.filter));
        core.settings().FilterParams = c.filter;
        core.FilterServs();
        std::vector<std::string> shown;
        for (const auto& s : core.list().FilteredServs)
            shown.push_back(s.GameType);
        EXPECT_EQ(shown, c.shown);
        // Filtering must build a separate list; the full one keeps its nine records whatever the
        // mask.
        EXPECT_EQ(core.list().Servs.size(), types.size());
        // The static predicate has to agree with the rebuilt list type by type; true means the row
        // is shown.
        for (const auto& t : types) {
            const bool listed = std::find(c.shown.begin(), c.shown.end(), t) != c.shown.end();
            EXPECT_EQ(ServerList::filterServ(t, c.filter), listed) << t;
        }
    }
}

// FilterServs() is not called here, so the shown list must follow the feed by itself. Records
// built with '0' as their type character are the ones the DM bit hides, while '3' and '1' pass:
// two of four end up shown, yet all four are stored.
TEST(Filter, RecordsArrivingAfterARebuildAreFilteredToo) {
    Rig r;
    Scanner& core = r.core();
    core.settings().FilterParams = kFilterDM;
    r.feed(Rig::record("10.0.0.1", "a", "m", '0', '1', '2') +
           Rig::record("10.0.0.2", "b", "m", '3', '1', '2'));
    EXPECT_EQ(ips(core.list().FilteredServs), (Order{"10.0.0.2"}));
    r.feed(Rig::record("10.0.0.3", "c", "m", '0', '1', '2') +
           Rig::record("10.0.0.4", "d", "m", '1', '1', '2'));
    EXPECT_EQ(ips(core.list().FilteredServs), (Order{"10.0.0.2", "10.0.0.4"}));
    EXPECT_EQ(core.list().Servs.size(), 4u);
}

// s1biggers2 is a strict "greater than": equal texts give false both ways round, which is what
// lets a sort leave ties alone. Length decides before content, so "aaaa" is bigger than "zzz".
// Bytes compare as unsigned, so "\xFF" is above "a"; as signed chars it would fall below. The
// explicit length 3 keeps the zero byte inside "a\0b".
TEST(TextOrder, LengthFirstThenUnsignedBytes) {
    struct Case {
        std::string s1, s2;
        bool bigger;
    };
    const Case cases[] = {
        {"abc", "abcd", false},     {"abcd", "abc", true},
        {"zzz", "aaaa", false},     {"aaaa", "zzz", true},
        {"b", "a", true},           {"a", "b", false},
        {"a", "a", false},          {"", "", false},
        {"", "a", false},           {"a", "", true},
        {"ab", "aa", true},         {"aa", "ab", false},
        {"\xFF", "a", true},        {"a", "\x80", false},
        {"\x7F", "\x80", false},    {"A", "a", false},
        {"a\xFFz", "a\x01z", true}, {std::string("a\0b", 3), "a b", false},
        {"abc", "abd", false},      {"abd", "abc", true},
    };
    for (const auto& c : cases) {
        // PrintToString escapes zero and high bytes, which would garble the trace if streamed raw.
        SCOPED_TRACE(testing::PrintToString(c.s1) + " vs " + testing::PrintToString(c.s2));
        EXPECT_EQ(s1biggers2(c.s1, c.s2), c.bigger);
    }
}

// Holds the sort as a pointer to member so that one test body can run all twelve; order lists the
// addresses expected from fixture() afterwards.
struct SortCase {
    const char* name;
    void (ServerList::*sort)();
    Order order;
};

// Worked example for SortByHost1: "Zed" has 3 characters, "Beta" and "^1Ax" have 4, "alpha" has 5.
// Between the two of equal length 'B' (0x42) comes before '^' (0x5E), giving A, C, D, B; the
// colour code counts as plain text here. This table copies the strings A to D during static
// initialisation, so they must stay defined above it in the same source file.
const SortCase kSortCases[] = {
    {"SortByHost1", &ServerList::SortByHost1, {A, C, D, B}},
    {"SortByHost2", &ServerList::SortByHost2, {B, D, C, A}},
    {"SortByMap1", &ServerList::SortByMap1, {B, C, D, A}},
    {"SortByMap2", &ServerList::SortByMap2, {A, D, C, B}},
    {"SortByType1", &ServerList::SortByType1, {B, A, D, C}},
    {"SortByType2", &ServerList::SortByType2, {C, D, A, B}},
    {"SortByLoad1", &ServerList::SortByLoad1, {C, D, A, B}},
    {"SortByLoad2", &ServerList::SortByLoad2, {B, A, D, C}},
    {"SortByIP1", &ServerList::SortByIP1, {D, B, A, C}},
    {"SortByIP2", &ServerList::SortByIP2, {C, A, B, D}},
    {"SortByPing1", &ServerList::SortByPing1, {D, B, A, C}},
    {"SortByPing2", &ServerList::SortByPing2, {C, A, B, D}},
};

class Sorts : public ::testing::TestWithParam<SortCase> {};

// The model alone: no core, no window.
TEST_P(Sorts, ReorderServsInPlace) {
    ServerList list;
    load(list, fixture());
    // Builds the shown list before the sort, so that the rebuild below has an old order to
    // replace.
    list.FilterServs(0);
    (list.*GetParam().sort)();
    EXPECT_EQ(ips(list.Servs), GetParam().order);
    // Lookups and the next rebuild follow the new order.
    for (size_t i = 0; i < list.Servs.size(); ++i)
        EXPECT_EQ(list.ip2servEx(list.Servs[i].IP), int(i));
    list.FilterServs(0);
    EXPECT_EQ(ips(list.FilteredServs), GetParam().order);
    // Sorting twice changes nothing more.
    (list.*GetParam().sort)();
    EXPECT_EQ(ips(list.Servs), GetParam().order);
}

// The last argument turns the sort's name into the test's suffix. GoogleTest requires such
// suffixes to be unique and made of letters, digits and underscores, so names added to the table
// must keep to that.
INSTANTIATE_TEST_SUITE_P(Table, Sorts, ::testing::ValuesIn(kSortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// These orders follow from a selection sort that swaps. Maps bb, bb, aa: x3 is smallest and trades
// places with x1, leaving x3, x2, x1, where a stable sort would give x3, x1, x2. A ping of 0 is
// skipped when looking for a better candidate, but it still starts as the candidate at its own
// position. Pings 9 0 3 12 descending: 12 swaps with 9, then at the 0 first 3 and then 9 beat it,
// and the swap sends 0 to the end.
TEST(SortRules, EqualKeysNeverReplaceTheCandidateAndPingZeroIsNeverTaken) {
    struct Case {
        const char* name;
        void (ServerList::*sort)();
        std::vector<std::pair<std::string, std::string>> maps; // ip, map
        std::vector<int32_t> pings;                            // instead of maps when set
        Order order;
    };
    const Case cases[] = {
        {"equal maps ascending",
         &ServerList::SortByMap1,
         {{"x1", "bb"}, {"x2", "bb"}, {"x3", "aa"}},
         {},
         {"x3", "x2", "x1"}},
        {"equal maps descending",
         &ServerList::SortByMap2,
         {{"x1", "aa"}, {"x2", "aa"}, {"x3", "bb"}},
         {},
         {"x3", "x2", "x1"}},
        {"all equal",
         &ServerList::SortByMap1,
         {{"x1", "m"}, {"x2", "m"}, {"x3", "m"}},
         {},
         {"x1", "x2", "x3"}},
        {"pings 5 0 3 ascending", &ServerList::SortByPing1, {}, {5, 0, 3}, {"p2", "p1", "p0"}},
        {"pings 0 -1 5 descending", &ServerList::SortByPing2, {}, {0, -1, 5}, {"p2", "p1", "p0"}},
        {"pings -1 50 0 -1 10 ascending",
         &ServerList::SortByPing1,
         {},
         {-1, 50, 0, -1, 10},
         {"p0", "p3", "p2", "p4", "p1"}},
        {"ping 0 first stays first", &ServerList::SortByPing1, {}, {0, 9, 3}, {"p0", "p2", "p1"}},
        {"pings 9 0 3 12 descending",
         &ServerList::SortByPing2,
         {},
         {9, 0, 3, 12},
         {"p3", "p0", "p2", "p1"}},
        {"unanswered first ascending",
         &ServerList::SortByPing1,
         {},
         {40, -1, 7, -1},
         {"p1", "p3", "p2", "p0"}},
        {"unanswered last descending",
         &ServerList::SortByPing2,
         {},
         {40, -1, 7, -1},
         {"p0", "p2", "p1", "p3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TServ> list;
        // A case fills either maps or pings, so one of these two loops adds nothing. Ping records
        // are named after their starting position: p0, p1 and so on.
        for (const auto& [ip, map] : c.maps)
            list.push_back(serv(ip, "h", map, "DM", "1/8", -1));
        for (size_t i = 0; i < c.pings.size(); ++i)
            list.push_back(serv("p" + std::to_string(i), "h", "m", "DM", "1/8", c.pings[i]));
        ServerList model;
        load(model, list);
        (model.*c.sort)();
        EXPECT_EQ(ips(model.Servs), c.order);
    }
}

// One empty model goes through all twelve sorts, so none may rely on a first element existing.
TEST(SortRules, EmptyListStaysEmpty) {
    ServerList list;
    for (const auto& c : kSortCases) {
        (list.*c.sort)();
        EXPECT_TRUE(list.Servs.empty()) << c.name;
    }
}

// In the marks 1 is ascending, 2 descending and 0 unsorted. Column 0 already carries a 1 at
// start-up, so its first click gives 2, while other columns begin at 1. Moving to another column
// clears the old mark: clicks 1, 1, 0 take the map to 1, then 2, and then the host starts afresh
// at 1 rather than toggling to 2.
TEST(HeaderClick, TogglesFromTheStartUpMarks) {
    struct Case {
        std::vector<int> clicks;
        Marks marks;
        Order order;
    };
    const Case cases[] = {
        {{0}, {2, 0, 0, 0, 0, 0}, {B, D, C, A}},
        {{0, 0}, {1, 0, 0, 0, 0, 0}, {A, C, D, B}},
        {{0, 0, 0}, {2, 0, 0, 0, 0, 0}, {B, D, C, A}},
        {{1}, {0, 1, 0, 0, 0, 0}, {B, C, D, A}},
        {{1, 1}, {0, 2, 0, 0, 0, 0}, {A, D, C, B}},
        {{1, 1, 1}, {0, 1, 0, 0, 0, 0}, {B, C, D, A}},
        {{2}, {0, 0, 1, 0, 0, 0}, {B, A, D, C}},
        {{1, 2}, {0, 0, 1, 0, 0, 0}, {B, A, D, C}},
        {{1, 1, 0}, {1, 0, 0, 0, 0, 0}, {A, C, D, B}},
        {{3, 3}, {0, 0, 0, 2, 0, 0}, {B, A, D, C}},
        {{4}, {0, 0, 0, 0, 1, 0}, {D, B, A, C}},
        {{5, 5}, {0, 0, 0, 0, 0, 2}, {C, A, B, D}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.clicks));
        Rig r;
        Scanner& core = r.core();
        core.net().MasterHost = "127.0.0.1";
        core.FormCreate();
        // Stops the case at once if the starting mark differs, since the expected results for
        // column 0 are counted from it.
        ASSERT_EQ(core.list().SortState, (Marks{1, 0, 0, 0, 0, 0}));
        load(core, fixture());
        for (int k : c.clicks)
            core.hcTopServsSectionClick(k);
        EXPECT_EQ(core.list().SortState, c.marks);
        EXPECT_EQ(ips(core.list().Servs), c.order);
        // One arrow stands on the marked column, the other is parked outside.
        const bool descending = std::find(c.marks.begin(), c.marks.end(), 2) != c.marks.end();
        // An x of -9 is the parked position. Comparing two booleans checks both sides at once: the
        // arrow is parked when its direction is not in use, and not parked when it is.
        EXPECT_EQ(r.window.descX == -9, !descending);
        EXPECT_EQ(r.window.ascX == -9, descending);
    }
}

// Before the master has answered, a click sorts the full list but leaves the shown list and the
// window alone; afterwards the same click also rebuilds and redraws.
TEST(HeaderClick, RedrawsOnlyOnceTheMasterIsReady) {
    Rig r;
    Scanner& core = r.core();
    load(core, fixture());
    core.DrawServs();
    // Pending notifications must be delivered before the count is taken, or the first draw would
    // be counted against the click.
    core.flushDeferred();
    const int redraws = r.window.listChanges;

    core.hcTopServsSectionClick(ColIP);
    core.flushDeferred();
    EXPECT_EQ(ips(core.list().Servs), (Order{D, B, A, C}));
    EXPECT_EQ(ips(core.list().FilteredServs), (Order{A, B, C, D}));
    EXPECT_EQ(r.window.listChanges, redraws);

    // The version's request for a list empties it: the same servers again.
    r.connectedWithVersion();
    load(core, fixture());
    // The ascending mark from the first click outlives the emptied list, so this second click on
    // the same column sorts descending: C, A, B, D.
    core.hcTopServsSectionClick(ColIP);
    core.flushDeferred();
    EXPECT_EQ(ips(core.list().FilteredServs), (Order{C, A, B, D}));
    EXPECT_EQ(r.window.listChanges, redraws + 1);
}

// Rows are 20 pixels high and the row is ScrollTop + y / 20: top 3 with y 125 gives 3 + 6 = 9, and
// y 140 gives 10, past the ten rows, so nothing changes. The limit is the length of the list, and
// all three mouse buttons select alike.
TEST(Selection, MouseRowFollowsTheScrolledView) {
    struct Case {
        int button, scrollTop, y;
        int row; // -1: nothing changes
    };
    const Case cases[] = {{1, 0, 0, 0},    {2, 0, 19, 0},  {3, 0, 20, 1},   {1, 0, 139, 6},
                          {1, 3, 0, 3},    {2, 3, 125, 9}, {1, 3, 140, -1}, {1, 0, 199, 9},
                          {1, 0, 200, -1}, {1, 9, 0, 9},   {1, 9, 20, -1},  {1, 0, 5000, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.scrollTop << " y " << c.y);
        Rig r;
        Scanner& core = r.core();
        std::vector<TServ> list;
        for (int i = 0; i < 10; ++i)
            list.push_back(serv("10.0.1." + std::to_string(i), "h", "m", "DM", "1/8", -1));
        load(core, list);
        core.DrawServs();
        core.view().ScrollTop = c.scrollTop;
        // Set after DrawServs(), which can itself alter the selection. "kept" is no row's address,
        // so a click that wrongly writes either of the two fields shows up.
        core.list().SelectedServ = 4;
        core.list().SelectedIP = "kept";
        core.imServsMouseDown(c.button, 100, c.y);
        EXPECT_EQ(core.list().SelectedServ, c.row == -1 ? 4 : c.row);
        EXPECT_EQ(core.list().SelectedIP, c.row == -1 ? "kept" : "10.0.1." + std::to_string(c.row));
    }
}

TEST(Selection, RowsAreFoundByAddressTakingTheLastMatch) {
    Rig r;
    Scanner& core = r.core();
    EXPECT_EQ(core.list().ip2serv("10.0.0.1"), -1);
    load(core,
         {serv("10.0.0.1", "x", "m", "DM", "1/8", -1), serv("10.0.0.2", "y", "m", "CTF", "1/8", -1),
          serv("10.0.0.1", "z", "m", "DM", "1/8", -1),
          serv("10.0.0.3", "w", "m", "CTF", "1/8", -1)});
    core.FilterServs();
    const struct {
        std::string ip;
        int row;
    } cases[] = {{"10.0.0.1", 2},   {"10.0.0.2", 1},   {"10.0.0.3", 3}, {"10.0.0.4", -1},
                 {"10.0.0.1 ", -1}, {"010.0.0.1", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(core.list().ip2serv(c.ip), c.row) << c.ip;
    // Hidden rows are not in the shown list; the full list still has them.
    core.settings().FilterParams = kFilterDM;
    core.FilterServs();
    EXPECT_EQ(core.list().ip2serv("10.0.0.1"), -1);
    EXPECT_EQ(core.list().ip2serv("10.0.0.3"), 1);
    EXPECT_EQ(core.list().ip2servEx("10.0.0.1"), 2);
}

// A ping of -1 leaves the sixth field out, while 0 is a real value and is written. A caret is
// dropped together with the character after it, so "^^x" becomes "x", and a lone caret at the end
// goes too. An empty name keeps its place, which is why that line starts with the separator. High
// bytes pass through unchanged.
TEST(Copy, LineHasFiveFieldsOrSixWithThePing) {
    const struct {
        std::string host;
        int32_t ping;
        std::string line;
    } cases[] = {
        {"^1Red^7Server", -1, "RedServer | kel | DM | 1/8 | 192.0.2.1"},
        {"Plain", 0, "Plain | kel | DM | 1/8 | 192.0.2.1 | 0"},
        {"^^x", 999, "x | kel | DM | 1/8 | 192.0.2.1 | 999"},
        {"end^", 42, "end | kel | DM | 1/8 | 192.0.2.1 | 42"},
        {"", -1, " | kel | DM | 1/8 | 192.0.2.1"},
        {"\xC8\xE3\xF0\xE0", 7, "\xC8\xE3\xF0\xE0 | kel | DM | 1/8 | 192.0.2.1 | 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        Rig r;
        load(r.core(), {serv("10.9.9.9", "other", "m", "CTF", "0/4", 5),
                        serv("192.0.2.1", c.host, "kel", "DM", "1/8", c.ping)});
        r.core().DrawServs();
        // y 25 falls in row 1, the second record; the first one is there so that copying the wrong
        // row would be noticed.
        r.core().imServsMouseDown(1, 10, 25);
        ASSERT_EQ(r.core().list().SelectedServ, 1);
        r.core().CopyServToClb();
        EXPECT_EQ(r.desktop.clipboard, c.line);
        // Without this the text left by the direct call would satisfy the check on Ctrl+C as well.
        r.desktop.clipboard.clear();
        r.core().FormKeyDown('C', true);
        EXPECT_EQ(r.desktop.clipboard, c.line);
    }
}

TEST(Copy, NothingWithoutAValidSelection) {
    const struct {
        const char* name;
        int32_t selected;
        bool ctrl;
    } cases[] = {{"no selection", -1, true},
                 {"past the last row", 2, true},
                 {"far past", 1000, true},
                 {"C without Ctrl", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        load(r.core(), {serv("10.0.0.1", "a", "m", "DM", "1/8", -1),
                        serv("10.0.0.2", "b", "m", "DM", "1/8", -1)});
        r.core().FilterServs();
        r.core().list().SelectedServ = c.selected;
        // A marker text rather than an empty clipboard, so that wrongly clearing it is caught as
        // well as wrongly writing to it.
        r.desktop.clipboard = "before";
        r.core().FormKeyDown('C', c.ctrl);
        // The case without Ctrl has a valid row selected, so a direct call would rightly copy it;
        // only the key press is checked there.
        if (c.ctrl) r.core().CopyServToClb();
        EXPECT_EQ(r.desktop.clipboard, "before");
    }
}

// The return value of PopupMenu1Popup() tells whether the items are enabled. With a single row, y
// 45 maps to row 2 and selects nothing, while y 5 maps to row 0.
TEST(ContextMenu, ItemsAreEnabledExactlyWhenARowIsSelected) {
    Rig r;
    Scanner& core = r.core();
    EXPECT_FALSE(core.PopupMenu1Popup());
    load(core, {serv("10.0.0.1", "a", "m", "DM", "1/8", -1)});
    core.DrawServs();
    core.imServsMouseDown(2, 10, 45); // below the only row
    EXPECT_FALSE(core.PopupMenu1Popup());
    core.imServsMouseDown(2, 10, 5);
    EXPECT_TRUE(core.PopupMenu1Popup());
    // An empty list drops the selection.
    core.list().clearRecords();
    core.DrawServs();
    EXPECT_EQ(core.list().SelectedServ, -1);
    EXPECT_FALSE(core.PopupMenu1Popup());
}

} // namespace
