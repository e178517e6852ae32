// Finding a game in the window's hub: the search and the quick filters
// choose the rows, and the selection, the keys, joining, the notice and the
// strip follow the rows shown.
#include "serverlist/markup.h"
#include "tests/support/fakes.h"
#include "tests/support/loopback.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

using namespace bexil;
using bexil::test::makeGame;
using bexil::test::Rig;
using bexil::test::TempDir;

namespace {

// Reads through the shown rows, so the result reflects filters, search and sort order. The names
// come back raw, with their colour codes such as ^1 still in them.
std::vector<std::string> shownHosts(const Scanner& core) {
    std::vector<std::string> hosts;
    for (int r = 0; r < core.list().shownCount(); ++r)
        hosts.push_back(core.list().shownServ(r).HostName);
    return hosts;
}

// Each test starts with a complete list of four servers and the cool-down not yet passed, so a
// test that wants a refresh must call passCooldown first.
class Finding : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.connectedWithVersion();
        feedList();
    }
    // The rows are chosen for the filters: one empty server (0/8), one full (8/8) and two between.
    // Their players add up to 3 + 0 + 8 + 5 = 16, the figure the title test expects. Tests also
    // call this again to play the answer to a refresh.
    void feedList() {
        rig.feed(Rig::record("10.0.0.1", "^1Kesh ^7Hollow", "vashra", '0', '3', '8') +
                 Rig::record("10.0.0.2", "Vorn Keep", "kel", '0', '0', '8') +
                 Rig::record("10.0.0.3", "Ulma Reach", "hollow_deep", '2', '8', '8') +
                 Rig::record("10.0.0.4", "Ost Gate", "kel", '0', '5', '8'));
        rig.endOfList();
        core.flushDeferred();
    }
    // The address must belong to a shown row. A failed ASSERT in here returns from this helper
    // only, and the calling test goes on.
    void select(const std::string& ip) {
        ASSERT_TRUE(core.list().selectRow(core.list().ip2shown(ip)));
        core.DrawServs();
    }
    // Must stay declared before core, because members are initialised in this order and core is a
    // reference obtained from the rig.
    Rig rig;
    Scanner& core = rig.core();
};

// The search ignores case and looks at the map as well as the host name: "HOLLOW" finds "^1Kesh
// ^7Hollow" by its name and "Ulma Reach" by its map, hollow_deep.
TEST_F(Finding, SearchShowsMatchesAndTheStripCountsThem) {
    EXPECT_FALSE(rig.window.strip.visible);
    core.searchChanged("HOLLOW");
    EXPECT_EQ(shownHosts(core), (std::vector<std::string>{"^1Kesh ^7Hollow", "Ulma Reach"}));
    EXPECT_EQ(rig.window.strip, (MainWindowPort::FindStrip{true, true, "2 of 4 shown"}));
    // The title and the list's count stay those of the whole list.
    EXPECT_EQ(core.Caption, "Tirvane - 4 servers / 16 players.");
    // Clearing the text closes the search altogether, and with no quick filter on either, the
    // strip goes away too.
    core.searchChanged("");
    EXPECT_FALSE(core.searchOpen());
    EXPECT_EQ(core.list().shownCount(), 4);
    EXPECT_FALSE(rig.window.strip.visible);

    // A quick filter alone shows the count without the field.
    core.setQuickFilter(Scanner::QuickFilter::HideEmpty, true);
    EXPECT_EQ(rig.window.strip, (MainWindowPort::FindStrip{true, false, "3 of 4 shown"}));
    EXPECT_TRUE(core.setup.checked(BoxHideEmpty));
    // Quick filters add up: the first hides Vorn Keep at 0/8, this one also Ulma Reach at 8/8.
    core.setQuickFilter(Scanner::QuickFilter::HideFull, true);
    EXPECT_EQ(shownHosts(core), (std::vector<std::string>{"^1Kesh ^7Hollow", "Ost Gate"}));
}

// The search hides the selected Vorn Keep, so the row index becomes -1, yet its address is
// remembered. Every action that needs a selection has to do nothing meanwhile, rather than act on
// the hidden server or on another row.
TEST_F(Finding, AHiddenSelectionIsNoSelectionSoNothingIsJoined) {
    TempDir dir;
    core.settings().GamePath = makeGame(dir.path / "zelk");
    select("10.0.0.2");
    core.searchChanged("hollow");
    EXPECT_EQ(core.list().SelectedServ, -1);
    EXPECT_FALSE(core.PopupMenu1Popup());
    core.imServsDblClick();
    core.pbConnectClick();
    EXPECT_TRUE(rig.processes.starts.empty());
    core.CopyServToClb();
    EXPECT_TRUE(rig.desktop.clipboard.empty());
    // Still hidden when the next list ends: not row 0 in its place.
    rig.passCooldown();
    // The refresh is accepted because the fixture ended its list and the cool-down has passed. It
    // empties the list, so the remembered address has to outlive the rows themselves.
    core.CheckServers();
    ASSERT_TRUE(core.list().Servs.empty());
    feedList();
    ASSERT_TRUE(core.master().ListComplete());
    EXPECT_EQ(core.list().SelectedServ, -1);
    // The search ends: the same server is selected again.
    core.searchEnded();
    EXPECT_EQ(core.list().selectedServ()->IP, "10.0.0.2");
    core.pbConnectClick();
    // Exactly one start also shows that the earlier double click and connect started nothing.
    ASSERT_EQ(rig.processes.starts.size(), 1u);
    EXPECT_NE(::testing::PrintToString(rig.processes.starts[0].args).find("10.0.0.2"),
              std::string::npos);
}

// The row index changes as rows are hidden while the address stays. All four rows contain an "o"
// in name or map, so nothing moves at first. "ost" leaves only Ost Gate, which thereby becomes row
// 0, and Up has nowhere further to go.
TEST_F(Finding, SelectionFollowsItsAddressAsRowsComeAndGo) {
    select("10.0.0.4");
    core.searchChanged("o");
    EXPECT_EQ(core.list().selectedServ()->IP, "10.0.0.4");
    core.searchChanged("ost");
    EXPECT_EQ(core.list().SelectedServ, 0);
    EXPECT_EQ(core.list().copyLine(), "Ost Gate | kel | DM | 5/8 | 10.0.0.4");
    core.moveSelection(Scanner::ListMove::Up);
    EXPECT_EQ(core.list().selectedServ()->IP, "10.0.0.4");
    // Hidden now; End selects the last row shown.
    core.searchChanged("hollow");
    EXPECT_EQ(core.list().SelectedServ, -1);
    // With nothing selected, a move still works on the shown rows: of the two matches, End takes
    // the last, Ulma Reach.
    core.moveSelection(Scanner::ListMove::End);
    EXPECT_EQ(core.list().selectedServ()->IP, "10.0.0.3");
}

// An empty list arms the notice for the next server to appear. Rows emptied by a search or by
// FavouritesOnly, with no favourites stored, must not arm it, or bringing the rows back would
// sound an alert for servers that were there all along.
TEST_F(Finding, NoticeCountsTheListNotWhatASearchLeaves) {
    core.settings().ShowMessageOn = 1;
    const size_t sounds = rig.desktop.sounds.size();
    core.searchChanged("nothing like it");
    EXPECT_EQ(core.list().shownCount(), 0);
    EXPECT_FALSE(core.view().NotifyArmed);
    core.searchEnded();
    core.setQuickFilter(Scanner::QuickFilter::FavouritesOnly, true);
    core.setQuickFilter(Scanner::QuickFilter::FavouritesOnly, false);
    EXPECT_EQ(rig.desktop.sounds.size(), sounds);
}

TEST_F(Finding, FavouritesAreMarkedListedFirstAndStored) {
    select("10.0.0.3");
    EXPECT_FALSE(core.pbFavouriteChecked());
    core.pbFavouriteClick();
    EXPECT_TRUE(core.pbFavouriteChecked());
    core.pbFavouritesFirstClick();
    EXPECT_EQ(shownHosts(core).front(), "Ulma Reach");
    // The favourite moved from the third row to the top, and the selection moved with it.
    EXPECT_EQ(core.list().SelectedServ, 0);
    // The mark: a fill inside the host name's left margin of row 0, in a
    // colour neither the background nor the selection has.
    rig.canvas.reset();
    core.flushDeferred();
    const bool marked = std::any_of(rig.canvas.fills.begin(), rig.canvas.fills.end(), [](auto& f) {
        return f.right <= 5 && f.top >= 0 && f.bottom <= kRowHeight && !(f.colour == kWhite) &&
               !(f.colour == kSelectedBackground);
    });
    EXPECT_TRUE(marked);
    core.setQuickFilter(Scanner::QuickFilter::FavouritesOnly, true);
    EXPECT_EQ(shownHosts(core), (std::vector<std::string>{"Ulma Reach"}));

    ASSERT_TRUE(core.FormCloseQuery());
    EXPECT_EQ(rig.user.values["Favourite servers"].text, "10.0.0.3");
    EXPECT_EQ(rig.user.values["Favourites only"].number, 1);
    EXPECT_EQ(rig.user.values["Favourites first"].number, 1);
    // A second rig plays the next start of the program, fed with the values the first one stored
    // on closing.
    Rig next;
    next.user.exists = true;
    next.user.values = rig.user.values;
    // The stored text is split at spaces and keeps its order. The empty piece between the two
    // spaces and the piece with a control character are dropped, which leaves two addresses.
    next.user.values["Favourite servers"] = StoredValue::ofText("10.0.0.9 10.0.0.3  bad\x01one");
    next.core().readUserSettings();
    next.core().session().loadFinder();
    EXPECT_EQ(next.core().session().finder().favourites.addresses(),
              (std::vector<std::string>{"10.0.0.9", "10.0.0.3"}));
    EXPECT_TRUE(next.core().quickFilterOn(Scanner::QuickFilter::FavouritesOnly));
    EXPECT_TRUE(next.core().favouritesFirst());
}

// With the strip open, five whole rows fit, so PageDown goes from row 0 to row 5. Without it the
// step is six: the four servers of the fixture fill rows 0 to 3, "Thas Mire 0" is row 4, and row 6
// is "Thas Mire 2".
TEST_F(Finding, PageKeysMoveByTheRowsTheStripLeavesWhole) {
    for (int i = 0; i < 12; ++i)
        rig.feed(Rig::record("10.0.1." + std::to_string(i + 1), "Thas Mire " + std::to_string(i),
                             "drev", '0', '1', '8'));
    rig.endOfList();
    core.searchChanged("thas");
    ASSERT_EQ(core.list().shownCount(), 12);
    core.moveSelection(Scanner::ListMove::Home);
    core.moveSelection(Scanner::ListMove::PageDown);
    EXPECT_EQ(core.list().SelectedServ, 5);
    // Row 5 lies under the strip: scrolled so that it shows whole.
    EXPECT_EQ(core.view().ScrollTop, 1);
    core.searchEnded();
    core.moveSelection(Scanner::ListMove::Home);
    core.moveSelection(Scanner::ListMove::PageDown);
    EXPECT_EQ(core.list().shownServ(core.list().SelectedServ).HostName, "Thas Mire 2");
}

// A refused value leaves the previous limit in force. 0, -5 and 10000 keep the default, and after
// 9999 is accepted, the texts "x" and "0" in the setup field leave it at 9999.
TEST_F(Finding, PingLimitFieldRefusesOutsideItsRange) {
    for (const long ms : {0L, -5L, 10000L}) {
        EXPECT_FALSE(core.setPingLimit(ms)) << ms;
    }
    EXPECT_EQ(core.session().finder().filters.pingLimit, QuickFilters::kDefaultPingLimit);
    EXPECT_TRUE(core.setPingLimit(9999));
    core.setSetupText(FieldPingLimit, "x");
    core.setSetupText(FieldPingLimit, "0");
    EXPECT_EQ(core.session().finder().filters.pingLimit, 9999);
    core.setSetupText(FieldPingLimit, "45");
    EXPECT_EQ(core.session().finder().filters.pingLimit, 45);
}

// With the probe socket open: a server that never answers is hidden by the
// ping limit a second after its probe went out, by a redraw due then.
TEST(FindingProbes, PingLimitHidesTheSilentOnceTheirGraceEnds) {
    test::UdpPeer fast("127.0.0.5", kGamePort), silent("127.0.0.6", kGamePort);
    ASSERT_TRUE(fast.bound && silent.bound) << "a game port on 127.0.0.5/6 is taken";
    Rig rig;
    Scanner& core = rig.core();
    // The ping has to follow the rig's clock, which this test moves by hand, and not the real time
    // a packet arrives.
    core.probes().setPingFromArrival(false);
    ASSERT_TRUE(core.net().OpenSockets(kLocalTcpPort)) << core.net().NetError;
    // Network messages wait in the rig's queue. This hook hands them to the core as pumpUntil
    // works through them, and without it the reply would have no effect.
    rig.queue.setHook([&](const Message& m, bool& handled) { core.AppMessage(m, handled); });
    core.setQuickFilter(Scanner::QuickFilter::PingLimit, true);
    ASSERT_TRUE(core.setPingLimit(30));

    rig.connectedWithVersion();
    rig.feed(Rig::record("127.0.0.5", "Near", "kel", '0', '1', '8') +
             Rig::record("127.0.0.6", "Silent", "kel", '0', '1', '8'));
    rig.endOfList();
    const auto probe = fast.receive();
    // Both probes must have gone out before the clock moves, so that the ping and the grace count
    // from the same moment.
    ASSERT_TRUE(probe && silent.receive());
    rig.clock.advance(20);
    fast.replyTo(*probe, "x");
    // The ping is half the round trip: the reply comes 20 ms after the probe, which gives 10.
    ASSERT_TRUE(test::pumpUntil(rig, [&] { return core.list().Servs[0].Ping == 10; }));
    // Near is under the limit of 30, and Silent is still within its grace, so both stay for now.
    EXPECT_EQ(shownHosts(core), (std::vector<std::string>{"Near", "Silent"}));
    auto& due = static_cast<ManualTimer&>(*core.shownTimer);
    ASSERT_TRUE(due.enabled());
    // The grace is 1000 ms from the probe and 20 have passed, so the redraw is due in 980.
    EXPECT_EQ(due.interval(), 980u);
    rig.clock.advance(980);
    ASSERT_TRUE(due.fire());
    EXPECT_EQ(shownHosts(core), (std::vector<std::string>{"Near"}));
    // No row is waiting for its grace to end any more, so the timer is not set again.
    EXPECT_FALSE(due.enabled());
    EXPECT_EQ(rig.window.strip.count, "1 of 2 shown");
    // A limit the fast one is over hides it too.
    ASSERT_TRUE(core.setPingLimit(9));
    EXPECT_EQ(core.list().shownCount(), 0);
}

} // namespace
