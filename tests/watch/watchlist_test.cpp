// Watched servers: the free-slot rule as a table over successive complete
// lists, and the hub around it on fakes (the menu item, the notice of a
// freed slot, the status-bar hint, the user store).
#include "tests/support/fakes.h"
#include "watch/watchlist.h"

#include <gtest/gtest.h>

using namespace bexil;
using bexil::test::Rig;

namespace {

// Pins down when a watched server is announced, first on plain values and then through the core.
// The plain tests give hasFreeSlot load texts and give Watchlist successive complete lists,
// because the rule compares a list with the one before it. The hub tests feed master server bytes
// into a Rig and read the balloons, sounds, panels and user values its fakes hold. A notice is due
// there only at the end-of-list record, which the fixture's list() appends. The last test copies
// the user values into a second Rig to act out a restart.
TEST(FreeSlot, FewerPlayersThanTheMaximum) {
    struct Case {
        const char* load;
        bool free;
    };
    const Case cases[] = {
        {"3/8", true},  {"0/1", true},   {"7/8", true},  {"8/8", false},
        {"9/8", false}, {"0/0", false},  {"2/2", false}, {"", false},
        {"3/", false},  {"3/8x", false}, {"?/8", false}, // a missing count reads as '?', which is
                                                         // no number below 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        EXPECT_EQ(hasFreeSlot(c.load), c.free);
    }
}

// The result of toggle is the new state: true when the address is now watched, false when it was
// removed. A refused address gives false too, so the loop over bad ones also asks watched().
TEST(WatchAddresses, ToggleKeepsEachOnceAndRefusesWhatCannotBeStored) {
    Watchlist w;
    EXPECT_TRUE(w.toggle("127.0.0.2"));
    EXPECT_TRUE(w.toggle("127.0.0.3:10003"));
    EXPECT_TRUE(w.watched("127.0.0.2"));
    EXPECT_FALSE(w.watched("127.0.0.20"));
    EXPECT_FALSE(w.toggle("127.0.0.2"));
    EXPECT_FALSE(w.watched("127.0.0.2"));
    EXPECT_EQ(w.addresses(), std::vector<std::string>{"127.0.0.3:10003"});
    // Blanks and control characters are refused, as is the empty text; the stored form is one text
    // with a blank between addresses, so a blank inside one would split it on reading.
    for (const char* bad : {"", "a b", "tab\there", "cr\r", "del\x7F"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Watchlist::watchable(bad));
        EXPECT_FALSE(w.toggle(bad));
        EXPECT_FALSE(w.watched(bad));
    }
    EXPECT_TRUE(Watchlist::watchable("\xCA\xE5\xF8.zelk")); // Windows-1251 letters are bytes
    // Setting the whole list applies the same rules: the empty entry, the repeat and the one with
    // a blank drop out, and the first occurrences keep their order.
    w.setAddresses({"127.0.0.4", "", "127.0.0.4", "x y", "127.0.0.5"});
    EXPECT_EQ(w.addresses(), (std::vector<std::string>{"127.0.0.4", "127.0.0.5"}));
}

// One server of a list: address and load.
struct Row {
    const char* ip;
    const char* load;
};
using List = std::vector<Row>;

// The host name is derived from the address, so a test can tell that a returned record belongs to
// the server it names.
std::vector<TServ> servs(const List& list) {
    std::vector<TServ> out;
    for (const auto& r : list) {
        TServ s;
        s.IP = r.ip;
        s.HostName = std::string("host of ") + r.ip;
        s.Load = r.load;
        out.push_back(s);
    }
    return out;
}

// Every case starts with a fresh Watchlist, so its first list has nothing to be compared with and
// is expected to tell nothing. From then on, full or absent followed by free is told once. With a
// server listed twice, 5/8 then 8/8 counts as full and stays silent, while 8/8 then 6/8 in the
// next list is told as 6/8.
TEST(FreeSlotRule, TellsEachChangeToAFreeSlotOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> watched;
        std::vector<List> lists; // complete lists, one after the other
        // At each list's end, the addresses told with their loads.
        std::vector<std::vector<std::string>> told;
    };
    const char* a = "127.0.0.2";
    const char* b = "127.0.0.3";
    const Case cases[] = {
        {"full then free", {a}, {{{a, "8/8"}}, {{a, "5/8"}}}, {{}, {"127.0.0.2 5/8"}}},
        {"absent then free",
         {a},
         {{{b, "3/8"}}, {{a, "5/8"}, {b, "3/8"}}},
         {{}, {"127.0.0.2 5/8"}}},
        {"free then free", {a}, {{{a, "3/8"}}, {{a, "4/8"}}}, {{}, {}}},
        {"free at the first list", {a}, {{{a, "5/8"}}}, {{}}},
        {"end of list twice",
         {a},
         {{{a, "8/8"}}, {{a, "5/8"}}, {{a, "5/8"}}},
         {{}, {"127.0.0.2 5/8"}, {}}},
        {"not watched", {b}, {{{a, "8/8"}}, {{a, "5/8"}}}, {{}, {}}},
        {"full then full", {a}, {{{a, "8/8"}}, {{a, "8/8"}}}, {{}, {}}},
        {"free then full then free",
         {a},
         {{{a, "5/8"}}, {{a, "8/8"}}, {{a, "7/8"}}},
         {{}, {}, {"127.0.0.2 7/8"}}},
        {"full then gone then free",
         {a},
         {{{a, "8/8"}}, {}, {{a, "2/8"}}},
         {{}, {}, {"127.0.0.2 2/8"}}},
        {"free then gone then free",
         {a},
         {{{a, "3/8"}}, {{b, "1/8"}}, {{a, "3/8"}}},
         {{}, {}, {"127.0.0.2 3/8"}}},
        {"more than full then free", {a}, {{{a, "9/8"}}, {{a, "5/8"}}}, {{}, {"127.0.0.2 5/8"}}},
        {"no room at all", {a}, {{{a, "0/0"}}, {{a, "0/0"}}}, {{}, {}}},
        {"two freed at once, in watched order",
         {b, a},
         {{{a, "8/8"}, {b, "4/4"}}, {{a, "7/8"}, {b, "3/4"}}},
         {{}, {"127.0.0.3 3/4", "127.0.0.2 7/8"}}},
        {"listed twice, the last record counts",
         {a},
         {{{a, "8/8"}}, {{a, "5/8"}, {a, "8/8"}}, {{a, "8/8"}, {a, "6/8"}}},
         {{}, {}, {"127.0.0.2 6/8"}}},
        {"an empty first list counts as the first",
         {a},
         {{}, {{a, "5/8"}}},
         {{}, {"127.0.0.2 5/8"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must stop the test here: told is indexed by the list's number below and would be read
        // past its end if a row were short.
        ASSERT_EQ(c.lists.size(), c.told.size());
        Watchlist w;
        w.setAddresses(c.watched);
        for (size_t i = 0; i < c.lists.size(); ++i) {
            SCOPED_TRACE("list " + std::to_string(i + 1));
            std::vector<std::string> got;
            for (const TServ& s : w.listComplete(servs(c.lists[i]))) {
                got.push_back(s.IP + " " + s.Load);
                EXPECT_EQ(s.HostName, "host of " + s.IP);
            }
            EXPECT_EQ(got, c.told[i]);
        }
    }
}

// The list before a server was watched counts: a full one watched since is
// told when it frees, a free one is not; one not in that list counts as absent.
TEST(FreeSlotRule, AServerWatchedBetweenTwoListsIsComparedWithTheEarlierOne) {
    Watchlist w;
    // Nothing is watched yet, so nothing is told, but this uses up the silent first list and lets
    // the next one tell.
    EXPECT_TRUE(w.listComplete(servs({{"127.0.0.2", "8/8"}, {"127.0.0.3", "2/8"}})).empty());
    const std::string full = "8/8", free = "2/8";
    w.toggle("127.0.0.2", &full);
    w.toggle("127.0.0.3", &free);
    w.toggle("127.0.0.4");
    const auto told =
        w.listComplete(servs({{"127.0.0.2", "6/8"}, {"127.0.0.3", "2/8"}, {"127.0.0.4", "1/8"}}));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].IP, "127.0.0.2");
    EXPECT_EQ(told[1].IP, "127.0.0.4");
}

// ---- the hub

class WatchInTheCore : public ::testing::Test {
  protected:
    void SetUp() override { rig.connectedWithVersion(); }
    // One answer of the master server: records and the end of the list.
    void list(const std::vector<std::string>& records) {
        std::string bytes;
        for (const auto& r : records)
            bytes += r;
        // The length is given because the record ends in a zero byte, which a plain C string would
        // lose.
        rig.feed(bytes + std::string("E\n\0", 3));
    }
    void refresh(const std::vector<std::string>& records) {
        rig.passCooldown();
        core.CheckServers();
        list(records);
    }
    static std::string kesh(char players) {
        // The player count is a digit character, '5' for five. The colour codes in the name are
        // there to show that the notice text comes out without them.
        return Rig::record("127.0.0.2", "^1Kesh^7 Hollow", "kel", '0', players, '8');
    }
    static std::string vorn(char players) {
        return Rig::record("127.0.0.3", "Vorn Keep", "vorn", '3', players, '8');
    }
    void select(const std::string& ip) {
        // Drawing is expected to bring SelectedServ in line with SelectedIP, and the check
        // confirms it. A failed ASSERT leaves only this helper; the calling test goes on.
        core.list().SelectedIP = ip;
        core.DrawServs();
        ASSERT_EQ(core.list().FilteredServs[size_t(core.list().SelectedServ)].IP, ip);
    }

    Rig rig;
    // Bound to the rig above, so it has to be declared after it: members are initialised in
    // declaration order.
    Scanner& core = rig.core();
};

TEST_F(WatchInTheCore, AWatchedFullServerThatFreesGivesOneSoundAndOneBalloon) {
    list({kesh('8'), vorn('8')});
    core.watch().toggle("127.0.0.2");
    EXPECT_TRUE(rig.desktop.balloons.empty());

    // While the refresh arrives nothing is told, not even for the absent.
    rig.passCooldown();
    core.CheckServers();
    // Vorn Keep goes from 8/8 to 2/8 in the same list but is not watched, so the single balloon
    // below also shows that unwatched servers stay silent.
    rig.feed(vorn('2'));
    rig.feed(kesh('5'));
    EXPECT_TRUE(rig.desktop.balloons.empty());
    rig.feed(std::string("E\n\0", 3));
    ASSERT_EQ(rig.desktop.balloons.size(), 1u);
    EXPECT_EQ(rig.desktop.balloons[0].title, "Watched server");
    EXPECT_EQ(rig.desktop.balloons[0].text, "Free slot: Kesh Hollow (5/8)");
    EXPECT_EQ(rig.desktop.balloons[0].seconds, 10);
    EXPECT_EQ(rig.desktop.sounds, std::vector<std::string>{"Sound01"});

    // Redraws, clicks and a second end of the list tell nothing more.
    core.DrawServs();
    core.imServsMouseDown(1, 5, 25);
    // The server was already free at 5/8 when the previous list ended, so comparing again finds no
    // change; the 6/8 of the refresh after it is free to free as well.
    rig.feed(std::string("E\n\0", 3));
    refresh({kesh('6'), vorn('2')});
    EXPECT_EQ(rig.desktop.balloons.size(), 1u);
    EXPECT_EQ(rig.desktop.sounds.size(), 1u);
    // Full again, then free again: a new change, a new notice.
    refresh({kesh('8'), vorn('2')});
    refresh({kesh('7'), vorn('2')});
    ASSERT_EQ(rig.desktop.balloons.size(), 2u);
    EXPECT_EQ(rig.desktop.balloons[1].text, "Free slot: Kesh Hollow (7/8)");
    EXPECT_EQ(rig.desktop.sounds.size(), 2u);
}

TEST_F(WatchInTheCore, FreeAtTheFirstListAfterStartUpIsNotTold) {
    core.watch().toggle("127.0.0.2");
    list({kesh('3')});
    // From 3/8 to 4/8 is free to free, so the second list has no change to tell either.
    refresh({kesh('4')});
    EXPECT_TRUE(rig.desktop.balloons.empty());
    EXPECT_TRUE(rig.desktop.sounds.empty());
}

// "Show message" is about new servers in an empty list; a watch is asked for.
TEST_F(WatchInTheCore, TheNoticeDoesNotWaitForShowMessage) {
    core.settings().ShowMessageOn = 0;
    core.watch().toggle("127.0.0.3");
    list({kesh('1'), vorn('8')});
    // Only Vorn Keep changes from full to free here.
    refresh({kesh('1'), vorn('4')});
    ASSERT_EQ(rig.desktop.balloons.size(), 1u);
    EXPECT_EQ(rig.desktop.balloons[0].text, "Free slot: Vorn Keep (4/8)");
}

TEST_F(WatchInTheCore, TheMenuItemTogglesTheSelectedServerAndIsTickedForIt) {
    list({kesh('8'), vorn('8')});
    // With a rate of 0, ticking would also put the Autorefresh hint in the status bar, which has a
    // test of its own.
    core.settings().RefreshRate = 30;
    EXPECT_FALSE(core.pbWatchChecked());
    select("127.0.0.3");
    EXPECT_FALSE(core.pbWatchChecked());
    core.pbWatchClick();
    EXPECT_TRUE(core.pbWatchChecked());
    EXPECT_EQ(core.watch().addresses(), std::vector<std::string>{"127.0.0.3"});
    // The tick belongs to the selected server, so it goes away on this one and is back when the
    // other is selected again.
    select("127.0.0.2");
    EXPECT_FALSE(core.pbWatchChecked());
    select("127.0.0.3");
    core.pbWatchClick();
    EXPECT_FALSE(core.pbWatchChecked());
    EXPECT_TRUE(core.watch().addresses().empty());
    // Nothing selected: nothing to watch.
    core.list().SelectedServ = -1;
    // With an index of -1 the click must leave the list as it is, and the tick must read as off.
    core.pbWatchClick();
    EXPECT_FALSE(core.pbWatchChecked());
    EXPECT_TRUE(core.watch().addresses().empty());
}

TEST_F(WatchInTheCore, TickedWithoutAutorefreshTheStatusBarSaysSoForFiveSeconds) {
    list({kesh('8')});
    select("127.0.0.2");
    rig.window.setIPMemoVisible(true);
    struct Case {
        const char* name;
        uint16_t rate;
        bool watchedBefore;
        bool told;
    };
    const Case cases[] = {
        {"ticked, refresh off", 0, false, true},
        {"ticked, refresh on", 30, false, false},
        {"cleared, refresh off", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Decides which way the click goes: an address already in the list is cleared by it, an
        // absent one is ticked.
        core.watch().setAddresses(c.watchedBefore ? std::vector<std::string>{"127.0.0.2"}
                                                  : std::vector<std::string>{});
        core.settings().RefreshRate = c.rate;
        // Put back for each case, or the text and hidden memo of an earlier one could pass for
        // this one's result.
        rig.window.panels[0] = "IP address:";
        rig.window.setIPMemoVisible(true);
        // Read before the click, since the five seconds count from it: at 4999 ms the hint must
        // still stand, at 5000 ms the next timer tick restores the panel and the memo.
        const uint32_t at = rig.clock.now();
        core.pbWatchClick();
        if (!c.told) {
            EXPECT_EQ(rig.window.panels[0], "IP address:");
            EXPECT_TRUE(rig.window.memoVisible);
            continue;
        }
        EXPECT_EQ(rig.window.panels[0], "Watching: turn on Autorefresh to be told");
        EXPECT_FALSE(rig.window.memoVisible);
        rig.clock.set(at + 4999);
        core.Timer1Timer();
        EXPECT_EQ(rig.window.panels[0], "Watching: turn on Autorefresh to be told");
        rig.clock.set(at + 5000);
        core.Timer1Timer();
        EXPECT_EQ(rig.window.panels[0], "IP address:");
        EXPECT_TRUE(rig.window.memoVisible);
    }
}

// The stores are written at shutdown and read at the next start; a
// reconnect, which reads the stores again, keeps what was ticked since.
TEST(WatchAcrossRuns, TheWatchedListSurvivesARestartAndAReconnect) {
    Rig first;
    first.core().FormCreate();
    EXPECT_TRUE(first.core().watch().addresses().empty()); // no store yet
    first.core().watch().toggle("127.0.0.2");
    first.core().watch().toggle("127.0.0.9:27960");
    // Closing is what writes the watched list to the user values, so it has to come before they
    // are looked at or copied.
    ASSERT_TRUE(first.core().FormCloseQuery());
    ASSERT_TRUE(first.user.values.count("Watched servers"));
    EXPECT_EQ(first.user.values["Watched servers"],
              StoredValue::ofText("127.0.0.2 127.0.0.9:27960"));

    Rig second;
    // Copied before FormCreate, because start-up is when the stored list is read.
    second.user = first.user;
    second.core().FormCreate();
    EXPECT_EQ(second.core().watch().addresses(),
              (std::vector<std::string>{"127.0.0.2", "127.0.0.9:27960"}));
    second.core().watch().toggle("127.0.0.2");
    second.core().watch().toggle("127.0.0.4");
    second.closeByMaster();
    second.core().Timer2Timer(); // the reconnect runs the start-up again
    // Proves that start-up really ran a second time; without that, the unchanged list below would
    // show nothing.
    EXPECT_EQ(second.core().startups, 2);
    EXPECT_EQ(second.core().watch().addresses(),
              (std::vector<std::string>{"127.0.0.9:27960", "127.0.0.4"}));
    ASSERT_TRUE(second.core().FormCloseQuery());
    EXPECT_EQ(second.user.values["Watched servers"],
              StoredValue::ofText("127.0.0.9:27960 127.0.0.4"));
}

} // namespace
