// Which rows a search and the quick filters leave, and in what order.
#include "finder/finder.h"

#include <gtest/gtest.h>

#include <map>

using namespace bexil;

namespace {

// The defaults make a row the quick filters leave alone: 3/8 is neither full nor empty, and ping
// -1 means no answer yet.
TServ serv(const std::string& ip, const std::string& host, const std::string& map,
           const std::string& load = "3/8", int32_t ping = -1) {
    TServ s;
    s.IP = ip;
    s.HostName = host;
    s.Map = map;
    s.GameType = "DM";
    s.Load = load;
    s.Ping = ping;
    return s;
}

// Adding a record does not show it by itself; FilterServs rebuilds the rows that Finder::apply
// then narrows. Filter 0 keeps the DM rows made by serv().
ServerList listOf(const std::vector<TServ>& servs) {
    ServerList list;
    for (const TServ& s : servs)
        list.add(s);
    list.FilterServs(0);
    return list;
}

// Reads the rows through the shown indexes, so a comparison checks the order as well as which rows
// are left.
std::vector<std::string> shownIps(const ServerList& list) {
    std::vector<std::string> ips;
    for (int r = 0; r < list.shownCount(); ++r)
        ips.push_back(list.shownServ(r).IP);
    return ips;
}

TEST(Search, MatchesHostWithoutCodesOrMapCaseBlind) {
    // Windows-1251: \xC7\xE0\xEB "Зал", \xE7\xE0\xEB "зал", \xA8\xEB\xEA\xE0 "Ёлка",
    // \xB8\xEB\xEA\xE0 "ёлка", \xE5\xEB\xEA\xE0 "елка".
    const TServ row = serv("10.0.0.1", "^1Cr^7ypt \xC7\xE0\xEB ^3\xA8\xEB\xEA\xE0", "Vashra_Deep");
    // The field fits is handed to setSearch as its second argument, and matches is the expected
    // outcome. The row's host name without its codes and in small letters reads "crypt зал ёлка".
    // The search "\xE0 vashra" would be found if host and map were joined by a blank, so that case
    // proves each is searched by itself.
    const struct {
        const char* name;
        std::string search;
        bool fits;
        bool matches;
    } cases[] = {
        {"empty search keeps the row", "", true, true},
        {"Latin in another case", "CRYPT", true, true},
        {"code inside a word is not part of it", "crypt", true, true},
        {"the caret and code are not text", "^7", true, false},
        {"Cyrillic small for capital", "\xE7\xE0\xEB", true, true},
        {"small yo finds capital Yo", "\xB8\xEB\xEA", true, true},
        {"ye is not yo", "\xE5\xEB\xEA", true, false},
        {"map in another case", "vashra_d", true, true},
        {"across host and map does not count", "\xE0 vashra", true, false},
        {"absent text", "kesh", true, false},
        {"letters the code page lacks match nothing", "?", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder f;
        f.setSearch(c.search, c.fits);
        // The same answer is asked twice, from matches() on a bare row and from apply() on a list,
        // so the two paths can't drift apart.
        EXPECT_EQ(f.matches(row), c.matches);
        ServerList list = listOf({row});
        f.apply(list, 0);
        EXPECT_EQ(list.shownCount(), c.matches ? 1 : 0);
    }
}

TEST(QuickFilters, LoadsTheyHide) {
    // A load that is not two plain numbers counts as full but not as empty, even where numbers can
    // be read from it: "x/8" gives 0 players yet stays under hide empty, and "3/8 " with its
    // trailing blank goes under hide full. "0/0" is hidden by either filter, and 9/8 is full like
    // 8/8.
    const struct {
        std::string load;
        bool full;
        bool empty;
        int players, maximum;
    } cases[] = {
        {"0/8", false, true, 0, 8}, {"3/8", false, false, 3, 8}, {"8/8", true, false, 8, 8},
        {"9/8", true, false, 9, 8}, {"x/8", true, false, 0, 8},  {"", true, false, 0, 0},
        {"3/", true, false, 3, 0},  {"0/0", true, true, 0, 0},   {"3/8 ", true, false, 3, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("load '" + c.load + "'");
        EXPECT_EQ(loadPlayers(c.load), c.players);
        EXPECT_EQ(loadMaxPlayers(c.load), c.maximum);
        // One filter is on at a time, so a row hidden by one can't mask a wrong answer from the
        // other.
        for (const bool hideFull : {false, true}) {
            Finder f;
            f.filters.hideFull = hideFull;
            f.filters.hideEmpty = !hideFull;
            ServerList list = listOf({serv("10.0.0.1", "Kesh", "kel", c.load)});
            f.apply(list, 0);
            const bool hidden = hideFull ? c.full : c.empty;
            EXPECT_EQ(list.shownCount(), hidden ? 0 : 1) << (hideFull ? "hide full" : "hide empty");
        }
    }
}

TEST(QuickFilters, PingLimitKeepsTheUnansweredForASecondAfterTheProbeLeft) {
    ServerList list = listOf(
        {serv("10.0.0.1", "Near", "kel", "3/8", 40), serv("10.0.0.2", "AtLimit", "kel", "3/8", 80),
         serv("10.0.0.3", "Far", "kel", "3/8", 81), serv("10.0.0.4", "Waiting", "kel", "3/8", -1),
         serv("10.0.0.5", "Sent", "kel", "3/8", -1), serv("10.0.0.6", "Zero", "kel", "3/8", 0)});
    const std::map<std::string, uint32_t> sent{{"10.0.0.5", 5000}};
    const ProbeSentAt sentAt = [&](const std::string& ip) -> std::optional<uint32_t> {
        const auto it = sent.find(ip);
        if (it == sent.end()) return std::nullopt;
        return it->second;
    };
    Finder f;
    f.filters.pingLimitOn = true;
    f.filters.pingLimit = 80;
    f.apply(list, 5999, sentAt);
    EXPECT_EQ(shownIps(list), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.4",
                                                        "10.0.0.5", "10.0.0.6"}));
    // The next change is the moment the grace ends, 5000 + 1000, when the list must be applied
    // again though no new data came.
    EXPECT_EQ(f.nextChange(), std::optional<uint32_t>(6000));
    f.apply(list, 6000, sentAt);
    EXPECT_EQ(shownIps(list),
              (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.6"}));
    // With the grace over no row is due to change by time alone, so there is nothing to wait for.
    EXPECT_FALSE(f.nextChange());
    // Across the tick counter's wrap the grace still counts from the send.
    const std::map<std::string, uint32_t> late{{"10.0.0.5", 0xFFFFFF00u}};
    const ProbeSentAt lateAt = [&](const std::string& ip) -> std::optional<uint32_t> {
        const auto it = late.find(ip);
        if (it == late.end()) return std::nullopt;
        return it->second;
    };
    // The unsigned difference 0x100 - 0xFFFFFF00 is 0x200, or 512 ms, so the row is within its
    // second. At 0x2E8 it is 0x3E8, exactly 1000 ms, and the row goes.
    f.apply(list, 0x100, lateAt);
    EXPECT_EQ(list.shownCount(), 5);
    f.apply(list, 0x2E8, lateAt);
    EXPECT_EQ(list.shownCount(), 4);
    // A limit outside 1..9999 hides nothing.
    f.filters.pingLimit = 0;
    f.apply(list, 6000, sentAt);
    EXPECT_EQ(list.shownCount(), 6);
}

TEST(Favourites, OnlyAndFirstKeepTheListsOrderWithinEachPart) {
    const std::vector<TServ> rows{serv("10.0.0.1", "A", "m", "0/8"), serv("10.0.0.2", "B", "m"),
                                  serv("10.0.0.3", "C", "m", "0/8"), serv("10.0.0.4", "D", "m"),
                                  serv("10.0.0.5", "E", "m")};
    const struct {
        const char* name;
        bool only, first, hideEmpty;
        std::vector<std::string> shown;
    } cases[] = {
        {"first", false, true, false, {"10.0.0.3", "10.0.0.4", "10.0.0.1", "10.0.0.2", "10.0.0.5"}},
        {"only", true, false, false, {"10.0.0.3", "10.0.0.4"}},
        {"only and first", true, true, false, {"10.0.0.3", "10.0.0.4"}},
        {"first with hide empty", false, true, true, {"10.0.0.4", "10.0.0.2", "10.0.0.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder f;
        // Added in another order than the list's: the list's order counts.
        f.favourites.setAddresses({"10.0.0.4", "10.0.0.3", "10.0.0.9"});
        f.filters.favouritesOnly = c.only;
        f.filters.hideEmpty = c.hideEmpty;
        f.favouritesFirst = c.first;
        ServerList list = listOf(rows);
        f.apply(list, 0);
        EXPECT_EQ(shownIps(list), c.shown);
    }
}

TEST(Favourites, StoredValueKeepsOnlyAddressesItCanStore) {
    Favourites f;
    // The empty entry, the repeated address and the two with a control byte (tab, 0x7F) are
    // dropped; the rest keep their order, and an address with a port is kept whole.
    f.setAddresses({"10.0.0.1", "", "10.0.0.1", "bad\tone", "10.0.0.2:27960", "x\x7F", "10.0.0.3"});
    EXPECT_EQ(f.addresses(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2:27960", "10.0.0.3"}));
    EXPECT_FALSE(f.add("with blank"));
    EXPECT_TRUE(f.add("10.0.0.4"));
    f.remove("10.0.0.1");
    // Removing an address that isn't there leaves the others as they were.
    f.remove("10.0.0.77");
    EXPECT_EQ(f.addresses(), (std::vector<std::string>{"10.0.0.2:27960", "10.0.0.3", "10.0.0.4"}));
    EXPECT_TRUE(f.contains("10.0.0.4"));
    EXPECT_FALSE(f.contains("10.0.0.1"));
}

TEST(ShownRows, NothingActiveShowsEveryRowAndSelectionFollowsTheShownRows) {
    ServerList list = listOf({serv("10.0.0.1", "Kesh", "kel", "0/8"),
                              serv("10.0.0.2", "Vorn", "kel"), serv("10.0.0.3", "Ulma", "kel")});
    Finder f;
    f.favouritesFirst = true; // no favourites: nothing to move
    f.apply(list, 0);
    EXPECT_TRUE(list.showingAll());
    EXPECT_EQ(list.shownCount(), 3);
    f.filters.hideEmpty = true;
    f.apply(list, 0);
    EXPECT_FALSE(list.showingAll());
    ASSERT_TRUE(list.selectRow(1));
    EXPECT_EQ(list.SelectedIP, "10.0.0.3");
    EXPECT_EQ(list.copyLine(), "Ulma | kel | DM | 3/8 | 10.0.0.3");
    EXPECT_FALSE(list.selectRow(2));
    EXPECT_EQ(list.ip2shown("10.0.0.2"), 0);
    EXPECT_EQ(list.ip2shown("10.0.0.1"), -1);
    // Hidden means in the list but filtered out, so an address the list doesn't know is not
    // hidden.
    EXPECT_TRUE(list.hiddenFromView("10.0.0.1"));
    EXPECT_FALSE(list.hiddenFromView("10.0.0.99"));
    // A record arriving afterwards waits for the next apply, and a rebuild
    // of FilteredServs shows nothing stale meanwhile.
    list.add(serv("10.0.0.4", "Ost", "kel"));
    list.FilterServs(kFilterCTF);
    EXPECT_EQ(list.shownCount(), 0);
    f.apply(list, 0);
    EXPECT_EQ(shownIps(list), (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.4"}));
    f.filters.hideEmpty = false;
    f.apply(list, 0);
    EXPECT_TRUE(list.showingAll());
}

TEST(Search, FollowsRowsAddedAfterTheFirstKeystroke) {
    ServerList list = listOf({serv("10.0.0.1", "Kesh Hollow", "kel")});
    Finder f;
    // The search is set once, and the same Finder is applied to a list that grows and is then
    // reordered, so folds made for the first row must not be taken as complete.
    f.setSearch("hollow");
    f.apply(list, 0);
    EXPECT_EQ(list.shownCount(), 1);
    list.add(serv("10.0.0.2", "^2Hollow ^7Keep", "kel"));
    list.add(serv("10.0.0.3", "Vorn", "kel"));
    list.FilterServs(0);
    f.apply(list, 0);
    EXPECT_EQ(shownIps(list), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    // A sort rebuilds the rows in another order: the folds follow.
    list.sortColumn(ColIP, true);
    list.FilterServs(0);
    f.apply(list, 0);
    EXPECT_EQ(shownIps(list), (std::vector<std::string>{"10.0.0.2", "10.0.0.1"}));
}

} // namespace
