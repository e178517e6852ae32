// Host mode on fake sockets: start-up and its re-runs, the poll in list
// order, relaying, the user table with its nick requests and broadcasts, the
// host's own line and nick, and the limits a hostile client meets.
#include "platform/errors.h"
#include "platform/wsa.h"
#include "tests/support/chat_rig.h"

#include <gtest/gtest.h>

using namespace bexil;
using namespace bexil::test;

namespace {

using Wires = std::vector<std::shared_ptr<FakeWire>>;
const std::string kCreatedLine = ChatRig::stamped(cp("Сервер создан."));
const std::string kConnectLine = ChatRig::stamped(cp("Подключился клиент."));
const std::string kDisconnectLine = ChatRig::stamped(cp("Клиент отключился."));
const std::string kSep = "\x98";

class Host : public ::testing::Test {
  protected:
    void SetUp() override { rig.chat.StartServer(); }
    ChatHost& host() { return rig.chat.host(); }
    FakeTcpListener& listener() { return rig.tcp.listener(); }
    ManualTimer& timer() { return *static_cast<ManualTimer*>(host().ServerTimer.get()); }
    void tick() { ASSERT_TRUE(timer().fire()); }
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
        tick();
        for (size_t i = 0; i < w.size(); ++i)
            w[i]->arrive("1" + nicks[i]);
        tick();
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
    EXPECT_EQ(timer().interval(), 250u);
    const TUserList& me = host().UserTable[0];
    EXPECT_EQ(std::tie(me.Present, me.Named, me.Nick, me.Icon),
              std::make_tuple(uint8_t(1), uint8_t(1), std::string("Vessa"), kHostIcon));
    EXPECT_TRUE(host().UsersDirty);
    EXPECT_TRUE(rig.chat.hostMode());
    tick();
    EXPECT_EQ(shown(), (std::vector<ChatUser>{{"Vessa", kHostIcon}}));
    EXPECT_EQ(host().UserListText, "Vessa" + kSep);
    EXPECT_FALSE(host().UsersDirty);
}

TEST(HostStart, APortThatCannotBeOpenedLeavesAClientWithoutAConnection) {
    ChatRig rig;
    rig.tcp.listener().failWith = wsa::AddrInUse;
    EXPECT_THROW(rig.chat.StartServer(), RuntimeError);
    EXPECT_TRUE(rig.area.lines.empty());
    EXPECT_FALSE(rig.chat.hostMode());
    EXPECT_EQ(rig.chat.host().UserTable[0].Present, 0);
    EXPECT_FALSE(static_cast<ManualTimer*>(rig.chat.host().ServerTimer.get())->enabled());
    rig.area.input = "anyone?";
    rig.chat.TextEditKeyDown(kEnterKey);
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{"[14:05:09]  Tarn:  anyone?"});
    EXPECT_EQ(rig.tcp.connects, 0);
}

// At start-up: the failure is reported once and no client connection is tried.
TEST(HostStart, StartUpReportsTheFailureOnceAndTriesNoClient) {
    Rig rig;
    rig.core().net().MasterHost = "127.0.0.1";
    rig.ini.values["User/Server"] = "1";
    rig.tcp.listener().failWith = wsa::AddrInUse;
    rig.core().guarded([&] { rig.core().FormCreate(); });
    ASSERT_EQ(rig.dialogs.errors.size(), 1u);
    EXPECT_NE(rig.dialogs.errors[0].find("10048"), std::string::npos);
    EXPECT_EQ(rig.tcp.connects, 0);
    EXPECT_FALSE(rig.core().chat().hostMode());
}

TEST_F(Host, ARerunOnTheSamePortLogsAgainResetsTheHostAndAsksEveryNick) {
    const Wires w = named({"Irvin"});
    rig.chat.sendNick("Confirmed");
    rig.settings.ChatNick = "Stored";
    rig.chat.StartServer();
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
    EXPECT_THROW(rig.chat.StartServer(), RuntimeError);
    EXPECT_TRUE(rig.area.lines.empty());
    EXPECT_EQ(listener().listeningOn, 7777);
    EXPECT_TRUE(rig.chat.hostMode());
}

TEST_F(Host, EveryConnectAsksEveryNickAndTheListGoesOutOnceAllAnswered) {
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
    w[1]->arrive("1" + cp("Тарна"));
    tick();
    EXPECT_EQ(w[0]->sent.size(), 1u) << "not while one is unnamed";
    w[0]->arrive("1Irvin");
    tick();
    const std::string list = "2Vessa" + kSep + "Irvin" + kSep + cp("Тарна") + kSep;
    EXPECT_EQ(listener().sends.size(), 4u);
    EXPECT_EQ(listener().sends[2], std::make_pair<const FakeWire*>(w[0].get(), list));
    EXPECT_EQ(listener().sends[3], std::make_pair<const FakeWire*>(w[1].get(), list));
    EXPECT_EQ(shown()[1], (ChatUser{"Irvin", kClientIcon}));
    EXPECT_EQ(rig.titles, 0) << "the host never touches the title";
}

TEST_F(Host, EveryLaterNickRebroadcastsTheWholeList) {
    const Wires w = named({"Irvin", "Kesh"});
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
    EXPECT_EQ(listener().sends[0], std::make_pair<const FakeWire*>(w[0].get(), line));
    EXPECT_EQ(listener().sends[1], std::make_pair<const FakeWire*>(w[2].get(), line));
}

TEST_F(Host, AloneClientsLineIsLoggedAndGoesNowhere) {
    const Wires w = named({"A"});
    w[0]->arrive("0[10:00:00]  A:  alone");
    tick();
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{"[10:00:00]  A:  alone"});
    EXPECT_TRUE(listener().sends.empty());
}

TEST_F(Host, TwoMessagesInOnePollAreOneOfTheFirstsType) {
    const Wires w = named({"A", "B"});
    w[0]->arrive("0[1]  A:  one");
    w[0]->arrive("0[2]  A:  two");
    w[0]->arrive("1Renamed");
    tick();
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{"[1]  A:  one0[2]  A:  two1Renamed"});
    EXPECT_EQ(w[1]->sent, std::vector<std::string>{"0[1]  A:  one0[2]  A:  two1Renamed"});
    EXPECT_EQ(host().UserTable[1].Nick, "A");
}

TEST_F(Host, UserListsAndUnusedTypesAreIgnored) {
    const Wires w = named({"A", "B"});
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
    EXPECT_EQ(host().connectionCount(), 2u);
    EXPECT_TRUE(w[0]->dropped());
    tick();
    EXPECT_EQ(shown(),
              (std::vector<ChatUser>{
                  {"Vessa", kHostIcon}, {"Unknown", kClientIcon}, {"Unknown", kClientIcon}}));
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

TEST_F(Host, AClientThatNeverAnswersHoldsBackTheBroadcastUntilItLeaves) {
    const Wires w = connect(2);
    tick();
    w[0]->arrive("1A");
    tick();
    EXPECT_EQ(shown()[2], (ChatUser{"Unknown", kClientIcon}));
    EXPECT_EQ(w[0]->sent, std::vector<std::string>{"1"});
    w[1]->peerClose();
    tick();
    w[0]->arrive("1A");
    tick();
    EXPECT_EQ(w[0]->sent.back(), "2Vessa" + kSep + "A" + kSep);
}

TEST_F(Host, TheHostsOwnLineGoesToEveryoneOrToNobody) {
    tick();
    rig.area.lines.clear();
    rig.area.input = "hello";
    rig.chat.TextEditKeyDown(kEnterKey);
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
    w[0]->arrive("x stray");
    w[2]->arrive("0[1]  C:  still heard");
    tick();
    EXPECT_TRUE(rig.dialogs.errors.empty()) << "never from inside the tick";
    EXPECT_EQ(rig.area.lines.back(), "[1]  C:  still heard");
    EXPECT_EQ(late->sent, (std::vector<std::string>{"0[1]  C:  still heard", "1"}))
        << "the connections after it and the rebuild are served in the same tick";
    EXPECT_FALSE(host().UsersDirty);
    ASSERT_EQ(rig.reports().size(), 1u);
    EXPECT_NE(rig.dialogs.errors[0].find("'x'"), std::string::npos);
}

TEST_F(Host, The256thClientIsClosedAtOnceAndTheOthersGoOn) {
    Wires w = connect(kMaxChatClients);
    EXPECT_EQ(host().connectionCount(), 255u);
    tick();
    rig.area.lines.clear();
    const auto refused = listener().connectClient();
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
    EXPECT_FALSE(listener().connectClient()->dropped());
}

TEST_F(Host, OnePollReadsAtMost64KiBFromOneConnection) {
    const Wires w = named({"Flood", "B"});
    w[0]->arrive("7" + std::string(3 * kPollReadBytes, '7'));
    w[1]->arrive("0[1]  B:  heard");
    tick();
    EXPECT_EQ(w[0]->inbox.size(), 2 * kPollReadBytes + 1) << "the rest waits";
    EXPECT_EQ(w[0]->sent, std::vector<std::string>{"0[1]  B:  heard"});
}

TEST_F(Host, AHugeLineIsCutForTheLogAndRelayedWhole) {
    const Wires w = named({"A", "B"});
    const std::string line = "0" + std::string(20000, 'q');
    w[0]->arrive(line);
    tick();
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{std::string(kChatLineShown, 'q')});
    EXPECT_EQ(w[1]->sent, std::vector<std::string>{line});
}

TEST_F(Host, ASocketErrorOnAConnectionIsReportedAfterwards) {
    const Wires w = named({"A"});
    w[0]->fail(TcpErrorKind::Receive, wsa::ConnReset);
    EXPECT_TRUE(rig.dialogs.errors.empty());
    ASSERT_EQ(rig.reports().size(), 1u);
    EXPECT_NE(rig.dialogs.errors[0].find("10054"), std::string::npos);
}

} // namespace
