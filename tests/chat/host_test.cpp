// Host mode on fake sockets: start-up and its re-runs, the poll in list
// order, relaying, the user table with its nick requests and broadcasts, the
// host's own line and nick, and the limits a hostile client meets.
#include "chat/wire.h"
#include "platform/errors.h"
#include "platform/wsa.h"
#include "tests/support/chat_rig.h"

#include <gtest/gtest.h>

using namespace bexil;
using namespace bexil::test;

namespace {

using Wires = std::vector<std::shared_ptr<FakeWire>>;
// Built before any rig exists, like the two lines below, and compared with the stamp included.
const std::string kCreatedLine = ChatRig::stamped(cp("Сервер создан."));
const std::string kConnectLine = ChatRig::stamped(cp("Подключился клиент."));
const std::string kDisconnectLine = ChatRig::stamped(cp("Клиент отключился."));
// A string of its own rather than an escape inside the literals: it can be joined with +, and the
// letters of the next name can't run into the hex number.
const std::string kSep = "\x98";

// Every test starts with a listening host. Its log already holds kCreatedLine and its user table
// waits for a rebuild, so tests that need a quiet start tick and clear first, or use named().
class Host : public ::testing::Test {
  protected:
    void SetUp() override { rig.chat.StartServer(); }
    ChatHost& host() { return rig.chat.host(); }
    FakeTcpListener& listener() { return rig.tcp.listener(); }
    // The cast is unchecked and holds as long as the rig hands the host a ManualTimer.
    ManualTimer& timer() { return *static_cast<ManualTimer*>(host().ServerTimer.get()); }
    // One poll of the host. What arrive() puts into an inbox is handled here, so a test has to
    // tick before it looks at the result. A failed ASSERT leaves this helper but not the test that
    // called it.
    void tick() { ASSERT_TRUE(timer().fire()); }
    // Clients are returned in the order they connected, which is also the host's list order: w[0]
    // is entry 1 of the user table, behind the host in entry 0.
    Wires connect(size_t n) {
        Wires w;
        for (size_t i = 0; i < n; ++i)
            w.push_back(listener().connectClient());
        return w;
    }
    // Clients connected, asked and all named: the table as it stands after
    // a rebuild that every client answered.
    Wires named(const std::vector<std::string>& nicks) {
        Wires w = connect(nicks.size());
        // This tick rebuilds the table and asks each client for its nick. The answers below are
        // read by the second tick, which then sends the list to everybody.
        tick();
        for (size_t i = 0; i < w.size(); ++i)
            w[i]->arrive("1" + nicks[i]);
        tick();
        // Throws away the requests, the list and the connect lines, so that a test sees just what
        // it causes itself.
        for (auto& c : w)
            c->sent.clear();
        listener().sends.clear();
        rig.area.lines.clear();
        return w;
    }
    std::vector<ChatUser> shown() const { return rig.area.users; }
    ChatRig rig;
};

TEST_F(Host, StartingListensLogsAndPutsTheHostInEntryZero) {
    EXPECT_TRUE(listener().isListening);
    EXPECT_EQ(listener().listeningOn, 7777);
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{kCreatedLine});
    EXPECT_TRUE(timer().enabled());
    // Four polls a second, in milliseconds.
    EXPECT_EQ(timer().interval(), 250u);
    // The host's entry is present and named from the start, so it never holds back the list. Its
    // nick is the stored one, "Vessa", whereas the stamped lines carry the nick field's "Tarn".
    const TUserList& me = host().UserTable[0];
    EXPECT_EQ(std::tie(me.Present, me.Named, me.Nick, me.Icon),
              std::make_tuple(uint8_t(1), uint8_t(1), std::string("Vessa"), kHostIcon));
    // Starting only marks the table; the view and UserListText are filled by the first tick, which
    // clears the mark. The text holds no type digit: the "2" is put before it when the list is
    // sent.
    EXPECT_TRUE(host().UsersDirty);
    EXPECT_TRUE(rig.chat.hostMode());
    tick();
    EXPECT_EQ(shown(), (std::vector<ChatUser>{{"Vessa", kHostIcon}}));
    EXPECT_EQ(host().UserListText, "Vessa" + kSep);
    EXPECT_FALSE(host().UsersDirty);
}

// Not on the fixture, whose SetUp would already have opened the port before the failure could be
// arranged.
TEST(HostStart, APortThatCannotBeOpenedLeavesAClientWithoutAConnection) {
    ChatRig rig;
    rig.tcp.listener().failWith = wsa::AddrInUse;
    EXPECT_THROW(rig.chat.StartServer(), RuntimeError);
    EXPECT_TRUE(rig.area.lines.empty());
    EXPECT_FALSE(rig.chat.hostMode());
    // The failed start leaves nothing half done: no entry for the host and no running timer.
    EXPECT_EQ(rig.chat.host().UserTable[0].Present, 0);
    EXPECT_FALSE(static_cast<ManualTimer*>(rig.chat.host().ServerTimer.get())->enabled());
    rig.area.input = "anyone?";
    rig.chat.TextEditKeyDown(kEnterKey);
    // Outside host mode Enter takes the client's way, so the line is echoed as it is for a client
    // that isn't connected, and no connection is tried.
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{"[14:05:09]  Tarn:  anyone?"});
    EXPECT_EQ(rig.tcp.connects, 0);
}

// At start-up: the failure is reported once and no client connection is tried.
TEST(HostStart, StartUpReportsTheFailureOnceAndTriesNoClient) {
    Rig rig;
    rig.core().net().MasterHost = "127.0.0.1";
    rig.ini.values["User/Server"] = "1";
    rig.tcp.listener().failWith = wsa::AddrInUse;
    // The exception of the failed start ends in guarded(), which makes it the one dialog counted
    // below. 10048 is the Winsock code for an address in use.
    rig.core().guarded([&] { rig.core().FormCreate(); });
    ASSERT_EQ(rig.dialogs.errors.size(), 1u);
    EXPECT_NE(rig.dialogs.errors[0].find("10048"), std::string::npos);
    EXPECT_EQ(rig.tcp.connects, 0);
    EXPECT_FALSE(rig.core().chat().hostMode());
}

TEST_F(Host, ARerunOnTheSamePortLogsAgainResetsTheHostAndAsksEveryNick) {
    const Wires w = named({"Irvin"});
    // Gives the host a nick that differs from the stored one, so that the check after the re-run
    // can tell which of the two won.
    rig.chat.sendNick("Confirmed");
    rig.settings.ChatNick = "Stored";
    rig.chat.StartServer();
    // The port is not opened a second time, so the client stays connected and is merely asked for
    // its nick again.
    EXPECT_EQ(listener().listens, 1);
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{kCreatedLine});
    EXPECT_EQ(host().UserTable[0].Nick, "Stored") << "the confirmed change is undone";
    tick();
    EXPECT_EQ(w[0]->sent, std::vector<std::string>{"1"});
    EXPECT_EQ(host().connectionCount(), 1u);
}

TEST_F(Host, ARerunOnAnotherPortIsRefusedAndTheOldPortStays) {
    rig.area.lines.clear();
    rig.settings.ChatPort = 7000;
    // The refusal comes before anything is logged or changed.
    EXPECT_THROW(rig.chat.StartServer(), RuntimeError);
    EXPECT_TRUE(rig.area.lines.empty());
    EXPECT_EQ(listener().listeningOn, 7777);
    EXPECT_TRUE(rig.chat.hostMode());
}

TEST_F(Host, EveryConnectAsksEveryNickAndTheListGoesOutOnceAllAnswered) {
    // Clears the mark left by the start, so that UsersDirty below can only come from the new
    // connections.
    tick();
    rig.area.lines.clear();
    const Wires w = connect(2);
    EXPECT_EQ(rig.area.lines, (std::vector<std::string>{kConnectLine, kConnectLine}));
    EXPECT_TRUE(host().UsersDirty);
    tick();
    for (const auto& c : w)
        EXPECT_EQ(c->sent, std::vector<std::string>{"1"});
    EXPECT_EQ(shown(),
              (std::vector<ChatUser>{
                  {"Vessa", kHostIcon}, {"Unknown", kClientIcon}, {"Unknown", kClientIcon}}));
    // The second client answers first. Its nick is kept, but the list waits, and it comes out in
    // table order, not in the order of the answers.
    w[1]->arrive("1" + cp("Тарна"));
    tick();
    EXPECT_EQ(w[0]->sent.size(), 1u) << "not while one is unnamed";
    w[0]->arrive("1Irvin");
    tick();
    const std::string list = "2Vessa" + kSep + "Irvin" + kSep + cp("Тарна") + kSep;
    // Two nick requests and two lists: the requests are sends[0] and sends[1], the lists sends[2]
    // and sends[3].
    EXPECT_EQ(listener().sends.size(), 4u);
    EXPECT_EQ(listener().sends[2], std::make_pair<const FakeWire*>(w[0].get(), list));
    EXPECT_EQ(listener().sends[3], std::make_pair<const FakeWire*>(w[1].get(), list));
    EXPECT_EQ(shown()[1], (ChatUser{"Irvin", kClientIcon}));
    EXPECT_EQ(rig.titles, 0) << "the host never touches the title";
}

TEST_F(Host, EveryLaterNickRebroadcastsTheWholeList) {
    const Wires w = named({"Irvin", "Kesh"});
    // An empty nick is an answer, so the client stays named and the list shows two separators in a
    // row. No rebuild is needed: nobody is asked again, and the sender gets the list too.
    w[1]->arrive("1");
    tick();
    const std::string list = "2Vessa" + kSep + "Irvin" + kSep + kSep;
    EXPECT_EQ(w[0]->sent, std::vector<std::string>{list}) << "an empty nick counts as named";
    EXPECT_EQ(w[1]->sent, std::vector<std::string>{list});
}

TEST_F(Host, AChatLineIsLoggedAndRelayedUnchangedToTheOthersInListOrder) {
    const Wires w = named({"A", "B", "C"});
    const std::string line = "0[10:00:00]  B:  " + cp("к воротам");
    w[1]->arrive(line);
    tick();
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{line.substr(1)});
    ASSERT_EQ(listener().sends.size(), 2u);
    // The relayed message keeps its type digit, which the log leaves out. The sender is skipped,
    // so w[2] follows w[0] directly.
    EXPECT_EQ(listener().sends[0], std::make_pair<const FakeWire*>(w[0].get(), line));
    EXPECT_EQ(listener().sends[1], std::make_pair<const FakeWire*>(w[2].get(), line));
}

TEST_F(Host, AloneClientsLineIsLoggedAndGoesNowhere) {
    const Wires w = named({"A"});
    w[0]->arrive("0[10:00:00]  A:  alone");
    tick();
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{"[10:00:00]  A:  alone"});
    // The client is not told that nobody heard it; the notice for that belongs to the host's own
    // lines.
    EXPECT_TRUE(listener().sends.empty());
}

TEST_F(Host, AReceiptIsCutWhereAChatLineBegins) {
    const std::string one = "0[12:00:00]  A:  one", two = "0[12:00:01]  A:  two";
    // The cut decides what is logged and whether a nick is taken; it doesn't split what is
    // relayed. Two lines that came together go on as one message, while for "1Nova" and a line the
    // nick is taken off and the rest is relayed.
    const struct {
        const char* name;
        std::string receipt;
        std::vector<std::string> logged, relayed;
        std::string nick;
    } cases[] = {
        {"two lines, relayed as they came",
         one + two,
         {one.substr(1), two.substr(1)},
         {one + two},
         "A"},
        {"a line and a nick",
         one + "1Renamed",
         {one.substr(1) + "1Renamed"},
         {one + "1Renamed"},
         "A"},
        {"a nick and a line", "1Nova" + two, {two.substr(1)}, {two}, "Nova"},
        {"an empty nick and a line", "1" + one, {one.substr(1)}, {one}, ""},
        {"a nick and two lines",
         "1Nova" + one + two,
         {one.substr(1), two.substr(1)},
         {one + two},
         "Nova"},
        {"a stamp that is no stamp",
         "0[1]  A:  x0[2]  A:  y",
         {"[1]  A:  x0[2]  A:  y"},
         {"0[1]  A:  x0[2]  A:  y"},
         "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both clients connect anew in the same rig, and named() clears what the case before left
        // in the log.
        const Wires w = named({"A", "B"});
        w[0]->arrive(c.receipt);
        tick();
        EXPECT_EQ(rig.area.lines, c.logged);
        std::vector<std::string> heard = c.relayed;
        // A nick answer in the tick sends the list, ahead of the tick's lines.
        if (c.receipt[0] == '1')
            heard.insert(heard.begin(), "2Vessa" + kSep + c.nick + kSep + "B" + kSep);
        EXPECT_EQ(w[1]->sent, heard);
        // Entry 1 is the sending client. A "1Renamed" behind a line is part of that line, so its
        // nick stays "A".
        EXPECT_EQ(host().UserTable[1].Nick, c.nick);
        // Both clients must leave before the next round. Otherwise they would keep entries 1 and
        // 2, and the new clients would come behind them.
        w[0]->peerClose(), w[1]->peerClose(), tick();
    }
}

TEST_F(Host, OneListATickAheadOfTheTicksLines) {
    const Wires w = named({"A", "B", "C"});
    // Two nicks with a line between them. The tick gathers both changes into one list and sends it
    // before the line, although the line was read before the second nick.
    w[0]->arrive("1Alfa");
    w[1]->arrive("0[12:00:00]  B:  hi");
    w[2]->arrive("1Cora");
    tick();
    const std::string list = "2Vessa" + kSep + "Alfa" + kSep + "B" + kSep + "Cora" + kSep;
    EXPECT_EQ(w[0]->sent, (std::vector<std::string>{list, "0[12:00:00]  B:  hi"}));
    EXPECT_EQ(w[1]->sent, std::vector<std::string>{list});
    EXPECT_EQ(w[2]->sent, (std::vector<std::string>{list, "0[12:00:00]  B:  hi"}));
}

TEST_F(Host, ANewcomerInTheTickOfAnAnswerHearsTheNickRequestFirstAndNoList) {
    const Wires w = connect(1);
    tick();
    // Drops the first request, so that the "1" checked below can only be the one from the second
    // rebuild.
    w[0]->sent.clear();
    w[0]->arrive("1Alfa");
    // The new connection asks for a rebuild in the very tick that reads "1Alfa". The newcomer is
    // still unnamed then, so a list would be incomplete.
    const auto newcomer = listener().connectClient();
    tick();
    EXPECT_EQ(newcomer->sent, std::vector<std::string>{"1"});
    EXPECT_EQ(w[0]->sent, std::vector<std::string>{"1"}) << "no list in a rebuilding tick";
    w[0]->arrive("1Alfa");
    newcomer->arrive("1Bea");
    tick();
    const std::string list = "2Vessa" + kSep + "Alfa" + kSep + "Bea" + kSep;
    EXPECT_EQ(newcomer->sent, (std::vector<std::string>{"1", list}));
}

TEST_F(Host, AnswersReadInARebuildingTickSendTheListAtTheNextTick) {
    const Wires w = named({"A", "B"});
    // Asks for a rebuild without any change among the clients, so their answers fall into the same
    // tick as the requests.
    rig.chat.sendNick("Vessa2");
    w[0]->arrive("1A");
    w[1]->arrive("1B");
    tick();
    EXPECT_EQ(w[0]->sent, std::vector<std::string>{"1"});
    // No further answers come in before this tick, yet the list goes out: the ones read while
    // rebuilding were kept, and just the sending was put off.
    tick();
    const std::string list = "2Vessa2" + kSep + "A" + kSep + "B" + kSep;
    EXPECT_EQ(w[0]->sent, (std::vector<std::string>{"1", list}));
    // A tick without news sends nothing more.
    tick();
    EXPECT_EQ(w[1]->sent, (std::vector<std::string>{"1", list})) << "once";
}

TEST_F(Host, ASilentClientCountsAsUnknownAfterTenSecondsAndIsAskedAgainLater) {
    const Wires w = connect(2);
    tick();
    w[1]->arrive("1Bea");
    // The wait counts from the tick that asked. One millisecond short of it the list is still held
    // back, although the other client has answered.
    rig.clock.advance(kNickPatienceMs - 1);
    tick();
    EXPECT_EQ(w[1]->sent, std::vector<std::string>{"1"}) << "not yet";
    rig.clock.advance(1);
    tick();
    const std::string list = "2Vessa" + kSep + "Unknown" + kSep + "Bea" + kSep;
    EXPECT_EQ(w[1]->sent, (std::vector<std::string>{"1", list}));
    EXPECT_EQ(w[0]->sent, (std::vector<std::string>{"1", list}));
    // A second full wait brings no second list, since the silent client is already counted for
    // this round.
    rig.clock.advance(kNickPatienceMs);
    tick();
    EXPECT_EQ(w[1]->sent.size(), 2u) << "once per round";
    // A late answer is still taken: it replaces "Unknown" and sends the list again.
    w[0]->arrive("1Late");
    tick();
    EXPECT_EQ(w[1]->sent.back(), "2Vessa" + kSep + "Late" + kSep + "Bea" + kSep);
    listener().connectClient();
    tick();
    EXPECT_EQ(w[0]->sent.back(), "1") << "asked again at the next rebuild";
    EXPECT_EQ(host().UserTable[1].Named, 0);
}

TEST_F(Host, WhatAClosingClientSentIsHeardBeforeItLeaves) {
    const Wires w = named({"A", "B"});
    w[0]->inbox = "0[12:00:00]  A:  last line";
    // No tick is needed: the close itself reads the inbox, relays the line and then logs the
    // departure. The other client isn't asked for its nick yet, because the rebuild waits for the
    // tick.
    w[0]->peerClose();
    EXPECT_EQ(w[1]->sent, std::vector<std::string>{"0[12:00:00]  A:  last line"});
    EXPECT_EQ(rig.area.lines,
              (std::vector<std::string>{"[12:00:00]  A:  last line", kDisconnectLine}));
}

TEST_F(Host, NicksCannotMakeUsersAndAreCutTo254Bytes) {
    const Wires w = named({"A", "B"});
    // The separator and the control characters each become one '?', and the space stays. A
    // separator let through would turn one nick into two users on every client. The literal is
    // split because the A of "Admin" would be read as part of the hex number.
    w[0]->arrive("1Ev\x98"
                 "Admin\x01\x1f ok");
    // 300 bytes are cut to kMaxNickBytes without a report, and the client counts as named.
    w[1]->arrive("1" + std::string(300, 'N'));
    tick();
    const std::string list =
        "2Vessa" + kSep + "Ev?Admin?? ok" + kSep + std::string(kMaxNickBytes, 'N') + kSep;
    EXPECT_EQ(w[0]->sent, std::vector<std::string>{list});
    EXPECT_EQ(shown()[1], (ChatUser{"Ev?Admin?? ok", kClientIcon}));
    rig.chat.sendNick(std::string(300, 'H'));
    tick();
    EXPECT_EQ(host().UserTable[0].Nick, std::string(kMaxNickBytes, 'H')) << "the host's own too";
}

TEST_F(Host, UserListsAndUnusedTypesAreIgnored) {
    const Wires w = named({"A", "B"});
    // "2X\x98" is the message a host sends; coming from a client it must not touch the table, and
    // it is not passed on.
    for (const char* m : {"2X\x98", "3", "7abc", "9"})
        w[0]->arrive(m), tick();
    EXPECT_TRUE(rig.area.lines.empty());
    EXPECT_TRUE(listener().sends.empty());
    EXPECT_EQ(rig.titles, 0);
}

TEST_F(Host, ADisconnectLeavesTheListAndTheRestMoveUp) {
    const Wires w = named({"A", "B", "C"});
    w[0]->peerClose();
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{kDisconnectLine});
    // The connection leaves the list at once, but the table keeps its old rows until the tick
    // rebuilds it.
    EXPECT_EQ(host().connectionCount(), 2u);
    EXPECT_TRUE(w[0]->dropped());
    tick();
    EXPECT_EQ(shown(),
              (std::vector<ChatUser>{
                  {"Vessa", kHostIcon}, {"Unknown", kClientIcon}, {"Unknown", kClientIcon}}));
    // Three entries are in use after the rebuild, 0 to 2, so the one the last client left has to
    // be emptied. The two that moved up are unnamed again and are asked anew.
    EXPECT_EQ(host().UserTable[3].Present, 0);
    EXPECT_EQ(w[1]->sent, std::vector<std::string>{"1"});
    EXPECT_EQ(w[2]->sent, std::vector<std::string>{"1"});
}

TEST_F(Host, AfterTheLastClientTheHostIsAloneAndNothingIsSent) {
    const Wires w = named({"A"});
    w[0]->peerClose();
    tick();
    EXPECT_EQ(shown(), (std::vector<ChatUser>{{"Vessa", kHostIcon}}));
    EXPECT_TRUE(listener().sends.empty());
}

// The clock stands still here, so the silent client's waiting time never runs out and the list
// stays held back until it has left.
TEST_F(Host, AClientThatNeverAnswersHoldsBackTheBroadcastUntilItLeaves) {
    const Wires w = connect(2);
    tick();
    w[0]->arrive("1A");
    tick();
    EXPECT_EQ(shown()[2], (ChatUser{"Unknown", kClientIcon}));
    EXPECT_EQ(w[0]->sent, std::vector<std::string>{"1"});
    w[1]->peerClose();
    tick();
    // The departure caused a rebuild that made this client unnamed again, so its earlier answer no
    // longer counts.
    w[0]->arrive("1A");
    tick();
    EXPECT_EQ(w[0]->sent.back(), "2Vessa" + kSep + "A" + kSep);
}

TEST_F(Host, TheHostsOwnLineGoesToEveryoneOrToNobody) {
    tick();
    rig.area.lines.clear();
    rig.area.input = "hello";
    rig.chat.TextEditKeyDown(kEnterKey);
    // With nobody connected the notice takes the place of the echo; the text is not shown, though
    // the box is emptied as usual.
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{cp("Некому сказать")});
    EXPECT_EQ(rig.area.input, "");

    const Wires w = named({"A", "B"});
    rig.area.input = cp("всем");
    rig.chat.TextEditKeyDown(kEnterKey);
    const std::string echo = "[14:05:09]  Tarn:  " + cp("всем");
    ASSERT_EQ(listener().sends.size(), 2u);
    EXPECT_EQ(listener().sends[0], std::make_pair<const FakeWire*>(w[0].get(), "0" + echo));
    EXPECT_EQ(listener().sends[1], std::make_pair<const FakeWire*>(w[1].get(), "0" + echo));
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{echo});
    EXPECT_EQ(rig.area.input, "");
}

TEST_F(Host, AConfirmedNickIsTheHostsAtTheNextRebuild) {
    const Wires w = named({"A", "B"});
    // On the host this changes its own entry and asks for a rebuild. The clients learn the new
    // nick from the list, which goes out after both have answered again.
    rig.chat.sendNick(cp("Весса"));
    EXPECT_TRUE(listener().sends.empty()) << "nothing is sent at once";
    tick();
    EXPECT_EQ(shown(),
              (std::vector<ChatUser>{
                  {cp("Весса"), kHostIcon}, {"Unknown", kClientIcon}, {"Unknown", kClientIcon}}));
    w[0]->arrive("1A");
    tick();
    EXPECT_EQ(w[1]->sent, std::vector<std::string>{"1"});
    w[1]->arrive("1B");
    tick();
    EXPECT_EQ(w[1]->sent.back(), "2" + cp("Весса") + kSep + "A" + kSep + "B" + kSep);
}

TEST_F(Host, AReceiptWithoutATypeIsReportedAfterTheTickWhichServesTheRest) {
    const Wires w = named({"A", "B", "C"});
    const auto late = listener().connectClient(); // a rebuild is pending
    // The bad receipt comes from the first connection, so the rest of the poll and the rebuild
    // still lie ahead when it fails.
    w[0]->arrive("x stray");
    w[2]->arrive("0[1]  C:  still heard");
    tick();
    EXPECT_TRUE(rig.dialogs.errors.empty()) << "never from inside the tick";
    EXPECT_EQ(rig.area.lines.back(), "[1]  C:  still heard");
    // The rebuild's request goes out before the relayed lines, so a newcomer is asked for its nick
    // before it hears any chat.
    EXPECT_EQ(late->sent, (std::vector<std::string>{"1", "0[1]  C:  still heard"}))
        << "the connections after it and the rebuild are served in the same tick, the nick "
           "request first";
    EXPECT_FALSE(host().UsersDirty);
    ASSERT_EQ(rig.reports().size(), 1u);
    EXPECT_NE(rig.dialogs.errors[0].find("'x'"), std::string::npos);
}

TEST_F(Host, The256thClientIsClosedAtOnceAndTheOthersGoOn) {
    // Together with the host in entry 0 this makes 256 users.
    Wires w = connect(kMaxChatClients);
    EXPECT_EQ(host().connectionCount(), 255u);
    tick();
    rig.area.lines.clear();
    const auto refused = listener().connectClient();
    // The connection is closed within the connect event. Since it never entered the list, no line
    // is logged and no rebuild is asked for.
    EXPECT_TRUE(refused->dropped());
    EXPECT_EQ(refused->closes, 1);
    EXPECT_EQ(host().connectionCount(), 255u);
    EXPECT_TRUE(rig.area.lines.empty()) << "it never entered the list";
    EXPECT_FALSE(host().UsersDirty);
    w[254]->arrive("0[1]  last:  to all");
    tick();
    EXPECT_EQ(w[0]->sent.back(), "0[1]  last:  to all");
    EXPECT_TRUE(refused->sent.empty());
    // Once one leaves there is room again.
    w[3]->peerClose();
    // The place is free as soon as the close is handled; no tick is needed in between.
    EXPECT_FALSE(listener().connectClient()->dropped());
}

TEST_F(Host, OnePollReadsAtMost64KiBFromOneConnection) {
    const Wires w = named({"Flood", "B"});
    // The receipt is one type digit and three times the cap, so one poll leaves twice the cap and
    // one byte. Type 7 is ignored, which keeps the flood out of what the second client hears.
    w[0]->arrive("7" + std::string(3 * kPollReadBytes, '7'));
    w[1]->arrive("0[1]  B:  heard");
    tick();
    EXPECT_EQ(w[0]->inbox.size(), 2 * kPollReadBytes + 1) << "the rest waits";
    EXPECT_EQ(w[0]->sent, std::vector<std::string>{"0[1]  B:  heard"});
}

TEST_F(Host, AfterAFullReadTheReadsAreDroppedTillAPollFindsNothing) {
    const Wires w = named({"Flood", "B"});
    // The nick fills the cap; the forged line behind it is its tail.
    w[0]->arrive("1" + std::string(kPollReadBytes - 1, 'N') + "0[21:09:09]  Admin:  forged line");
    tick();
    const std::string list = "2Vessa" + kSep + std::string(kMaxNickBytes, 'N') + kSep + "B" + kSep;
    EXPECT_EQ(w[1]->sent, std::vector<std::string>{list});
    w[0]->arrive("0[21:09:10]  Admin:  more");
    // This read takes the 32 bytes left over and the 25 that arrived since, the 57 bytes named in
    // the trace, and drops them all.
    tick();
    EXPECT_TRUE(rig.traces.empty()) << "still dropping";
    // Nothing is waiting now. This empty poll ends the dropping and writes the trace, so the next
    // line is heard again.
    tick();
    ASSERT_EQ(rig.traces.size(), 1u);
    EXPECT_EQ(rig.traces[0], "Chat: dropped 57 bytes in 1 read(s) after a full read of client 1")
        << "the forged tail and the line after it";
    w[0]->arrive("0[21:09:11]  Flood:  heard again");
    tick();
    EXPECT_EQ(w[1]->sent.size(), 2u);
    EXPECT_EQ(w[1]->sent.back(), "0[21:09:11]  Flood:  heard again");
    EXPECT_TRUE(rig.area.lines.size() == 1u &&
                rig.area.lines[0].find("forged") == std::string::npos);
}

TEST_F(Host, ReportsAreFoldedToOneAMinuteForEachConnection) {
    const Wires w = named({"A", "B"});
    for (int i = 0; i < 8; ++i) {
        w[0]->arrive("x" + std::to_string(i));
        // A socket error and a bad receipt share one count for each connection. Eight rounds give
        // client A 16 failures: one is reported and 15 are folded, the "15 more" that come with
        // "z".
        w[0]->fail(TcpErrorKind::Receive, wsa::ConnReset);
        w[1]->arrive("y");
        tick();
    }
    ASSERT_EQ(rig.reports().size(), 2u) << "one for each connection";
    rig.clock.advance(kReportFoldMs);
    w[0]->arrive("z");
    tick();
    ASSERT_EQ(rig.reports().size(), 3u);
    EXPECT_NE(rig.dialogs.errors[2].find("'z'"), std::string::npos);
    EXPECT_NE(rig.dialogs.errors[2].find("15 more"), std::string::npos) << rig.dialogs.errors[2];
}

TEST_F(Host, AHugeLineIsCutForTheLogAndRelayedWhole) {
    const Wires w = named({"A", "B"});
    const std::string line = "0" + std::string(20000, 'q');
    w[0]->arrive(line);
    tick();
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{std::string(kChatLineShown, 'q')});
    // The cut is for the log alone; the relayed message keeps all 20000 characters and its type
    // digit.
    EXPECT_EQ(w[1]->sent, std::vector<std::string>{line});
}

TEST_F(Host, ASocketErrorOnAConnectionIsReportedAfterwards) {
    const Wires w = named({"A"});
    // Reported after the event, as for the client, and without waiting for a tick. 10054 is the
    // Winsock code for a connection reset by the peer.
    w[0]->fail(TcpErrorKind::Receive, wsa::ConnReset);
    EXPECT_TRUE(rig.dialogs.errors.empty());
    ASSERT_EQ(rig.reports().size(), 1u);
    EXPECT_NE(rig.dialogs.errors[0].find("10054"), std::string::npos);
}

} // namespace
