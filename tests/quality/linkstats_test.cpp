// Link quality: the figures by their definitions, and the rounds that
// gather the samples.
#include "quality/linkstats.h"

#include <gtest/gtest.h>

using namespace bexil;

namespace {

constexpr auto kLost = std::nullopt;

struct FigureCase {
    const char* name;
    Samples samples;
    std::optional<double> median;
    double loss;
    std::optional<double> jitter;
};

class Figures : public ::testing::TestWithParam<FigureCase> {};

// ASSERT_EQ leaves only this helper: a figure missing on one side is recorded, nothing empty is
// dereferenced, and the caller goes on to the next figure.
void expectNear(const std::optional<double>& got, const std::optional<double>& want) {
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-9);
    }
}

TEST_P(Figures, FollowTheDefinitions) {
    const auto& c = GetParam();
    const LinkFigures f = linkFigures(c.samples);
    SCOPED_TRACE("median");
    expectNear(f.medianMs, c.median);
    EXPECT_NEAR(f.lossPct, c.loss, 1e-9);
    SCOPED_TRACE("jitter");
    expectNear(f.jitterMs, c.jitter);
}

// Jitter is the mean absolute difference between neighbouring replies: 10, 12, 11, 15 differ by 2,
// 1 and 4, giving 7 / 3. Lost samples are skipped, not counted as a break, so 10, lost, 14 gives
// 4. Loss is taken over all samples, the median over the answered ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, Figures,
    ::testing::Values(
        FigureCase{"no_rounds", {}, std::nullopt, 0, std::nullopt},
        FigureCase{"one_sample_has_no_jitter", {10.5}, 10.5, 0, std::nullopt},
        FigureCase{"steady", {5, 5, 5}, 5, 0, 0.0},
        FigureCase{"even_count_takes_the_middle_two", {10, 12, 11, 15}, 11.5, 0, 7.0 / 3},
        // Consecutive in arrival order, not in size: sorted they would give 10.
        FigureCase{"jitter_in_arrival_order", {30, 10, 20}, 20, 0, 15.0},
        FigureCase{"fractions_kept", {10.25, 10.75}, 10.5, 0, 0.5},
        FigureCase{"losses_bridge_the_gap", {10, kLost, 14, kLost}, 12, 50, 4.0},
        FigureCase{"every_fourth_lost", {8, 9, 10, kLost, 8, 9, 10, kLost}, 9, 25, 6.0 / 5},
        FigureCase{"all_lost", {kLost, kLost}, std::nullopt, 100, std::nullopt},
        FigureCase{"one_of_three_answered", {kLost, 7, kLost}, 7, 200.0 / 3, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeRounds, TakeTheFirstReplyOfEachServerInItsRound) {
    // Three servers, two rounds.
    ProbeRounds r(3, 2);
    EXPECT_FALSE(r.answer(0, 5)) << "no round yet";
    r.begin(100);
    EXPECT_TRUE(r.answer(1, 120));
    EXPECT_FALSE(r.answer(1, 130)) << "a second reply in the round is dropped";
    EXPECT_TRUE(r.answer(0, 150));
    EXPECT_FALSE(r.answer(7, 150)) << "no such server";
    // With a server still silent the round stays open for 1000 ms from its start at 100, so it is
    // over at exactly 1100.
    EXPECT_FALSE(r.roundOver(1099)) << "server 2 may still answer";
    EXPECT_TRUE(r.roundOver(1100));
    r.end();
    EXPECT_FALSE(r.answer(2, 1101)) << "between rounds";
    r.begin(2000);
    for (size_t s = 0; s < 3; ++s)
        EXPECT_TRUE(r.answer(s, 2010 + double(s)));
    EXPECT_FALSE(r.roundOver(2199)) << "everyone answered, but a round lasts 200 ms";
    EXPECT_TRUE(r.roundOver(2200));
    r.end();
    EXPECT_TRUE(r.finished());
    // Beginning again after the last round has no effect.
    r.begin(3000);
    EXPECT_FALSE(r.running()) << "no third round";
    // A sample is half the time from the round's start to the reply: (150 - 100) / 2 = 25, then
    // (2010 - 2000) / 2 = 5.
    EXPECT_EQ(r.samples(0), (Samples{25, 5}));
    EXPECT_EQ(r.samples(1), (Samples{10, 5.5}));
    // The reply at 1101 came after end(), so the first round stays lost for this server.
    EXPECT_EQ(r.samples(2), (Samples{kLost, 6}));
}

} // namespace
