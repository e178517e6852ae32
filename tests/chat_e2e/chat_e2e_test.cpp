// The scanner playing chat host, as a process of its own (offscreen), against
// clients of the test's own: 255 held and the 256th refused, a client that
// floods and one that never reads, and a flood of messages without a type.
// The figures the issue asks for are printed on the way.
#include "peer.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

using namespace chate2e;

namespace {

constexpr int kMaxClients = 255;
constexpr auto kPoll = 250ms;
// What the host may grow by under a flood: its buffers of 64 KiB a connection
// each way and the log's last lines; without those bounds it grows by the
// flood itself.
constexpr long kGrowthKiB = 6 * 1024;
#ifdef __SANITIZE_ADDRESS__
// The sanitizer's allocator keeps what is freed for a while: no figure to hold it to.
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

class ChatHost : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream ini(conf.file("bs_conf.ini"), std::ios::binary);
        // Весса in Windows-1251.
        ini << "[User]\r\nName=\xC2\xE5\xF1\xF1\xE0\r\nIP=127.0.0.1\r\nPort=7777\r\nServer=1\r\n";
        ini.close();
        host = std::make_unique<e2e::Process>(
            BEXIL_SCANNER_EXE,
            std::vector<std::string>{"--master", "127.0.0.1", "--config-dir", conf.path()},
            std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"},
                                               {"XDG_CONFIG_HOME", user.path()}});
    }
    void TearDown() override { host->signal(SIGTERM), host->wait(10s); }
    // Clients connected one after the other, each asked for its nick once in.
    std::vector<Peer> join(size_t n, int receiveBuffer = 0) {
        std::vector<Peer> peers;
        for (size_t i = 0; i < n; ++i) {
            peers.emplace_back(10s, receiveBuffer);
            EXPECT_TRUE(peers.back().ok()) << "client " << i;
        }
        for (auto& p : peers)
            EXPECT_TRUE(p.waitFor("1", 5s));
        return peers;
    }
    long rss() const { return residentKiB(host->pid()); }

    e2e::TempDir conf, user;
    std::unique_ptr<e2e::Process> host;
};

TEST_F(ChatHost, Holds255ClientsRefusesThe256thAndRelaysToTheRest) {
    std::vector<Peer> peers = join(kMaxClients);
    Peer refused(2s);
    ASSERT_TRUE(refused.ok()) << "the system accepts it before the host sees it";
    EXPECT_TRUE(refused.waitClosed(3s)) << "the host closes it at once";
    EXPECT_EQ(refused.received, "");
    for (auto& p : peers)
        p.received.clear();
    const std::string line = chatLine("Last", "to all");
    ASSERT_TRUE(peers.back().send(line));
    for (int i = 0; i < kMaxClients - 1; ++i)
        ASSERT_TRUE(peers[size_t(i)].waitFor(line, 3s)) << "client " << i;
    std::this_thread::sleep_for(2 * kPoll);
    peers.back().pump();
    EXPECT_EQ(peers.back().received.find(line), std::string::npos) << "not back to the sender";
    std::printf("[ figure ] host with 255 clients: VmRSS %ld KiB\n", rss());
}

TEST_F(ChatHost, AFloodAndAClientThatNeverReadsLeaveTheMemoryBoundedAndTheRestServed) {
    // In list order: the flood, one that never reads, one that watches, one that talks.
    std::vector<Peer> peers = join(1);
    peers.emplace_back(10s, 4096); // never read from here on
    auto more = join(2);
    for (auto& p : more)
        peers.push_back(std::move(p));
    Peer& flood = peers[0];
    Peer& watcher = peers[2];
    Peer& talker = peers[3];
    std::this_thread::sleep_for(4 * kPoll);
    const long before = rss();

    constexpr size_t kFlood = 10u << 20;
    const std::string chunk(64 * 1024, '0');
    size_t offered = 0;
    long peak = before;
    std::vector<long> delaysMs;
    const auto start = std::chrono::steady_clock::now();
    auto nextMark = start;
    int marks = 0;
    while (std::chrono::steady_clock::now() - start < 8s) {
        if (offered < kFlood) offered += flood.offer(chunk);
        flood.pump();
        talker.pump();
        if (std::chrono::steady_clock::now() >= nextMark) {
            const std::string mark = chatLine("Dorn", "mark " + std::to_string(marks++));
            const size_t from = watcher.received.size();
            const auto sent = std::chrono::steady_clock::now();
            ASSERT_TRUE(talker.send(mark));
            ASSERT_TRUE(watcher.waitFor(mark, 3s, from)) << mark;
            delaysMs.push_back(long(
                std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent)
                    .count()));
            watcher.received.clear();
            nextMark = sent + 700ms;
        }
        watcher.pump();
        watcher.received.erase(0,
                               watcher.received.size() > 1024 ? watcher.received.size() - 1024 : 0);
        peak = std::max(peak, rss());
        std::this_thread::sleep_for(5ms);
    }
    std::sort(delaysMs.begin(), delaysMs.end());
    std::printf("[ figure ] flood: %zu of %zu bytes taken in 8 s; host VmRSS %ld KiB before, "
                "%ld KiB at most, VmHWM %ld KiB\n",
                offered, kFlood, before, peak, residentKiB(host->pid(), "VmHWM:"));
    std::printf("[ figure ] a line from the client after the flood: median %ld ms, max %ld ms\n",
                delaysMs[delaysMs.size() / 2], delaysMs.back());
    EXPECT_GT(offered, size_t(1) << 20) << "the flood went on without pause";
    if (kMemoryMeasured) EXPECT_LT(peak - before, kGrowthKiB) << "the host's memory stays bounded";
    EXPECT_LE(delaysMs.back(), long(3 * kPoll / 1ms)) << "within a poll or two";
}

TEST_F(ChatHost, AClientThatNeverReadsCannotGrowTheHostsMemory) {
    // Eight talkers each fill every poll with two 30 KiB lines, which the host
    // relays to it as well: far more than the system's buffers hold. A talker
    // has two lines at most on their way, till its neighbour has them, so
    // that no read of the host reaches the cap (the reads after it would be
    // dropped); after a second it goes on regardless.
    constexpr size_t kTalkers = 8;
    constexpr int kInFlight = 2;
    std::vector<Peer> peers;
    peers.emplace_back(10s, 4096);
    EXPECT_TRUE(peers[0].waitFor("1", 5s));
    for (auto& p : join(kTalkers))
        peers.push_back(std::move(p));
    std::this_thread::sleep_for(4 * kPoll);
    const long before = rss();
    std::vector<std::string> lines, heads;
    for (size_t i = 0; i < peers.size(); ++i) {
        heads.push_back("]  T" + std::to_string(i) + ":  ");
        lines.push_back(chatLine("T" + std::to_string(i), ""));
        lines.back() += std::string(30 * 1024 - lines.back().size(), 'b');
    }
    const auto neighbour = [&](size_t i) { return i % kTalkers + 1; };
    std::vector<int> inFlight(peers.size(), 0);
    std::vector<std::chrono::steady_clock::time_point> sentAt(peers.size());
    long peak = before;
    size_t relayed = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 6s) {
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 1; i < peers.size(); ++i) {
            if (now - sentAt[i] > 1s) inFlight[i] = 0;
            // Whole lines in one send, so every read of the host starts with one.
            for (; inFlight[i] < kInFlight; ++inFlight[i]) {
                EXPECT_TRUE(peers[i].send(lines[i]));
                sentAt[i] = now;
            }
        }
        for (size_t j = 1; j < peers.size(); ++j) {
            peers[j].pump();
            for (size_t i = 1; i < peers.size(); ++i) {
                if (neighbour(i) != j) continue;
                for (size_t at = 0;
                     (at = peers[j].received.find(heads[i], at)) != std::string::npos; ++at)
                    inFlight[i] = std::max(0, inFlight[i] - 1);
            }
            relayed += peers[j].received.size();
            peers[j].received.clear();
        }
        peak = std::max(peak, rss());
        std::this_thread::sleep_for(5ms);
    }
    std::printf("[ figure ] never reads: %zu MiB relayed to each of the others in 6 s; host VmRSS "
                "%ld KiB before, %ld KiB at most\n",
                (relayed / kTalkers) >> 20, before, peak);
    EXPECT_GT(relayed / kTalkers, size_t(8) << 20) << "more than the system's buffers hold";
    if (kMemoryMeasured) EXPECT_LT(peak - before, kGrowthKiB);
}

TEST_F(ChatHost, MessagesWithoutATypeNeverStallTheConnectionsAfterThem) {
    std::vector<Peer> peers = join(3);
    Peer& stray = peers[0];
    Peer& talker = peers[1];
    Peer& watcher = peers[2];
    long worst = 0;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(stray.send("x stray " + std::to_string(i)));
        const std::string mark = chatLine("Orm", "mark " + std::to_string(i));
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(talker.send(mark));
        ASSERT_TRUE(watcher.waitFor(mark, 3s)) << mark;
        worst = std::max(worst, long(std::chrono::duration_cast<milliseconds>(
                                         std::chrono::steady_clock::now() - sent)
                                         .count()));
        std::this_thread::sleep_for(kPoll);
    }
    EXPECT_LE(worst, long(3 * kPoll / 1ms));
    std::printf("[ figure ] lines after a stray client: at most %ld ms\n", worst);
}

} // namespace
