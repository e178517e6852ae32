// What is kept up to date between redraws (the shown rows, the rows by
// address, the web script's lines) against the same computed from scratch,
// over random runs of records, replies, sorts, filters and refreshes.
#include "tests/support/fakes.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <random>

using namespace bexil;
using bexil::test::Rig;
using bexil::test::slurp;
using bexil::test::TempDir;

namespace {

// Few addresses, so that some servers share one; types with and without a
// filter bit; host names with colour codes and characters a page must escape.
const char* const kHosts[] = {"Kesh Hollow", "^1Vorn^7 Keep", "Ulma <Reach>", "Ost\"rakh",
                              "^^2Irke Fen", "Sorv & Gate",   "Thas'Mire",    "^"};
const char* const kMaps[] = {"vashra", "kel", "ul\\ma", "drev", "zov", ""};
const char kTypeCodes[] = {'0', '1', '2', '3', '4', '5', '7', 'x'};
const char* const kTypes[] = {"DM", "TDM", "CTF", "RAIL", "PRAC", "DOM", "7", "x"};
// 0x3F sets the six lowest bits at once; the others set none, one or two.
const uint8_t kFilters[] = {0, kFilterDM, kFilterCTF | kFilterRAIL, 0x3F, kFilterTDM | kFilterDOM};
// A run of 300 steps adds far more than 24 records unless it is cleared, so shared addresses are
// the rule and not a rare case.
constexpr int kAddresses = 24;

std::string address(int k) {
    return "10.7." + std::to_string(k / 10) + "." + std::to_string(k % 10 + 2);
}

// The array is taken by reference so that its length N is deduced; a table can grow without a
// change here.
template <class T, size_t N> const T& pick(std::mt19937& rng, const T (&items)[N]) {
    return items[rng() % N];
}

// The reference for the shown rows: one pass over everything, in the order of the list, with
// nothing remembered from the call before.
std::vector<TServ> plainFilter(const std::vector<TServ>& servs, uint8_t filter) {
    std::vector<TServ> shown;
    for (const TServ& s : servs)
        if (ServerList::filterServ(s.GameType, filter)) shown.push_back(s);
    return shown;
}

// Searches from the end because the last row wins when servers share an address: with rows 2 and 7
// alike the answer is 7. An address that is absent gives -1.
int plainLast(const std::vector<TServ>& rows, const std::string& ip) {
    for (int i = int(rows.size()) - 1; i >= 0; --i)
        if (rows[size_t(i)].IP == ip) return i;
    return -1;
}

// Only the first character of Load counts, so "7/8" adds 7 and an empty Load adds nothing. This
// holds for player counts of one digit, which is all that randomServ() makes.
int plainPlayers(const std::vector<TServ>& rows) {
    int sum = 0;
    for (const TServ& s : rows)
        sum += s.Load.empty() ? 0 : int(uint8_t(s.Load[0])) - '0';
    return sum;
}

// Each draw has a statement of its own, which fixes their order, so a seed printed by a failure
// replays the same run.
TServ randomServ(std::mt19937& rng) {
    TServ s;
    s.IP = address(int(rng() % kAddresses));
    s.HostName = pick(rng, kHosts);
    s.Map = pick(rng, kMaps);
    s.GameType = pick(rng, kTypes);
    s.Load = std::to_string(rng() % 9) + "/8";
    s.PingSent = rng();
    return s;
}

// Of 100 steps about 45 add, 25 set a ping, 11 redraw, and the rest change the filter, sort, clear
// or erase. Changes thus pile up between two redraws, which is where rows kept up to date could
// drift from a rebuild.
TEST(KeptUpToDate, ShownRowsAndAddressesMatchTheWholeRebuild) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        ServerList model;
        uint8_t filter = 0;
        for (int step = 0; step < 300; ++step) {
            const uint32_t op = rng() % 100;
            if (op < 45) {
                model.add(randomServ(rng));
            } else if (op < 70 && !model.Servs.empty()) {
                // Replies also come for rows already copied to the shown list.
                model.setPing(int(rng() % model.Servs.size()), int32_t(rng() % 1000));
            } else if (op < 78) {
                // Changes only the local value; the model learns of it at the next redraw. Ping
                // steps on an empty list land here too.
                filter = pick(rng, kFilters);
            } else if (op < 83) {
                model.sortBySection(int(rng() % kColumns));
            } else if (op < 86) {
                model.clearRecords();
            } else if (op < 89 && !model.Servs.empty()) {
                // A tool edits Servs by hand and says so.
                model.Servs.erase(model.Servs.begin() + long(rng() % model.Servs.size()));
                model.reindex();
            } else {
                // Erase steps on an empty list fall through to here. The shown rows are compared
                // only after this call, as they may lag behind Servs until then.
                model.FilterServs(filter);
                ASSERT_EQ(model.FilteredServs, plainFilter(model.Servs, filter)) << "step " << step;
                EXPECT_EQ(model.playerSum(), plainPlayers(model.FilteredServs));
                for (int k = 0; k < kAddresses; ++k)
                    ASSERT_EQ(model.ip2serv(address(k)), plainLast(model.FilteredServs, address(k)))
                        << "step " << step << " " << address(k);
            }
            // Unlike the shown rows, the index over Servs has to be right after every step,
            // without a redraw in between.
            for (int k = 0; k < kAddresses; ++k)
                ASSERT_EQ(model.ip2servEx(address(k)), plainLast(model.Servs, address(k)))
                    << "step " << step << " " << address(k);
        }
    }
}

// The window's script is written from lines kept between writes; a writer
// that has never written before builds every line of the same list afresh.
class WebScriptKept : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        core.settings().LogsOn = 1;
        core.settings().LogsDir = keptDir.path.string() + "/";
        if (GetParam()) core.reports().writeInBackground();
        rig.connectedWithVersion();
    }
    // With the worker, the file may still be an older one until finishWrites() has returned.
    std::string kept() {
        if (GetParam()) core.reports().finishWrites();
        return slurp(keptDir.path / "test.js");
    }
    std::string afresh() {
        // A copy, so that the new folder does not redirect the writer under test. Both writers
        // read the same list, so any difference comes from the kept lines.
        Settings settings = core.settings();
        settings.LogsDir = freshDir.path.string() + "/";
        const Guard guard(rig.dialogs, rig.queue);
        Reports fresh(core.list(), settings, rig.dialogs, rig.clock, rig.timers, guard);
        fresh.listDrawn();
        fresh.writeWebScriptNow();
        return slurp(freshDir.path / "test.js");
    }

    // Declared before the rig and so destroyed after it: the folders outlast the writer that uses
    // them.
    TempDir keptDir, freshDir;
    Rig rig;
    Scanner& core = rig.core();
};

TEST_P(WebScriptKept, EqualsTheScriptWrittenAfresh) {
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // The list and the filter start over with each seed, but the rig does not, so lines kept
        // from one seed are still there to go wrong in the next.
        core.list().clearRecords();
        core.settings().FilterParams = 0;
        for (int step = 0; step < 120; ++step) {
            const uint32_t op = rng() % 100;
            auto& servs = core.list().Servs;
            if (op < 40) {
                // One read of the master server with a few records.
                std::string read;
                for (uint32_t n = 1 + rng() % 4; n > 0; --n) {
                    const TServ s = randomServ(rng);
                    // Only the address, host and map come from s; the type code and the players
                    // are drawn anew, as a record carries them as single characters.
                    read += Rig::record(s.IP, s.HostName, s.Map, pick(rng, kTypeCodes),
                                        char('0' + rng() % 9), '8');
                }
                rig.feed(read);
            } else if (op < 65 && !servs.empty()) {
                core.list().setPing(int(rng() % servs.size()), int32_t(rng() % 1000));
                core.DrawServs();
            } else if (op < 72) {
                core.hcTopServsSectionClick(int(rng() % kColumns));
            } else if (op < 79) {
                core.settings().FilterParams = pick(rng, kFilters);
                core.DrawServs();
            } else if (op < 83) {
                core.list().clearRecords();
                core.DrawServs();
            } else {
                // Brings the deferred work up to date before comparing. The other steps leave it
                // pending, so one write may have to cover many changes.
                core.flushDeferred();
                ASSERT_EQ(kept(), afresh()) << "step " << step;
            }
        }
        // The last steps of a run may have changed the list without a comparison, so one more
        // closes each seed.
        core.flushDeferred();
        ASSERT_EQ(kept(), afresh());
    }
}

// False writes on the calling thread, true by the background worker.
INSTANTIATE_TEST_SUITE_P(OnTheThreadOrByTheWorker, WebScriptKept, ::testing::Bool());

} // namespace
