// The list menu's "History..." in the window's hub: the selected server's
// samples read from the run's history file and handed to the window, what a
// file not made yet and one that is no database give, and nothing read while
// the history is off or no server is selected.
#include "tests/support/fakes.h"
#include "tests/support/history_week.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

using namespace bexil;
using bexil::test::Rig;

namespace {

// Saturday 26 December 2026, 12:00 UTC.
constexpr int64_t kNow = 1798286400;

class HistoryItem : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.connectedWithVersion();
        rig.feed(Rig::record("127.0.0.10", "^1Lab ^7Vashra", "irke", '3', '8', '8') +
                 Rig::record("127.0.0.11", "Kesh Hollow", "kesh", '0', '0', '8'));
        rig.endOfList();
        core.flushDeferred();
        // Set after the list, so that the hub's reading is all that touches it.
        core.session().setHistoryFile(db.string());
        core.historyNow = [] { return kNow; };
    }
    void select(const std::string& ip) {
        ASSERT_TRUE(core.list().selectRow(core.list().ip2shown(ip)));
        core.DrawServs();
    }
    void recordLab(int days) {
        test::LabHistory lab;
        lab.days = days;
        lab.end = kNow;
        std::string error;
        ASSERT_TRUE(test::recordLabHistory(db.string(), lab, error)) << error;
    }
    Rig rig;
    Scanner& core = rig.core();
    test::TempDir dir;
    std::filesystem::path db = dir.path / "BexilScanner" / "history.sqlite";
};

} // namespace

TEST_F(HistoryItem, ShowsTheSelectedServersSamplesAndItsBusyHours) {
    recordLab(3);
    select("127.0.0.10");
    ASSERT_TRUE(core.pbHistoryEnabled());
    core.pbHistoryClick();
    ASSERT_EQ(rig.window.histories.size(), 1u);
    const history::Picture& p = rig.window.histories[0];
    EXPECT_EQ(p.status, history::ReadStatus::Ok);
    EXPECT_EQ(p.now, kNow);
    EXPECT_EQ(p.server.address, "127.0.0.10");
    EXPECT_EQ(p.server.hostName, test::LabHistory().hostName); // as the history last saw it
    EXPECT_EQ(p.listedName, "^1Lab ^7Vashra");                 // as the list shows it
    // Three days of 5-minute buckets, less the three hours the lab was down.
    EXPECT_EQ(p.server.samples.size(), size_t(3 * 288 - 36));
    EXPECT_EQ(p.server.samples.back().bucketStart, kNow);
    EXPECT_EQ(p.busy.first, p.server.samples.front().bucketStart);
    EXPECT_EQ(p.busy.last, kNow);
    int counted = 0;
    for (const auto& day : p.busy.count)
        for (int n : day)
            counted += n;
    EXPECT_EQ(counted, int(p.server.samples.size()));

    // Another server of the list, never recorded: no samples, nothing wrong.
    select("127.0.0.11");
    core.pbHistoryClick();
    ASSERT_EQ(rig.window.histories.size(), 2u);
    EXPECT_EQ(rig.window.histories[1].status, history::ReadStatus::NoSamples);
    EXPECT_TRUE(rig.window.histories[1].server.samples.empty());
    EXPECT_EQ(rig.window.histories[1].listedName, "Kesh Hollow");
}

TEST_F(HistoryItem, AFileNotMadeYetHoldsNoSamplesAndOneThatIsNoDatabaseSaysWhy) {
    select("127.0.0.10");
    core.pbHistoryClick();
    ASSERT_EQ(rig.window.histories.size(), 1u);
    EXPECT_EQ(rig.window.histories[0].status, history::ReadStatus::NoSamples);
    EXPECT_EQ(rig.window.histories[0].error, "");
    EXPECT_FALSE(std::filesystem::exists(db)); // reading made none

    test::spit(db, std::string(4096, 'x'));
    core.pbHistoryClick();
    ASSERT_EQ(rig.window.histories.size(), 2u);
    EXPECT_EQ(rig.window.histories[1].status, history::ReadStatus::CannotOpen);
    EXPECT_NE(rig.window.histories[1].error, "");
    EXPECT_EQ(test::slurp(db), std::string(4096, 'x'));
}

TEST_F(HistoryItem, NothingIsReadWithoutASelectionAHistoryOrItsSetting) {
    recordLab(1);
    struct Case {
        const char* what;
        bool selected, saveHistory, file;
    };
    const Case cases[] = {
        {"no server selected", false, true, true},
        {"Save history off", true, false, true},
        {"no history this run", true, true, false},
    };
    for (const Case& c : cases) {
        core.list().SelectedServ = -1;
        core.list().SelectedIP.clear();
        if (c.selected) select("127.0.0.10");
        core.settings().SaveHistory = c.saveHistory ? 1 : 0;
        core.session().setHistoryFile(c.file ? db.string() : std::string());
        EXPECT_FALSE(core.pbHistoryEnabled()) << c.what;
        core.pbHistoryClick();
        EXPECT_TRUE(rig.window.histories.empty()) << c.what;
    }
    core.settings().SaveHistory = 1;
    core.session().setHistoryFile(db.string());
    EXPECT_TRUE(core.pbHistoryEnabled());
}
