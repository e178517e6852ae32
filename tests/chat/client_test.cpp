// Client mode on fake sockets: connecting, the connected and closed lines,
// the handled errors and Reconnect, receiving by type, sending on Enter and
// the nick step.
#include "platform/errors.h"
#include "platform/wsa.h"
#include "tests/support/chat_rig.h"

#include <gtest/gtest.h>

using namespace bexil;
using namespace bexil::test;

namespace {

// This constant and the next are built once, before any rig exists, so they can't follow a rig's
// clock. The tests compare whole lines, stamp included.
const std::string kConnectedLine = ChatRig::stamped(cp("Подключение к серверу."));
// The same line serves three ends: a connection the peer closed, a host whose lookup failed and an
// empty host name.
const std::string kClosedLine = ChatRig::stamped(cp("Сервер не найден."));
// Unlike the two lines above, these carry no time stamp. They come as a pair and in this order,
// since the tests compare the whole list.
const std::vector<std::string> kFailedLines = {
    cp("Ошибка: Не удалось подключиться к серверу чата."),
    cp("Сервер сейчас не доступен, повторите позже.")};

// Each test gets its own fixture and so a new rig. The table-driven tests leave this rig alone and
// build one for each case, so that lines, reports and counts can't leak from one case into the
// next.
class Client : public ::testing::Test {
  protected:
    // The count in connects runs on across reconnects: 1 after the first attempt, 2 after a click
    // on Reconnect. A test can therefore tell a new attempt from an old one that goes on.
    FakeWire& socket() { return rig.tcp.client(); }
    // Leaves a live connection with an empty log and a title count of 0. Accepting logs
    // kConnectedLine and raises titles to 1, so without the two resets each later comparison would
    // have to include them.
    void connect() {
        rig.chat.ClientConnect();
        socket().acceptConnect();
        rig.area.lines.clear();
        rig.titles = 0;
    }
    // Leaves the state after a handled error: kFailedLines in the log, Reconnect visible and the
    // input read-only. The lines stay, so a test that looks at the log clears it first.
    void refuse() {
        rig.chat.ClientConnect();
        socket().fail(TcpErrorKind::Connect, wsa::ConnRefused);
    }
    ChatRig rig;
};

TEST_F(Client, ConnectsToTheSettingsHostAndPortAndSaysSoOnceConnected) {
    rig.settings.ChatHost = "127.0.0.9";
    rig.settings.ChatPort = 7001;
    rig.chat.ClientConnect();
    EXPECT_EQ(socket().host, "127.0.0.9");
    EXPECT_EQ(socket().port, 7001);
    EXPECT_TRUE(rig.area.lines.empty()) << "nothing happens until an event";
    // ClientConnect only starts the attempt. active() turns true with the accept event, so code
    // that runs straight after the call must not count on a connection.
    EXPECT_FALSE(rig.chat.client().active());

    socket().acceptConnect();
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{kConnectedLine});
    EXPECT_EQ(rig.titles, 1);
    EXPECT_TRUE(rig.chat.client().active());
    EXPECT_TRUE(rig.reports().empty());
}

TEST_F(Client, AClosedConnectionLogsItsLineAndOffersReconnect) {
    connect();
    socket().arrive("2Irvin\x98Tarn\x98");
    const auto users = rig.area.users;
    // Put into the inbox without a read event, so these bytes are still unread when the close
    // comes. The close has to read them before it logs its own line, or the last words would be
    // lost or appear in the wrong order.
    socket().inbox = "0[12:00:00]  Irvin:  last words";
    socket().peerClose();
    EXPECT_EQ(rig.area.lines,
              (std::vector<std::string>{"[12:00:00]  Irvin:  last words", kClosedLine}))
        << "what came before the close is shown first";
    EXPECT_EQ(rig.area.users, users) << "the list stays";
    EXPECT_TRUE(rig.area.reconnectVisible);
    EXPECT_TRUE(rig.area.readOnly);
    EXPECT_EQ(socket().connects, 1) << "nothing reconnects by itself";
    EXPECT_FALSE(rig.chat.client().active());
    // The click hides the button at once, but the input becomes writable only when the new
    // connection is accepted.
    rig.chat.bReconClick();
    EXPECT_EQ(socket().connects, 2);
    EXPECT_FALSE(rig.area.reconnectVisible);
    socket().acceptConnect();
    EXPECT_FALSE(rig.area.readOnly);
    EXPECT_TRUE(rig.reports().empty());
}

TEST_F(Client, ThreeErrorsAreHandledWithTwoLinesAndReconnect) {
    // Handled codes give the two lines, the button and a read-only input, but no report. The
    // others give a report that names the code and leave the area as it was.
    const struct {
        uint16_t code;
        bool handled;
    } cases[] = {{wsa::TimedOut, true},     {wsa::ConnRefused, true}, {wsa::Loop, true},
                 {wsa::HostUnreach, false}, {wsa::ConnReset, false},  {wsa::NetUnreach, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ChatRig r;
        r.chat.ClientConnect();
        r.tcp.client().fail(TcpErrorKind::Connect, c.code);
        // Looked at before reports() is called: the report is held back until the event is over.
        // The same failure shows up in dialogs.errors once reports() has run.
        EXPECT_TRUE(r.dialogs.errors.empty()) << "never from inside the event";
        if (c.handled) {
            EXPECT_EQ(r.area.lines, kFailedLines);
            EXPECT_TRUE(r.reports().empty());
        } else {
            EXPECT_TRUE(r.area.lines.empty());
            // ASSERT and not EXPECT, because the next check reads errors[0], which doesn't exist
            // if no report came.
            ASSERT_EQ(r.reports().size(), 1u);
            EXPECT_NE(r.dialogs.errors[0].find(std::to_string(c.code)), std::string::npos)
                << "the report names the code: " << r.dialogs.errors[0];
        }
        EXPECT_EQ(r.area.reconnectVisible, c.handled);
        EXPECT_EQ(r.area.readOnly, c.handled);
    }
}

TEST_F(Client, AHostThatCannotBeFoundLogsTheClosedLineThenTheReport) {
    rig.chat.ClientConnect();
    // A failed lookup mixes both outcomes of a failed connect: a line is logged at once, yet the
    // error is still reported and Reconnect stays hidden. 11001 is the Winsock code for a host
    // that was not found.
    socket().fail(TcpErrorKind::Lookup, wsa::HostNotFound);
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{kClosedLine});
    EXPECT_TRUE(rig.dialogs.errors.empty());
    ASSERT_EQ(rig.reports().size(), 1u);
    EXPECT_NE(rig.dialogs.errors[0].find("11001"), std::string::npos);
    EXPECT_FALSE(rig.area.reconnectVisible);
}

TEST_F(Client, AnEmptyHostFailsAtOnceAndKeepsReconnectVisible) {
    // The refusal comes first because the click needs a visible button; it also accounts for the
    // one attempt counted at the end.
    refuse();
    ASSERT_TRUE(rig.area.reconnectVisible);
    rig.area.lines.clear();
    rig.settings.ChatHost = "";
    // The order inside the click shows here: the closed line is logged, then the exception leaves
    // before the button is hidden. The user can correct the host and click again.
    EXPECT_THROW(rig.chat.bReconClick(), RuntimeError);
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{kClosedLine});
    EXPECT_TRUE(rig.area.reconnectVisible) << "the rest of the click is skipped";
    EXPECT_EQ(socket().connects, 1) << "no attempt without an address";
}

TEST_F(Client, ReconnectHidesTheButtonAndASuccessMakesTheInputWritable) {
    refuse();
    rig.area.lines.clear();
    rig.chat.bReconClick();
    EXPECT_EQ(socket().connects, 2);
    EXPECT_FALSE(rig.area.reconnectVisible);
    EXPECT_TRUE(rig.area.readOnly) << "still read-only while connecting";
    socket().acceptConnect();
    EXPECT_FALSE(rig.area.readOnly);
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{kConnectedLine});
}

TEST_F(Client, ConnectingAgainChangesNothingForTheSameHostAndIsRefusedForAnother) {
    connect();
    rig.chat.ClientConnect();
    EXPECT_EQ(socket().connects, 1);
    EXPECT_TRUE(rig.area.lines.empty());
    // A change of port alone makes it another target. The call throws, and the connection that
    // stands is neither closed nor replaced.
    rig.settings.ChatPort = 7778;
    EXPECT_THROW(rig.chat.ClientConnect(), RuntimeError);
    EXPECT_EQ(socket().connects, 1);
    EXPECT_TRUE(rig.chat.client().active());
}

TEST_F(Client, AnAttemptUnderWayGoesOnUnlessTheTargetChanged) {
    rig.chat.ClientConnect();
    rig.chat.ClientConnect();
    EXPECT_EQ(socket().connects, 1);
    // While the attempt is still under way a new target is not refused, as it is once connected: a
    // second attempt starts, with the new host.
    rig.settings.ChatHost = "other.zelk.test";
    rig.chat.ClientConnect();
    EXPECT_EQ(socket().connects, 2);
    EXPECT_EQ(socket().host, "other.zelk.test");
}

TEST_F(Client, ReceiptsAreHandledByTheirTypeDigit) {
    // The stamp has three groups of two digits. That form right after a "0" is what marks the
    // start of a further chat line inside a receipt.
    const std::string line = "[10:00:00]  " + cp("Ирвин") + ":  " + cp("привет");
    // A receipt is cut only where a "0" and a full stamp begin. So "10[10:00:00]  a:  b" is a nick
    // request and a line, while a "1" behind a line stays part of its text. The row with
    // "[12:0:00]" has one digit too few and is not cut.
    const struct {
        const char* name;
        std::string receipt;
        std::vector<std::string> lines;
        // All bytes sent, joined. "1Tarn" is the type digit and the nick field's text; text behind
        // a nick request doesn't change the answer.
        std::string answer;
        // No value means the shown list must stay; an empty vector means it must be emptied. The
        // first name gets the host's icon, the later ones the client's, and a name counts only
        // with its separator: "2A\x98" followed by "B" gives A alone. Some literals are split
        // after \x98 because a following A or B would be read as part of the hex number.
        std::optional<std::vector<ChatUser>> users;
    } cases[] = {
        {"chat line", "0" + line, {line}, "", std::nullopt},
        {"empty chat line", "0", {""}, "", std::nullopt},
        {"chat line with a merged nick request", "0" + line + "1", {line + "1"}, "", std::nullopt},
        {"nick request", "1", {}, "1Tarn", std::nullopt},
        {"nick request with text", "1whatever", {}, "1Tarn", std::nullopt},
        {"nick request with a merged line",
         "10[10:00:00]  a:  b",
         {"[10:00:00]  a:  b"},
         "1Tarn",
         std::nullopt},
        {"two lines in one receipt",
         "0[12:00:00]  Bob:  first line0[12:00:00]  Bob:  second line",
         {"[12:00:00]  Bob:  first line", "[12:00:00]  Bob:  second line"},
         "",
         std::nullopt},
        {"a stamp that is no stamp stays inside the line",
         "0[1]  a:  x0[12:0:00]  b:  y",
         {"[1]  a:  x0[12:0:00]  b:  y"},
         "",
         std::nullopt},
        {"user list and a nick request",
         "2Hosta\x98"
         "Alfa\x98"
         "1",
         {},
         "1Tarn",
         {{{"Hosta", kHostIcon}, {"Alfa", kClientIcon}}}},
        {"user list and a line",
         "2Hosta\x98"
         "0[12:00:00]  Alfa:  hi",
         {"[12:00:00]  Alfa:  hi"},
         "",
         {{{"Hosta", kHostIcon}}}},
        {"user list cut after a name: the tail is dropped",
         "2Hosta\x98"
         "Al",
         {},
         "",
         {{{"Hosta", kHostIcon}}}},
        {"user list",
         "2A\x98"
         "B\x98",
         {},
         "",
         {{{"A", kHostIcon}, {"B", kClientIcon}}}},
        {"user list without the last separator",
         "2A\x98"
         "B",
         {},
         "",
         {{{"A", kHostIcon}}}},
        {"one empty name", "2\x98", {}, "", {{{"", kHostIcon}}}},
        {"no separator empties the view", "2AB", {}, "", std::vector<ChatUser>{}},
        {"user list with a merged line",
         "2A\x98"
         "0[1]  x\x98y",
         {},
         "",
         {{{"A", kHostIcon}, {"0[1]  x", kClientIcon}}}},
        {"type 3", "3", {}, "", std::nullopt},
        {"type 7 with text", "7abc", {}, "", std::nullopt},
        {"type 9", "9", {}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatRig r;
        r.chat.ClientConnect();
        r.tcp.client().acceptConnect();
        r.area.lines.clear();
        // A user no receipt names, so that a list left alone can be told from one that was
        // replaced or emptied.
        r.area.users = {{"old", kClientIcon}};
        // Accepting the connection has already counted one title.
        r.titles = 0;
        r.tcp.client().arrive(c.receipt);
        EXPECT_EQ(r.area.lines, c.lines);
        EXPECT_EQ(r.tcp.client().sentBytes(), c.answer);
        EXPECT_EQ(r.area.users, c.users.value_or(std::vector<ChatUser>{{"old", kClientIcon}}));
        EXPECT_EQ(r.titles, 1) << "the title after every receipt";
        EXPECT_TRUE(r.reports().empty());
    }
}

TEST_F(Client, TheNickAnsweredIsTheFieldsTextAtThatMoment) {
    connect();
    // Set after connecting, so the answer must be read from the field when asked. An empty field
    // is still answered, with the bare type digit.
    rig.area.nick = cp("Весса");
    socket().arrive("1");
    rig.area.nick = "";
    socket().arrive("1");
    EXPECT_EQ(socket().sent, (std::vector<std::string>{"1" + cp("Весса"), "1"}));
}

TEST_F(Client, AReceiptWithoutATypeIsReportedAfterTheReadAndLost) {
    connect();
    for (const std::string bad : {"x0", "", "\x98", "[14:05:09]  a:  b"}) {
        SCOPED_TRACE(bad);
        // Moves past the folding time, so that each bad receipt gets its own report. Without it
        // the second and later ones would only be counted.
        rig.clock.advance(kReportFoldMs);
        rig.dialogs.errors.clear();
        socket().inbox = bad;
        // The event is raised by hand after the inbox is filled, so the empty receipt goes through
        // a read as well.
        socket().stream->onReadable();
        EXPECT_TRUE(rig.dialogs.errors.empty()) << "not from inside the read";
        EXPECT_EQ(rig.reports().size(), 1u);
        EXPECT_TRUE(socket().inbox.empty()) << "the receipt is taken and lost";
    }
    EXPECT_TRUE(rig.area.lines.empty());
    EXPECT_EQ(rig.titles, 0) << "no title after a failed conversion";
    // The failed receipts don't harm the connection: the next good one is handled as usual.
    socket().arrive("0after");
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{"after"});
}

TEST_F(Client, ReportsAreFoldedToOneAMinuteForTheConnection) {
    connect();
    // Only "x0" is reported. "x1" to "x4" are folded, which makes four, and "y" below is the
    // fifth.
    for (int i = 0; i < 5; ++i)
        socket().arrive("x" + std::to_string(i));
    ASSERT_EQ(rig.reports().size(), 1u);
    // One millisecond short of the limit still folds; the millisecond added below reaches it, and
    // "z" is reported together with the count of 5.
    rig.clock.advance(kReportFoldMs - 1);
    socket().arrive("y");
    EXPECT_EQ(rig.reports().size(), 1u);
    rig.clock.advance(1);
    socket().arrive("z");
    ASSERT_EQ(rig.reports().size(), 2u);
    EXPECT_NE(rig.dialogs.errors[1].find("'z'"), std::string::npos);
    EXPECT_NE(rig.dialogs.errors[1].find("5 more"), std::string::npos) << rig.dialogs.errors[1];
    // A new connection reports its first failure at once.
    socket().peerClose();
    rig.chat.bReconClick();
    socket().acceptConnect();
    socket().arrive("w");
    ASSERT_EQ(rig.reports().size(), 3u);
    // The new connection starts with a count of its own, so nothing folded earlier is mentioned.
    EXPECT_EQ(rig.dialogs.errors[2].find("more"), std::string::npos);
}

TEST_F(Client, AMessageSplitInTwoIsTwoReceipts) {
    connect();
    // Receipts are never joined. This half has a type digit and is shown as it stands; the other
    // half begins with ':' and fails as a receipt without a type.
    socket().arrive("0[14:05");
    socket().arrive(":09]  a:  b");
    EXPECT_EQ(rig.area.lines, std::vector<std::string>{"[14:05"});
    EXPECT_EQ(rig.reports().size(), 1u) << "the second part starts with ':'";
}

TEST_F(Client, AHugeLineIsCutForTheLog) {
    connect();
    socket().arrive("0" + std::string(10000, 'z'));
    ASSERT_EQ(rig.area.lines.size(), 1u);
    // The cut counts the text without its type digit: exactly kChatLineShown characters are left.
    EXPECT_EQ(rig.area.lines[0], std::string(kChatLineShown, 'z'));
}

TEST_F(Client, EnterSendsTheStampedLineAndEchoesIt) {
    const struct {
        const char* name;
        bool connected;
        std::string input;
    } cases[] = {{"a line", true, cp("к воротам")},
                 {"an empty line", true, ""},
                 {"not connected", false, "lost"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatRig r;
        r.chat.ClientConnect();
        if (c.connected) r.tcp.client().acceptConnect();
        r.area.lines.clear();
        r.area.input = c.input;
        r.chat.TextEditKeyDown(kEnterKey);
        // The echo is the sent message without its leading "0". It appears even when there is no
        // connection, and the box is emptied in that case too, so the text typed is not kept for
        // later.
        const std::string echo = "[14:05:09]  Tarn:  " + c.input;
        EXPECT_EQ(r.tcp.client().sent,
                  c.connected ? std::vector<std::string>{"0" + echo} : std::vector<std::string>{});
        EXPECT_EQ(r.area.lines, std::vector<std::string>{echo});
        EXPECT_EQ(r.area.input, "");
        EXPECT_TRUE(r.reports().empty());
    }
}

TEST_F(Client, OnlyEnterSendsAndTheBoxNeverTakesIt) {
    connect();
    rig.area.input = "kept";
    // 10, the line feed, is among the keys that do nothing: it is not taken for Enter here or in
    // TextEditKeyPress below.
    for (int key : {10, 27, int('A'), 0})
        rig.chat.TextEditKeyDown(key);
    EXPECT_TRUE(socket().sent.empty());
    EXPECT_EQ(rig.area.input, "kept");
    // False keeps the key out of the box, so Enter sends without leaving a character behind.
    EXPECT_FALSE(Chat::TextEditKeyPress(kEnterKey));
    EXPECT_TRUE(Chat::TextEditKeyPress('a'));
    EXPECT_TRUE(Chat::TextEditKeyPress(10));
}

TEST_F(Client, TheNickStepSendsTheNickUnaskedWhileConnected) {
    rig.chat.sendNick("Kesh");
    EXPECT_TRUE(socket().sent.empty()) << "nothing while not connected";
    connect();
    rig.chat.sendNick(cp("Кеш"));
    // The nick given before the connection stood was not queued: the second one is all that was
    // sent.
    EXPECT_EQ(socket().sent, std::vector<std::string>{"1" + cp("Кеш")});
}

TEST_F(Client, ShutdownClosesTheConnectionWithoutALine) {
    connect();
    // Closing from this side differs from peerClose: no closed line is logged.
    rig.chat.deactivateClientSocket();
    EXPECT_EQ(socket().closes, 1);
    EXPECT_FALSE(rig.chat.client().active());
    EXPECT_TRUE(rig.area.lines.empty());
}

// Start-up as the hub runs it: a re-run against the same host changes
// nothing, against another one it reports the refusal.
TEST(ClientStartup, ReRunWhileConnectedChangesNothingOrReportsTheRefusal) {
    Rig rig;
    rig.core().net().MasterHost = "127.0.0.1";
    rig.ini.values["User/IP"] = "127.0.0.9";
    // guarded() turns an exception from FormCreate into an error dialog, which is why the refusal
    // below is counted in dialogs.errors and not expected as a throw.
    rig.core().guarded([&] { rig.core().FormCreate(); });
    rig.tcp.client().acceptConnect();
    rig.core().guarded([&] { rig.core().FormCreate(); });
    EXPECT_EQ(rig.tcp.connects, 1);
    EXPECT_TRUE(rig.dialogs.errors.empty());
    // FormCreate reads the settings again, so a changed store is enough to give the re-run another
    // target. The first connection stays, and no second attempt is counted.
    rig.ini.values["User/IP"] = "127.0.0.10";
    rig.core().guarded([&] { rig.core().FormCreate(); });
    EXPECT_EQ(rig.tcp.connects, 1);
    EXPECT_EQ(rig.dialogs.errors.size(), 1u);
    rig.core().FormCloseQuery();
    EXPECT_FALSE(rig.tcp.client().connected) << "shutdown closes the client";
}

} // namespace
