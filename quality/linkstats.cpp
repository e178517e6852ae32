/*
 * Collects one sample or a gap per server and round, then reduces a server's samples to median,
 * loss and jitter. The caller drives the rounds and supplies the time: begin, answer for each
 * reply, then end once roundOver allows it.
 */
#include "quality/linkstats.h"

#include <algorithm>
#include <cmath>

namespace bexil {

// For 40, lost, 50, 42 the loss is 25 %, the jitter (10 + 8) / 2 = 9 and the median 42.
LinkFigures linkFigures(const Samples& samples) {
    LinkFigures f;
    std::vector<double> got;
    for (const auto& s : samples)
        if (s) got.push_back(*s);
    if (!samples.empty())
        f.lossPct = 100.0 * double(samples.size() - got.size()) / double(samples.size());
    if (got.empty()) return f;
    // In arrival order first: the jitter is about consecutive samples.
    if (got.size() >= 2) {
        double sum = 0;
        for (size_t i = 1; i < got.size(); ++i)
            sum += std::fabs(got[i] - got[i - 1]);
        f.jitterMs = sum / double(got.size() - 1);
    }
    std::sort(got.begin(), got.end());
    const size_t mid = got.size() / 2;
    f.medianMs = got.size() % 2 ? got[mid] : (got[mid - 1] + got[mid]) / 2;
    return f;
}

ProbeRounds::ProbeRounds(size_t servers, int rounds)
    : rounds_(rounds), samples_(servers), inRound_(servers, false) {}

void ProbeRounds::begin(double nowMs) {
    if (running_ || done_ >= rounds_) return;
    running_ = true;
    startMs_ = nowMs;
    answered_ = 0;
    std::fill(inRound_.begin(), inRound_.end(), false);
}

bool ProbeRounds::answer(size_t server, double nowMs, std::optional<double> sampleMs) {
    if (!running_ || server >= samples_.size() || inRound_[server]) return false;
    inRound_[server] = true;
    ++answered_;
    samples_[server].push_back(sampleMs ? *sampleMs : (nowMs - startMs_) / 2);
    return true;
}

bool ProbeRounds::roundOver(double nowMs) const {
    if (!running_) return false;
    const double took = nowMs - startMs_;
    // With no servers the counts match at 0, so the round may end at kMinRoundMs.
    return took >= kMaxRoundMs || (answered_ == samples_.size() && took >= kMinRoundMs);
}

void ProbeRounds::end() {
    if (!running_) return;
    // The gap keeps each list at one entry per ended round, which the loss percentage relies on.
    for (size_t i = 0; i < samples_.size(); ++i)
        if (!inRound_[i]) samples_[i].push_back(std::nullopt);
    running_ = false;
    ++done_;
}

} // namespace bexil
