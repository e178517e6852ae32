// The session's side of the history on the rig: when a list is recorded,
// once, with what; the setting; and a kill at any moment of the recording.
#include "history/read.h"
#include "tests/support/fakes.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace bexil;
using bexil::test::Rig;
using bexil::test::TempDir;

namespace {

constexpr int64_t kT0 = 1790000100;

struct HistoryRig {
    TempDir dir;
    std::string path = (dir.path / "history.sqlite").string();
    Rig rig;
    Session& session = rig.core().session();
    int64_t now = kT0;
    HistoryRig() {
        session.setHistoryFile(path);
        session.historyClock = [this] { return now; };
        rig.timer1().setEnabled(true);
    }
    void list(const std::string& records) {
        rig.connectedWithVersion();
        rig.feed(records);
        rig.endOfList();
    }
    // The 100 ms tick after `ms` more.
    void tickAfter(uint32_t ms) {
        rig.clock.advance(ms);
        rig.timer1().fire();
        if (auto* w = session.historyWriter()) w->wait();
    }
    std::vector<history::Sample> samples(const std::string& address) {
        return history::readServer(path, address, 0, INT64_MAX).server.samples;
    }
};

const std::string kTwo = Rig::record("127.0.0.2", "^1Kel Hollow", "kel", '0', '3', '8') +
                         Rig::record("127.0.0.3", "Vorn Deep", "vorn", '3', 'x', '8');

} // namespace

// 2 s after the end of the list, not before; the load's characters as digit
// values (a non-digit counts 0); no reply, no ping.
TEST(HistoryFeed, RecordedTwoSecondsAfterTheEnd) {
    HistoryRig h;
    h.list(kTwo);
    h.tickAfter(1900);
    EXPECT_FALSE(std::filesystem::exists(h.path)) << "opened before the first recording";
    h.tickAfter(100);
    const history::Reading kel = history::readServer(h.path, "127.0.0.2", 0, INT64_MAX);
    ASSERT_EQ(kel.status, history::ReadStatus::Ok);
    EXPECT_EQ(kel.server.hostName, "^1Kel Hollow");
    EXPECT_EQ(kel.server.map, "kel");
    ASSERT_EQ(kel.server.samples.size(), 1u);
    EXPECT_EQ(kel.server.samples[0].players, 3);
    EXPECT_EQ(kel.server.samples[0].maximum, 8);
    EXPECT_EQ(kel.server.samples[0].ping, std::nullopt);
    EXPECT_EQ(kel.server.samples[0].bucketStart, history::bucketOf(kT0));
    EXPECT_EQ(h.samples("127.0.0.3").at(0).players, 0);
    // Ticks after that record nothing more.
    h.now += 600;
    h.tickAfter(5000);
    EXPECT_EQ(h.samples("127.0.0.2").size(), 1u);
}

// Each complete list once: one that goes before its wait is over (a new
// request, the close) is recorded then; one that never came to its end, never.
TEST(HistoryFeed, EachCompleteListOnce) {
    HistoryRig h;
    // Stamped when handed over: the request of the second hands over the
    // first, the close the second.
    h.list(kTwo);
    h.list(kTwo);
    h.now += 300;
    h.rig.closeByMaster();
    h.now += 300;
    h.rig.connectedWithVersion();
    h.rig.feed(kTwo); // no end: never recorded
    h.tickAfter(3000);
    h.session.finishHistory();
    const auto got = h.samples("127.0.0.2");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bucketStart, history::bucketOf(kT0));
    EXPECT_EQ(got[1].bucketStart, history::bucketOf(kT0 + 300));
}

// "Save history" off: nothing is opened; on again from Setup, the next list is.
TEST(HistoryFeed, OffOpensNothing) {
    HistoryRig h;
    h.session.settings().SaveHistory = 0;
    h.list(kTwo);
    h.tickAfter(2000);
    h.session.finishHistory();
    EXPECT_EQ(h.session.historyWriter(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(h.path));
    h.rig.core().setup.boxes[BoxSaveHistory] = true;
    h.rig.core().setSetupText(FieldHistoryDays, "7");
    h.rig.core().setSetupText(FieldHistoryMiB, "0"); // out of range: kept
    h.rig.core().takeHistorySetup();
    EXPECT_EQ(h.session.settings().HistoryDays, 7);
    EXPECT_EQ(h.session.settings().HistoryMiB, Settings::kDefaultHistoryMiB);
    EXPECT_EQ(h.rig.core().setup.text(FieldHistoryMiB), "256");
    h.list(kTwo);
    h.tickAfter(2000);
    EXPECT_EQ(h.samples("127.0.0.2").size(), 1u);
}

// A damaged file at open: one message, the file moved aside, the list
// recorded in a new one; the listing goes on.
TEST(HistoryFeed, DamagedFileOneMessage) {
    HistoryRig h;
    test::spit(h.path, "Tarn Hold ledger, not a database");
    h.list(kTwo);
    h.tickAfter(2000);
    h.tickAfter(100); // the notice comes with the next tick
    ASSERT_EQ(h.rig.dialogs.boxes.size(), 1u);
    EXPECT_NE(h.rig.dialogs.boxes[0].text.find(".broken-"), std::string::npos);
    EXPECT_TRUE(h.rig.dialogs.errors.empty());
    EXPECT_EQ(h.samples("127.0.0.2").size(), 1u);
    h.now += 300;
    h.list(kTwo);
    h.tickAfter(2000);
    h.tickAfter(100);
    EXPECT_EQ(h.rig.dialogs.boxes.size(), 1u);
    EXPECT_EQ(h.samples("127.0.0.2").size(), 2u);
}

// A full disk: one error report, no more recording this run, and the
// listing goes on.
TEST(HistoryFeed, FullDiskOneReportThenNoMore) {
    HistoryRig h;
    h.list(kTwo);
    h.tickAfter(2000);
    ASSERT_NE(h.session.historyWriter(), nullptr);
    h.session.historyWriter()->capPagesForTest(1);
    std::string many;
    for (int i = 0; i < 400; ++i)
        many += Rig::record("127.0.3." + std::to_string(i % 250) + "." + std::to_string(i / 250),
                            std::string(60, 'k'), "kel", '0', '1', '8');
    h.now += 300;
    h.list(many);
    h.tickAfter(2000);
    h.tickAfter(100);
    ASSERT_EQ(h.rig.dialogs.errors.size(), 1u);
    EXPECT_NE(h.rig.dialogs.errors[0].find("could not be saved"), std::string::npos);
    EXPECT_TRUE(h.session.historyWriter()->stopped());
    for (int i = 0; i < 3; ++i) {
        h.now += 300;
        h.list(kTwo);
        h.tickAfter(2000);
        h.tickAfter(100);
    }
    EXPECT_EQ(h.rig.dialogs.errors.size(), 1u);
    EXPECT_EQ(h.session.list().Servs.size(), 2u);
    EXPECT_EQ(h.samples("127.0.0.2").size(), 1u);
}

// SIGKILL at random moments while list after list is recorded: the file
// passes integrity_check and holds every list the child had seen committed,
// each whole, one after the other.
TEST(HistoryFeed, KilledAtRandomLosesNoFinishedList) {
    TempDir dir;
    const std::string path = (dir.path / "history.sqlite").string();
    constexpr int kServers = 1000;
    constexpr int64_t kBase = 1800000000, kRun = 300000000; // bucket starts both
    std::mt19937 random(20261226);
    std::uniform_int_distribution<int> lifeMs(30, 700);
    int recorded = 0, rounds = 0, cutShort = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((recorded < 100 || rounds < 8) && std::chrono::steady_clock::now() < deadline) {
        const int64_t start = kBase + rounds * kRun;
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const std::string servers = std::to_string(kServers), from = std::to_string(start);
            ::execl(BEXIL_BINARY_DIR "/tests/history_crash_child", "history_crash_child",
                    path.c_str(), servers.c_str(), from.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        ::usleep(useconds_t(lifeMs(random)) * 1000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
        std::string said;
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
            said.append(buf, size_t(n));
        ::close(out[0]);
        int saved = 0;
        for (size_t at = 0; (at = said.find("saved ", at)) != std::string::npos; at += 6)
            saved = std::atoi(said.c_str() + at + 6);

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        auto number = [&](const std::string& sql) {
            sqlite3_stmt* s = nullptr;
            int64_t v = -1;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                v = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
            return v;
        };
        sqlite3_stmt* check = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
        sqlite3_finalize(check);
        const std::string range = " FROM sample WHERE bucket >= " + std::to_string(start) +
                                  " AND bucket < " + std::to_string(start + kRun);
        const int64_t buckets = number("SELECT count(DISTINCT bucket)" + range);
        const int64_t rows = number("SELECT count(*)" + range);
        const int64_t last = number("SELECT coalesce(max(bucket), 0)" + range);
        sqlite3_close(db);
        SCOPED_TRACE(testing::Message() << "round " << rounds << ", said saved " << saved);
        EXPECT_GE(buckets, saved);
        // At most the one list whose commit came just before the kill goes unsaid.
        EXPECT_LE(buckets, saved + 1);
        EXPECT_EQ(rows, buckets * kServers);
        if (buckets > 0) {
            EXPECT_EQ(last, start + (buckets - 1) * 300);
        }
        if (buckets == saved + 1) ++cutShort;
        recorded += int(buckets);
        ++rounds;
    }
    EXPECT_GE(recorded, 100) << "in " << rounds << " rounds";
    std::printf("%d lists recorded in %d rounds, %d committed unsaid\n", recorded, rounds,
                cutShort);
}
