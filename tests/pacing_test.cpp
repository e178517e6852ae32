// The probes against a small receive queue: no more out at once than their
// replies fit in it, the rest sent as places free up, overdue probes giving
// their place up, and every ping timed from when its probe really left.
#include "support/fakes.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace bexil;
using namespace bexil::test;

namespace {

// A queue this small holds only a handful of replies.
constexpr int kSmallQueue = 4096;

class Pacing : public ::testing::Test {
  protected:
    void SetUp() override {
        core.net().udpReceiveCap = kSmallQueue;
        ASSERT_TRUE(core.net().OpenSockets(kLocalTcpPort)) << core.net().NetError;
        core.probes().socketsOpened();
        window = core.probes().window();
        ASSERT_GE(window, 1u);
        ASSERT_LT(window, 32u) << "the cap did not take";
        rig.queue.setHook([this](const Message& m, bool& handled) { core.AppMessage(m, handled); });
    }
    // Game servers at 127.0.9.2 upward, listed in that order.
    void listServers(size_t n) {
        for (size_t i = servers.size(); i < n; ++i) {
            const std::string ip = "127.0.9." + std::to_string(i + 2);
            servers.push_back(std::make_unique<UdpPeer>(ip, kGamePort));
            ASSERT_TRUE(servers.back()->bound) << ip << ":10003 is taken";
            rig.feed(Rig::record(ip, "Tarn Keep", "tarn", '0', '1', '8'));
        }
    }
    // Which servers got a probe since the last look.
    std::vector<size_t> probed(int ms = 100) {
        std::vector<size_t> out;
        for (size_t i = 0; i < servers.size(); ++i)
            if (auto d = servers[i]->receive(ms)) {
                out.push_back(i);
                last[i] = *d;
            }
        return out;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            rig.watcher.pollOnce(30);
            rig.queue.drain();
        }
    }
    static std::vector<size_t> range(size_t from, size_t to) {
        std::vector<size_t> v;
        for (size_t i = from; i < to; ++i)
            v.push_back(i);
        return v;
    }

    Rig rig;
    Scanner& core = rig.core();
    size_t window = 0;
    std::vector<std::unique_ptr<UdpPeer>> servers;
    std::map<size_t, Datagram> last;
};

TEST_F(Pacing, NoMoreProbesOutThanTheQueueHoldsAndTheRestAsPlacesFree) {
    core.probes().pingFromArrival = false;
    listServers(window + 3);
    // The first `window` records are probed at once, in list order.
    EXPECT_EQ(probed(), range(0, window));
    EXPECT_EQ(core.probes().waiting(), 3u);
    EXPECT_EQ(core.probes().outstanding(), window);

    // A reply frees one place: the next server in the list goes out.
    servers[0]->replyTo(last[0], "x");
    ASSERT_TRUE(pumpUntil(rig, [&] { return core.list().Servs[0].Ping != -1; }));
    EXPECT_EQ(probed(), std::vector<size_t>{window});
    EXPECT_EQ(core.probes().waiting(), 2u);

    // Silent servers give their places up once overdue; the last two leave
    // then, and their pings count from then, not from their records.
    rig.clock.advance(Prober::kAnswerTimeoutMs - 1);
    core.Timer1Timer();
    EXPECT_TRUE(probed(30).empty());
    rig.clock.advance(1);
    core.Timer1Timer();
    EXPECT_EQ(probed(), range(window + 1, window + 3));
    EXPECT_EQ(core.probes().waiting(), 0u);
    const size_t late = window + 2;
    rig.clock.advance(40);
    servers[late]->replyTo(last[late], "x");
    ASSERT_TRUE(pumpUntil(rig, [&] { return core.list().Servs[late].Ping != -1; }));
    EXPECT_EQ(core.list().Servs[late].Ping, 20);
    EXPECT_EQ(core.list().Servs[late].PingUs, 20000);
    EXPECT_EQ(core.probes().probesSent(), window + 3);
}

TEST_F(Pacing, AnEmptiedListDropsItsWaitingProbesAndOldRepliesGiveNoPing) {
    core.probes().pingFromArrival = false;
    listServers(window + 2);
    EXPECT_EQ(probed(), range(0, window));
    // A new list: the two waiting probes are not sent for servers gone.
    core.list().clearRecords();
    core.probes().forget();
    EXPECT_EQ(core.probes().waiting(), 0u);
    rig.clock.advance(Prober::kAnswerTimeoutMs / 2);
    core.Timer1Timer();
    EXPECT_TRUE(probed(30).empty());

    // The first server is listed again; the old probes still fill the
    // window, so its new probe waits.
    rig.feed(Rig::record("127.0.9.2", "Tarn Keep", "tarn", '0', '1', '8'));
    EXPECT_TRUE(probed(30).empty());
    // The reply to the old list's probe arrives: it is no ping for the new
    // entry, but its place goes to the waiting probe.
    servers[0]->replyTo(last[0], "x");
    settle();
    EXPECT_EQ(core.list().Servs[0].Ping, -1);
    ASSERT_EQ(probed(), std::vector<size_t>{0});
    rig.clock.advance(30);
    servers[0]->replyTo(last[0], "x");
    ASSERT_TRUE(pumpUntil(rig, [&] { return core.list().Servs[0].Ping != -1; }));
    EXPECT_EQ(core.list().Servs[0].Ping, 15);
}

// Timed by the kernel's stamps, a busy program gets the ping an idle one does.
TEST_F(Pacing, APingIsTheRoundTripOnTheWireWhateverKeepsTheProgramBusy) {
    listServers(window + 1);
    // The answer leaves at once but the program gets to it 300 ms later.
    const auto first = servers[0]->receive();
    ASSERT_TRUE(first);
    servers[0]->replyTo(*first, "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(pumpUntil(rig, [&] { return core.list().Servs[0].Ping != -1; }));
    EXPECT_LT(core.list().Servs[0].Ping, 50);
    EXPECT_EQ(core.list().Servs[0].Ping, core.list().Servs[0].PingUs / 1000);
    // The last server's probe waited those 300 ms for that place; its ping
    // starts when it left.
    const size_t waited = window;
    const auto late = servers[waited]->receive();
    ASSERT_TRUE(late);
    servers[waited]->replyTo(*late, "x");
    ASSERT_TRUE(pumpUntil(rig, [&] { return core.list().Servs[waited].Ping != -1; }));
    EXPECT_LT(core.list().Servs[waited].Ping, 50);
    EXPECT_GE(core.list().Servs[waited].PingUs, 0);
}

// A burst of replies is read in batches; each server gets its own ping and
// the places they free go to the probes still waiting.
TEST(PacingBatches, EveryReplyOfABurstIsTakenAndMatchedToItsServer) {
    Rig rig;
    Scanner& core = rig.core();
    ASSERT_TRUE(core.net().OpenSockets(kLocalTcpPort)) << core.net().NetError;
    core.probes().socketsOpened();
    core.probes().pingFromArrival = false;
    rig.queue.setHook([&](const Message& m, bool& handled) { core.AppMessage(m, handled); });
    const size_t n = core.probes().window() + core.probes().window() / 2;
    ASSERT_LT(n, 700u);
    std::vector<std::unique_ptr<UdpPeer>> servers;
    for (size_t i = 0; i < n; ++i) {
        const std::string ip =
            "127.0." + std::to_string(10 + i / 250) + "." + std::to_string(2 + i % 250);
        servers.push_back(std::make_unique<UdpPeer>(ip, kGamePort));
        ASSERT_TRUE(servers.back()->bound) << ip;
        rig.feed(Rig::record(ip, "Osk Bastion", "osk", '7', '8', '8'));
    }
    // Two rounds: everyone probed answers at once, then the program reads.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        size_t answered = 0;
        rig.watcher.pollOnce(20);
        for (auto& s : servers)
            if (auto d = s->receive(0)) {
                s->replyTo(*d, "x");
                ++answered;
            }
        EXPECT_EQ(answered, round == 0 ? core.probes().window() : n - core.probes().window());
        rig.clock.advance(10);
        ASSERT_TRUE(pumpUntil(rig, [&] { return core.probes().pingsTaken == (round == 0 ? answered : n); }));
    }
    for (size_t i = 0; i < n; ++i)
        EXPECT_NE(core.list().Servs[i].Ping, -1) << core.list().Servs[i].IP;
    EXPECT_EQ(core.probes().outstanding(), 0u);
}

// A queue smaller than asked is said once on the debug channel, as soon as
// the listener has answered; a queue as asked is not mentioned.
TEST(ReceiveQueue, AShortfallIsToldOnceOnTheDebugChannel) {
    const struct {
        const char* name;
        int cap;
        bool told;
    } cases[] = {{"capped", kSmallQueue, true}, {"as asked", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugListener listener;
        WiredRig w;
        Scanner& core = w.core();
        core.net().udpReceiveAsk = 1 << 16;
        core.net().udpReceiveCap = c.cap;
        core.net().debugPort = listener.peer.port();
        std::string first, answer;
        ASSERT_TRUE(w.start(first)) << w.failure;
        const auto& b = core.net().udpReceiveBuffer();
        EXPECT_EQ(b.asked, 1 << 16);
        EXPECT_EQ(b.got < b.asked, c.told) << b.got;
        listener.peer.sendTo("127.0.0.1", core.net().debugLocalPort(), "\x02");
        ASSERT_TRUE(pumpUntil(w.rig, [&] { return core.net().DebugActive; }));
        ASSERT_TRUE(w.version(answer));
        // A second list asked for says nothing more.
        ASSERT_TRUE(w.endOfList());
        w.rig.clock.advance(20000);
        w.rig.timer1().fire();
        core.iRefreshClick();
        pumpUntil(w.rig, [] { return false; }, 100);
        listener.collect();
        const std::string text =
            "receive buffer: asked 65536, got " + std::to_string(b.got);
        EXPECT_EQ(std::count(listener.texts.begin(), listener.texts.end(), text), c.told ? 1 : 0)
            << text;
    }
}

} // namespace
