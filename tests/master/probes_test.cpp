// The probes against a small receive queue: no more out at once than their
// replies fit in it, the rest sent as places free up, overdue probes giving
// their place up, and every ping timed from when its probe really left. The
// prober runs on a fake link; the shortfall's one trace runs on the hub.
#include "tests/support/fake_link.h"
#include "tests/support/fakes.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace bexil;
using namespace bexil::test;

namespace {

// A queue this small holds only a handful of replies.
constexpr int kSmallQueue = 4096;

// The prober on a fake link, with a list of its own that keeps each reply's
// ping at the row of its address.
struct ProbeBench {
    struct Row {
        std::string address;
        int32_t Ping = -1;
        int64_t PingUs = -1;
    };
    // Game servers at 127.0.9.2 upward, listed in that order.
    void listServers(size_t n) {
        for (size_t i = servers.size(); i < n; ++i) {
            servers.push_back("127.0.9." + std::to_string(i + 2));
            list(servers.back());
        }
    }
    void list(const std::string& address) {
        rows.push_back({address});
        probes.sendProbe(address);
    }
    // A new list: the old one goes.
    void emptyList() {
        rows.clear();
        probes.forget();
    }
    // Which servers got a probe since the last look, one probe each.
    std::vector<size_t> probed() {
        std::vector<size_t> out;
        for (size_t i = 0; i < servers.size(); ++i)
            if (takeProbe(i)) out.push_back(i);
        return out;
    }
    // The next probe server i got and nobody looked at yet.
    bool takeProbe(size_t i) {
        auto& sent = link.udpSent;
        const auto it =
            std::find_if(sent.begin() + long(seen_), sent.end(), [&](const FakeLink::Sent& d) {
                return d.address == servers[i] && d.port == kGamePort;
            });
        if (it == sent.end()) return false;
        // Looked at: moved before the unseen ones, their order kept.
        std::rotate(sent.begin() + long(seen_), it, it + 1);
        ++seen_;
        return true;
    }
    void reply(size_t i) { link.arrive(servers[i]); }
    // Reads what waits, as a read notice does; then whether done() holds.
    bool takeUntil(const std::function<bool()>& done) {
        take();
        return done();
    }
    void take() {
        probes.takeReplies([&](const ProbeReply& r) {
            for (Row& row : rows)
                if (row.address == r.address) {
                    row.Ping = r.ping;
                    row.PingUs = r.pingUs;
                    return true;
                }
            return false;
        });
    }
    static std::vector<size_t> range(size_t from, size_t to) {
        std::vector<size_t> v;
        for (size_t i = from; i < to; ++i)
            v.push_back(i);
        return v;
    }

    ManualClock clock{1000000};
    FakeLink link;
    Prober probes{link, clock};
    std::vector<std::string> servers;
    std::vector<Row> rows;

  private:
    size_t seen_ = 0;
};

class Pacing : public ::testing::Test, protected ProbeBench {
  protected:
    void SetUp() override {
        // What the socket layer obtains for a small queue: the kernel's
        // figure is twice the room asked for.
        link.buffer = {1 << 16, kSmallQueue, 2 * kSmallQueue, false};
        probes.socketsOpened();
        window = probes.window();
        ASSERT_GE(window, 1u);
        ASSERT_LT(window, 32u) << "the cap did not take";
    }

    size_t window = 0;
};

TEST_F(Pacing, NoMoreProbesOutThanTheQueueHoldsAndTheRestAsPlacesFree) {
    probes.setPingFromArrival(false);
    listServers(window + 3);
    // The first `window` records are probed at once, in list order.
    EXPECT_EQ(probed(), range(0, window));
    EXPECT_EQ(probes.waiting(), 3u);
    EXPECT_EQ(probes.outstanding(), window);

    // A reply frees one place: the next server in the list goes out.
    reply(0);
    ASSERT_TRUE(takeUntil([&] { return rows[0].Ping != -1; }));
    EXPECT_EQ(probed(), std::vector<size_t>{window});
    EXPECT_EQ(probes.waiting(), 2u);

    // Silent servers give their places up once overdue; the last two leave
    // then, and their pings count from then, not from their records.
    clock.advance(Prober::kAnswerTimeoutMs - 1);
    probes.tick();
    EXPECT_TRUE(probed().empty());
    clock.advance(1);
    probes.tick();
    EXPECT_EQ(probed(), range(window + 1, window + 3));
    EXPECT_EQ(probes.waiting(), 0u);
    const size_t late = window + 2;
    clock.advance(40);
    reply(late);
    ASSERT_TRUE(takeUntil([&] { return rows[late].Ping != -1; }));
    EXPECT_EQ(rows[late].Ping, 20);
    EXPECT_EQ(rows[late].PingUs, 20000);
    EXPECT_EQ(probes.probesSent(), window + 3);
}

TEST_F(Pacing, AnEmptiedListDropsItsWaitingProbesAndOldRepliesGiveNoPing) {
    probes.setPingFromArrival(false);
    listServers(window + 2);
    EXPECT_EQ(probed(), range(0, window));
    // A new list: the two waiting probes are not sent for servers gone.
    emptyList();
    EXPECT_EQ(probes.waiting(), 0u);
    clock.advance(Prober::kAnswerTimeoutMs / 2);
    probes.tick();
    EXPECT_TRUE(probed().empty());

    // The first server is listed again; the old probes still fill the
    // window, so its new probe waits.
    list("127.0.9.2");
    EXPECT_TRUE(probed().empty());
    // The reply to the old list's probe arrives: it is no ping for the new
    // entry, but its place goes to the waiting probe.
    reply(0);
    take();
    EXPECT_EQ(rows[0].Ping, -1);
    ASSERT_EQ(probed(), std::vector<size_t>{0});
    clock.advance(30);
    reply(0);
    ASSERT_TRUE(takeUntil([&] { return rows[0].Ping != -1; }));
    EXPECT_EQ(rows[0].Ping, 15);
}

// Timed by the kernel's stamps, a busy program gets the ping an idle one does.
TEST_F(Pacing, APingIsTheRoundTripOnTheWireWhateverKeepsTheProgramBusy) {
    listServers(window + 1);
    // The answer arrives at once but the program gets to it 300 ms later,
    // by the wall clock and by its ticks.
    const bool first = takeProbe(0);
    ASSERT_TRUE(first);
    reply(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock.advance(300);
    ASSERT_TRUE(takeUntil([&] { return rows[0].Ping != -1; }));
    EXPECT_LT(rows[0].Ping, 50);
    EXPECT_EQ(rows[0].Ping, rows[0].PingUs / 1000);
    // The last server's probe waited those 300 ms for that place; its ping
    // starts when it left.
    const size_t waited = window;
    const bool late = takeProbe(waited);
    ASSERT_TRUE(late);
    reply(waited);
    ASSERT_TRUE(takeUntil([&] { return rows[waited].Ping != -1; }));
    EXPECT_LT(rows[waited].Ping, 50);
    EXPECT_GE(rows[waited].PingUs, 0);
}

// A burst of replies is read in batches; each server gets its own ping and
// the places they free go to the probes still waiting.
TEST(PacingBatches, EveryReplyOfABurstIsTakenAndMatchedToItsServer) {
    ProbeBench b;
    // The queue the rig's ask obtains; batches smaller than a burst.
    b.link.buffer = {1 << 16, 1 << 16, 1 << 17, false};
    b.link.batchMax = 50;
    b.probes.socketsOpened();
    b.probes.setPingFromArrival(false);
    const size_t n = b.probes.window() + b.probes.window() / 2;
    ASSERT_LT(n, 700u);
    for (size_t i = 0; i < n; ++i) {
        b.servers.push_back("127.0." + std::to_string(10 + i / 250) + "." +
                            std::to_string(2 + i % 250));
        b.list(b.servers.back());
    }
    // Two rounds: everyone probed answers at once, then the program reads.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        size_t answered = 0;
        for (size_t i = 0; i < n; ++i)
            if (b.takeProbe(i)) {
                b.reply(i);
                ++answered;
            }
        EXPECT_EQ(answered, round == 0 ? b.probes.window() : n - b.probes.window());
        b.clock.advance(10);
        ASSERT_TRUE(
            b.takeUntil([&] { return b.probes.pingsTaken() == (round == 0 ? answered : n); }));
    }
    for (size_t i = 0; i < n; ++i)
        EXPECT_NE(b.rows[i].Ping, -1) << b.rows[i].address;
    EXPECT_EQ(b.probes.outstanding(), 0u);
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
        pumpUntil(
            w.rig, [] { return false; }, 100);
        listener.collect();
        const std::string text = "receive buffer: asked 65536, got " + std::to_string(b.got);
        EXPECT_EQ(std::count(listener.texts.begin(), listener.texts.end(), text), c.told ? 1 : 0)
            << text;
    }
}

} // namespace
