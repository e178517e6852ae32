// No dead end after a failed connection: the reconnect tick retries it, and
// Refresh without a connection reconnects at once, at most once a second.
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

using namespace bexil;
using namespace bexil::test;

namespace {

// Only a single fill of exactly the whole list counts; smaller fills that add up to it do not.
bool wholeAreaCleared(const RecordingCanvas& c) {
    return std::any_of(c.fills.begin(), c.fills.end(), [](const RecordingCanvas::Fill& f) {
        return f.left == 0 && f.top == 0 && f.right == kListWidth && f.bottom == kListHeight;
    });
}

// Starts the scanner against a port that refuses, waits until the error is on screen, then frees
// the port. Each test decides what listens there next and what sets off the retry.
class MasterDownAtStart : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(refusing->bound) << "someone listens on 10003";
        core.net().MasterHost = "127.0.0.1";
        core.FormCreate();
        rig.canvas.reset();
        // The refusal arrives through the event loop, so the first attempt has ended only once
        // something is drawn.
        ASSERT_TRUE(pumpUntil(rig, [&] { return !rig.canvas.glyphs.empty(); }));
        ASSERT_EQ(rig.canvas.textAt(5), "Error 10061");
        // The clock has not moved since the attempt, so this is the time from which Refresh counts
        // its second.
        startedAt = rig.clock.now();
        refusing.reset(); // the master comes up
    }
    // The master takes the connection; the whole conversation to the list.
    bool masterAnswers(TcpPeer& master) {
        // Pumps the scanner's loop until bytes are waiting and only then reads, so that the
        // scanner gets to send what is being waited for.
        const auto heard = [&](const std::string& command) {
            return pumpUntil(rig, [&] { return waitReadable(master.peerFd, 0); }) &&
                   master.read(command.size()) == command;
        };
        if (!master.accept(2000) || !heard("?V\r\n")) return false;
        // The length is given because the message ends in a zero byte, at which a plain string
        // literal would be cut: four characters, the line feed and the zero make 6.
        master.send(std::string("V075\n\0", 6));
        // The list is asked for only after the version was answered, so the two replies cannot be
        // sent in one go here.
        if (!heard("?G\r\n")) return false;
        master.send(Rig::record("127.0.0.9", "Kesh Hollow", "vashra", '0', '3', '8') +
                    std::string("E\n\0", 3));
        // Waits for the end mark and the record both, so callers can draw a finished list at once.
        return pumpUntil(
            rig, [&] { return core.master().ListComplete() && !core.list().Servs.empty(); });
    }

    // Declared before the rig, so the port already refuses when the scanner is made. A pointer, so
    // that it can be released in the middle of a test.
    std::unique_ptr<RefusingPort> refusing =
        std::make_unique<RefusingPort>("127.0.0.1", kMasterPort);
    Rig rig;
    Scanner& core = rig.core();
    uint32_t startedAt = 0;
};

TEST_F(MasterDownAtStart, TheNextReconnectTickListsItsServersByItself) {
    TcpPeer master("127.0.0.1", kMasterPort);
    ASSERT_TRUE(master.listening);
    // A failed attempt has to leave the reconnect timer running, or nothing would ever retry by
    // itself.
    ASSERT_TRUE(rig.timer2().enabled());
    rig.canvas.reset();
    ASSERT_TRUE(rig.timer2().fire());
    // The first start-up was FormCreate() in SetUp, the second is this tick.
    EXPECT_EQ(core.startups, 2);
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 1
    // would become part of it.
    EXPECT_EQ(core.Caption, "Connecting... \xB9"
                            "1");
    // The error stays in the list until the retry gets through.
    EXPECT_FALSE(wholeAreaCleared(rig.canvas));
    ASSERT_TRUE(masterAnswers(master));
    core.flushDeferred();
    // The 3 players are those of the one record that masterAnswers() sends.
    EXPECT_EQ(rig.window.caption, "Tirvane - 1 servers / 3 players.");
    EXPECT_EQ(rig.canvas.textAt(3).substr(0, 11), "Kesh Hollow");
}

TEST_F(MasterDownAtStart, AFailedRetryIsRetriedAgain) {
    // Takes the port that SetUp released, so each retry is refused like the first attempt.
    RefusingPort stillDown("127.0.0.1", kMasterPort);
    ASSERT_TRUE(stillDown.bound);
    for (int tick = 1; tick <= 3; ++tick) {
        // Clears what the tick before drew; otherwise the wait would end at once on the old error.
        rig.canvas.reset();
        ASSERT_TRUE(rig.timer2().fire());
        ASSERT_TRUE(pumpUntil(rig, [&] { return !rig.canvas.glyphs.empty(); }));
        EXPECT_EQ(rig.canvas.textAt(5), "Error 10061");
        EXPECT_TRUE(rig.timer2().enabled());
        // Start-ups run one ahead of the ticks because of the first attempt: 2, 3 and 4.
        EXPECT_EQ(core.startups, tick + 1);
    }
}

TEST_F(MasterDownAtStart, RefreshReconnectsAtOnceButAtMostOnceASecond) {
    TcpPeer master("127.0.0.1", kMasterPort);
    ASSERT_TRUE(master.listening);
    struct Press {
        uint32_t msAfterTheAttempt;
        bool ctrlR;
        int startups;
    };
    // The second is counted from the attempt and not from the last press: the two presses at 999
    // start nothing, and do not put off the one at 1000 either.
    const Press presses[] = {{0, false, 1}, {999, false, 1}, {999, true, 1}, {1000, false, 2}};
    for (const auto& p : presses) {
        SCOPED_TRACE(testing::Message() << p.msAfterTheAttempt << (p.ctrlR ? " Ctrl+R" : ""));
        rig.clock.set(startedAt + p.msAfterTheAttempt);
        if (p.ctrlR)
            core.FormKeyDown('R', true);
        else
            core.iRefreshClick();
        EXPECT_EQ(core.startups, p.startups);
    }
    ASSERT_TRUE(masterAnswers(master));
    // Connected again: Refresh asks the master for the list, as always.
    EXPECT_EQ(core.startups, 2);
}

// A master that closes: Refresh does not wait for the two-minute tick either.
TEST(Retry, RefreshAfterTheMasterClosedReconnects) {
    WiredRig w;
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    ASSERT_TRUE(w.version(answer));
    // Closes only the accepted connection. The listener stays up, so the reconnect at the end can
    // be accepted.
    w.master.closePeer();
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return w.core().master().Disconnected(); }));
    // Gets past the limit of one reconnect a second, which would otherwise swallow the Refresh.
    w.rig.clock.advance(1000);
    w.core().iRefreshClick();
    EXPECT_EQ(w.core().startups, 2);
    EXPECT_TRUE(w.master.accept(2000));
}

// ---- a master that goes keeps the list on screen

bool allDrawnIn(const RecordingCanvas& c, Rgb colour) {
    // An empty canvas is refused first, since all_of is true for no glyphs and a list not drawn at
    // all would pass.
    return !c.glyphs.empty() && std::all_of(c.glyphs.begin(), c.glyphs.end(),
                                            [&](const auto& g) { return g.colour == colour; });
}

// Begins with a complete list of two servers drawn in the normal way, which is what the scanner
// has to keep once the master goes.
class KeptList : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string first, answer;
        ASSERT_TRUE(w.start(first)) << w.failure;
        ASSERT_TRUE(w.version(answer));
        ASSERT_TRUE(w.masterSends(Rig::record("192.0.2.1", "Kesh Hollow", "vashra", '0', '3', '8') +
                                      Rig::record("192.0.2.2", "Ostrakh", "kel", '1', '1', '8') +
                                      std::string("E\n\0", 3),
                                  [&] { return core.master().ListComplete(); }));
        core.flushDeferred();
        // Drops the normal drawing, so that later checks of the colour see only what was drawn
        // after it.
        w.rig.canvas.reset();
    }
    // Nothing listens on the master's port any more.
    void stopMaster() {
        // Both have to close: with the listener still open, a reconnect would be taken instead of
        // refused.
        w.master.closePeer();
        ::close(w.master.listenFd);
        // The number was closed just above and may be given to another socket, so the peer must
        // not go on using it.
        w.master.listenFd = -1;
    }
    // The rows are 20 pixels apart, at 3 and 23. Both must be there, in their old order, and every
    // glyph in the greyed colour.
    bool keptListDrawn() const {
        const RecordingCanvas& c = w.rig.canvas;
        return c.textAt(3).starts_with("Kesh Hollow") && c.textAt(23).starts_with("Ostrakh") &&
               allDrawnIn(c, core.disabledText);
    }
    WiredRig w;
    Scanner& core = w.core();
};

// A window that grows while the master is gone shows the kept rows in the new area.
TEST_F(KeptList, AGrownAreaRedrawsTheKeptRows) {
    w.rig.passCooldown();
    // Empties Servs before the master goes, so the rows drawn later can come only from the kept
    // list.
    core.iRefreshClick();
    stopMaster();
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return core.master().Disconnected(); }));
    ASSERT_TRUE(core.showingKeptList());
    w.rig.canvas.reset();
    // The canvas grows first and the scanner is told after, as it would otherwise lay out the old
    // size.
    w.rig.canvas.w = kListWidth + 200;
    w.rig.canvas.h = kListHeight + 100;
    core.listAreaChanged();
    core.flushDeferred();
    EXPECT_TRUE(keptListDrawn());
}

TEST_F(KeptList, RefreshWithTheMasterStoppedKeepsTheRowsGreyedAndTellsTheError) {
    w.rig.passCooldown();
    core.iRefreshClick();
    // The refresh emptied the list; the master goes before the new one comes.
    ASSERT_TRUE(core.list().Servs.empty());
    stopMaster();
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return core.master().Disconnected(); }));
    EXPECT_TRUE(core.showingKeptList());
    EXPECT_TRUE(keptListDrawn());
    EXPECT_EQ(w.rig.window.panels[0], "Disconnected from ZelkBexil");

    // Refresh again: the reconnect is refused, and the rows stay.
    w.rig.canvas.reset();
    w.rig.clock.advance(1000);
    core.iRefreshClick();
    ASSERT_EQ(core.startups, 2);
    // Waits for the flag and not for error text on the canvas, because with kept rows the list
    // never shows that text.
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return core.lastAttemptFailed; }));
    core.flushDeferred();
    EXPECT_TRUE(keptListDrawn());
    // This is where the error stands when there are no rows to keep. Here it goes to the status
    // panel for five seconds instead.
    EXPECT_EQ(w.rig.canvas.textAt(5), "");
    EXPECT_EQ(w.rig.window.panels[0], "Error 10061: connection refused");
    EXPECT_FALSE(w.rig.window.memoVisible);
    EXPECT_EQ(core.chrome.StatusIPShowAt, w.rig.clock.now() + 5000);
    w.rig.clock.advance(5000);
    core.Timer1Timer();
    EXPECT_EQ(w.rig.window.panels[0], "IP address:");

    // The master is back: its list replaces the kept one once it is complete.
    TcpPeer master("127.0.0.1", kMasterPort);
    ASSERT_TRUE(master.listening);
    ASSERT_TRUE(w.rig.timer2().fire());
    ASSERT_TRUE(master.accept(2000));
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return waitReadable(master.peerFd, 0); }));
    ASSERT_EQ(master.read(4), "?V\r\n");
    master.send(std::string("V075\n\0", 6));
    // A record without the end mark: the new list has begun but is not complete.
    master.send(Rig::record("192.0.2.7", "Vorn Keep", "ulma", '2', '2', '8'));
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return core.list().Servs.size() == 1; }));
    w.rig.canvas.reset();
    core.flushDeferred();
    // Servs already holds the new server, yet the old rows stay on screen until the end mark
    // arrives, so the user never sees half a list.
    EXPECT_TRUE(core.showingKeptList());
    EXPECT_TRUE(keptListDrawn());
    master.send(std::string("E\n\0", 3));
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return core.master().ListComplete(); }));
    w.rig.canvas.reset();
    core.flushDeferred();
    EXPECT_FALSE(core.showingKeptList());
    EXPECT_TRUE(w.rig.canvas.textAt(3).starts_with("Vorn Keep"));
    // The colour must go back to normal together with the new rows.
    EXPECT_FALSE(allDrawnIn(w.rig.canvas, core.disabledText));
}

// ---- more than one master server: tried in order, each for 10 s at most

TEST(MasterFailover, EachNameInOrderTheNextAtOnceAndAHungOneGivenUpAfterTenSeconds) {
    // Three loopback addresses on the same port: one refuses, one accepts and stays silent, one
    // answers. Which of them is reached depends on the names and their order alone.
    RefusingPort refusing("127.0.0.2", kMasterPort);
    TcpPeer silent("127.0.0.3", kMasterPort); // takes the connection, never answers
    TcpPeer master("127.0.0.1", kMasterPort);
    ASSERT_TRUE(refusing.bound && silent.listening && master.listening);
    Rig rig;
    Scanner& core = rig.core();
    DebugListener debug;
    core.net().debugPort = debug.peer.port();
    rig.user.exists = true;
    // Tabs, doubled spaces and spaces at both ends separate the names and must not produce empty
    // ones.
    rig.user.values["Master server"] = StoredValue::ofText(" 127.0.0.2\t127.0.0.3  127.0.0.1 ");
    core.FormCreate();
    debug.peer.sendTo("127.0.0.1", core.net().debugLocalPort(), "\x02");
    ASSERT_TRUE(pumpUntil(rig, [&] { return core.net().DebugActive; }));
    EXPECT_EQ(core.session().masterHosts(),
              (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.1"}));

    // The refused first name goes straight on to the second, untold.
    ASSERT_TRUE(pumpUntil(rig, [&] { return waitReadable(silent.listenFd, 0); }));
    ASSERT_TRUE(silent.accept(0));
    // While names are left to try, a failure neither starts the reconnect timer nor shows in the
    // list.
    EXPECT_FALSE(rig.timer2().enabled());
    EXPECT_TRUE(rig.canvas.textAt(5).empty());
    // Pumping does not move the clock, so this is also the time at which the second attempt began.
    const uint32_t second = rig.clock.now();

    // At 9999 the silent master still has its chance, so the third must not be contacted; at 10000
    // the same tick gives it up and goes on to the next name.
    rig.clock.set(second + 9999);
    rig.timer1().fire();
    // Nothing is expected to happen, so the wait is kept short: it runs to its end each time the
    // test passes.
    EXPECT_FALSE(pumpUntil(
        rig, [&] { return waitReadable(master.listenFd, 0); }, 100));
    rig.clock.set(second + 10000);
    rig.timer1().fire();
    ASSERT_TRUE(pumpUntil(rig, [&] { return waitReadable(master.listenFd, 0); }));
    ASSERT_TRUE(master.accept(0));
    ASSERT_TRUE(pumpUntil(rig, [&] { return waitReadable(master.peerFd, 0); }));
    EXPECT_EQ(master.read(4), "?V\r\n");
    // A late word from the one given up on counts for nothing.
    silent.send(std::string("V099\n\0", 6));
    // The two versions differ so that the panel tells them apart: 0.75 comes from the live
    // connection, while 0.99 would mean that the abandoned one was still heard.
    master.send(std::string("V075\n\0", 6));
    ASSERT_TRUE(pumpUntil(rig, [&] { return core.master().MasterReady(); }));
    EXPECT_EQ(rig.window.panels[1], "Bexil Version: 0.75");
    EXPECT_EQ(rig.window.panels[0], "Master server: 127.0.0.1");
    EXPECT_EQ(core.chrome.StatusIPShowAt, rig.clock.now() + 5000);
    EXPECT_EQ(core.session().answeredMaster(), "127.0.0.1");
    EXPECT_FALSE(rig.timer2().enabled());
    // The messages arrive through a socket and have to be collected while pumping. The outcome of
    // the wait is not checked here, as the comparison below fails if one is missing.
    pumpUntil(rig, [&] {
        debug.collect();
        return debug.texts.size() >= 3 && debug.texts.back().ends_with("answered");
    });
    std::vector<std::string> told;
    for (const auto& t : debug.texts)
        if (t.starts_with("Master server")) told.push_back(t);
    // The first refusal came before the debug listener had answered.
    EXPECT_EQ(told, (std::vector<std::string>{"Master server 127.0.0.3: error 10060: timed out",
                                              "Master server 127.0.0.1 answered"}));
}

TEST(MasterFailover, OnlyTheLastFailureIsToldAndTheTickStartsAgainAtTheFirst) {
    // Held by a pointer so that the address can be freed later for a master that answers.
    auto first = std::make_unique<RefusingPort>("127.0.0.2", kMasterPort);
    TcpPeer silent("127.0.0.3", kMasterPort);
    ASSERT_TRUE(first->bound && silent.listening);
    Rig rig;
    Scanner& core = rig.core();
    core.net().MasterHost = "127.0.0.9"; // the built-in host: not asked when names are given
    core.session().masterOverride = "127.0.0.2 127.0.0.3";
    core.FormCreate();
    ASSERT_TRUE(pumpUntil(rig, [&] { return waitReadable(silent.listenFd, 0); }));
    ASSERT_TRUE(silent.accept(0));
    EXPECT_FALSE(rig.timer2().enabled());
    // The silent host was the last name, so running out of its time ends the whole round: now the
    // error is shown and the reconnect timer starts.
    rig.clock.advance(Session::kMasterAttemptMs);
    rig.timer1().fire();
    EXPECT_TRUE(core.lastAttemptFailed);
    EXPECT_TRUE(rig.timer2().enabled());
    EXPECT_EQ(rig.canvas.textAt(5), "Error 10060");
    EXPECT_EQ(rig.window.panels[0], "Error 10060: timed out");
    silent.closePeer();

    // The reconnect tick begins with the first name again.
    first.reset();
    TcpPeer nowUp("127.0.0.2", kMasterPort);
    ASSERT_TRUE(nowUp.listening);
    ASSERT_TRUE(rig.timer2().fire());
    EXPECT_TRUE(pumpUntil(rig, [&] { return waitReadable(nowUp.listenFd, 0); }));
    // The silent host still listens, so a connection waiting there would mean that the tick had
    // gone on from where the last round ended.
    EXPECT_FALSE(waitReadable(silent.listenFd, 0));
}

} // namespace

namespace {

// Counts how often the chat reported this line. Only the end of each line is compared, so whatever
// stands before it does not matter.
size_t serverCreatedLines(const Rig& rig) {
    const std::string created = "\xD1\xE5\xF0\xE2\xE5\xF0 \xF1\xEE\xE7\xE4\xE0\xED.";
    return size_t(std::count_if(rig.chatArea.lines.begin(), rig.chatArea.lines.end(),
                                [&](const std::string& l) { return l.ends_with(created); }));
}

// The chat host keeps its clients and its table through a retry of a failed
// master attempt; a master that closed a working connection re-runs it all.
TEST(Retry, AFailedAttemptsRetryLeavesTheChatAloneAClosedMasterRestartsIt) {
    {
        RefusingPort refusing("127.0.0.1", kMasterPort);
        ASSERT_TRUE(refusing.bound);
        Rig rig;
        rig.core().net().MasterHost = "127.0.0.1";
        rig.ini.values["User/Server"] = "1";
        rig.core().FormCreate();
        ASSERT_TRUE(pumpUntil(rig, [&] { return !rig.canvas.glyphs.empty(); }));
        const auto client = rig.tcp.listener().connectClient();
        // The rig's timers are manual ones, so the cast gives access to fire() and the timer's
        // work runs here and now.
        ASSERT_TRUE(static_cast<ManualTimer&>(*rig.core().chat().host().ServerTimer).fire());
        ASSERT_EQ(client->sent, std::vector<std::string>{"1"});
        ASSERT_TRUE(rig.timer2().fire());
        EXPECT_EQ(rig.core().startups, 2) << "the master was tried again";
        // Still the one line from the first start-up: although startups has risen to 2, the chat
        // part was not run again, and the client that connected before the retry is still counted
        // below.
        EXPECT_EQ(serverCreatedLines(rig), 1u);
        EXPECT_FALSE(rig.core().chat().host().UsersDirty) << "nobody is asked again";
        EXPECT_EQ(rig.core().chat().host().connectionCount(), 1u);
    }
    {
        WiredRig w;
        w.rig.ini.values["User/Server"] = "1";
        std::string first, answer;
        ASSERT_TRUE(w.start(first)) << w.failure;
        ASSERT_TRUE(w.version(answer));
        // This connection had worked and its version was answered, which is what sets this half
        // apart from the attempt that never got through.
        w.master.closePeer();
        ASSERT_TRUE(pumpUntil(w.rig, [&] { return w.core().master().Disconnected(); }));
        ASSERT_TRUE(w.rig.timer2().fire());
        // One line from the first start and one from the tick, which this time runs the chat's
        // start-up as well.
        EXPECT_EQ(serverCreatedLines(w.rig), 2u) << "the whole start-up again";
        EXPECT_TRUE(w.core().chat().host().UsersDirty);
    }
}

} // namespace
