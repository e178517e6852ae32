#pragma once
// How steady a server's link is, from repeated probes whose replies carry
// nothing to match them by: each round sends one probe to every server and
// takes the first reply of each that arrives before the round ends.
#include <cstddef>
#include <optional>
#include <vector>

namespace bexil {

// One entry per round: half the round trip in ms, or nothing when lost.
using Samples = std::vector<std::optional<double>>;

struct LinkFigures {
    std::optional<double> medianMs; // nothing when every probe was lost
    double lossPct = 0;             // of the rounds, 0 when there were none
    std::optional<double> jitterMs; // mean |difference| of consecutive samples; needs two
};

// Lost probes leave a gap: the samples on either side of it count as consecutive.
LinkFigures linkFigures(const Samples& samples);

class ProbeRounds {
  public:
    static constexpr double kMinRoundMs = 200;
    static constexpr double kMaxRoundMs = 1000;

    ProbeRounds(size_t servers, int rounds);

    // Starts the next round at nowMs; its probes are sent by the caller.
    void begin(double nowMs);
    // A reply of a server arriving at nowMs; false when it does not count
    // (no round running, or the server already answered in this one). Its
    // sample is half the time since the round began, or `sampleMs` when the
    // caller knows when its probe left and arrived.
    bool answer(size_t server, double nowMs, std::optional<double> sampleMs = std::nullopt);
    // The running round may end: everyone answered and the shortest round
    // has passed, or the longest has.
    bool roundOver(double nowMs) const;
    // Ends the running round; whoever did not answer lost that probe.
    void end();

    bool running() const { return running_; }
    bool finished() const { return done_ == rounds_ && !running_; }
    int roundsDone() const { return done_; }
    const Samples& samples(size_t server) const { return samples_[server]; }

  private:
    int rounds_;
    int done_ = 0;
    bool running_ = false;
    double startMs_ = 0;
    size_t answered_ = 0;
    std::vector<Samples> samples_;
    std::vector<bool> inRound_;
};

} // namespace bexil
