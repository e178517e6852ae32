// No dead end after a failed connection: the reconnect tick retries it, and
// Refresh without a connection reconnects at once, at most once a second.
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

using namespace bexil;
using namespace bexil::test;

namespace {

bool wholeAreaCleared(const RecordingCanvas& c) {
    return std::any_of(c.fills.begin(), c.fills.end(), [](const RecordingCanvas::Fill& f) {
        return f.left == 0 && f.top == 0 && f.right == kListWidth && f.bottom == kListHeight;
    });
}

class MasterDownAtStart : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(refusing->bound) << "someone listens on 10003";
        core.net().MasterHost = "127.0.0.1";
        core.FormCreate();
        rig.canvas.reset();
        ASSERT_TRUE(pumpUntil(rig, [&] { return !rig.canvas.glyphs.empty(); }));
        ASSERT_EQ(rig.canvas.textAt(5), "Error 10061");
        startedAt = rig.clock.now();
        refusing.reset(); // the master comes up
    }
    // The master takes the connection; the whole conversation to the list.
    bool masterAnswers(TcpPeer& master) {
        const auto heard = [&](const std::string& command) {
            return pumpUntil(rig, [&] { return waitReadable(master.peerFd, 0); }) &&
                   master.read(command.size()) == command;
        };
        if (!master.accept(2000) || !heard("?V\r\n")) return false;
        master.send(std::string("V075\n\0", 6));
        if (!heard("?G\r\n")) return false;
        master.send(Rig::record("127.0.0.9", "Kesh Hollow", "vashra", '0', '3', '8') +
                    std::string("E\n\0", 3));
        return pumpUntil(
            rig, [&] { return core.master().ListComplete() && !core.list().Servs.empty(); });
    }

    std::unique_ptr<RefusingPort> refusing =
        std::make_unique<RefusingPort>("127.0.0.1", kMasterPort);
    Rig rig;
    Scanner& core = rig.core();
    uint32_t startedAt = 0;
};

TEST_F(MasterDownAtStart, TheNextReconnectTickListsItsServersByItself) {
    TcpPeer master("127.0.0.1", kMasterPort);
    ASSERT_TRUE(master.listening);
    ASSERT_TRUE(rig.timer2().enabled());
    rig.canvas.reset();
    ASSERT_TRUE(rig.timer2().fire());
    EXPECT_EQ(core.startups, 2);
    EXPECT_EQ(core.Caption, "Connecting... \xB9"
                            "1");
    // The error stays in the list until the retry gets through.
    EXPECT_FALSE(wholeAreaCleared(rig.canvas));
    ASSERT_TRUE(masterAnswers(master));
    core.flushDeferred();
    EXPECT_EQ(rig.window.caption, "Tirvane - 1 servers / 3 players.");
    EXPECT_EQ(rig.canvas.textAt(3).substr(0, 11), "Kesh Hollow");
}

TEST_F(MasterDownAtStart, AFailedRetryIsRetriedAgain) {
    RefusingPort stillDown("127.0.0.1", kMasterPort);
    ASSERT_TRUE(stillDown.bound);
    for (int tick = 1; tick <= 3; ++tick) {
        rig.canvas.reset();
        ASSERT_TRUE(rig.timer2().fire());
        ASSERT_TRUE(pumpUntil(rig, [&] { return !rig.canvas.glyphs.empty(); }));
        EXPECT_EQ(rig.canvas.textAt(5), "Error 10061");
        EXPECT_TRUE(rig.timer2().enabled());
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
    w.master.closePeer();
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return w.core().master().Disconnected(); }));
    w.rig.clock.advance(1000);
    w.core().iRefreshClick();
    EXPECT_EQ(w.core().startups, 2);
    EXPECT_TRUE(w.master.accept(2000));
}

} // namespace

namespace {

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
        ASSERT_TRUE(static_cast<ManualTimer&>(*rig.core().chat().host().ServerTimer).fire());
        ASSERT_EQ(client->sent, std::vector<std::string>{"1"});
        ASSERT_TRUE(rig.timer2().fire());
        EXPECT_EQ(rig.core().startups, 2) << "the master was tried again";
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
        w.master.closePeer();
        ASSERT_TRUE(pumpUntil(w.rig, [&] { return w.core().master().Disconnected(); }));
        ASSERT_TRUE(w.rig.timer2().fire());
        EXPECT_EQ(serverCreatedLines(w.rig), 2u) << "the whole start-up again";
        EXPECT_TRUE(w.core().chat().host().UsersDirty);
    }
}

} // namespace
