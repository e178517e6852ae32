/*
 * Sends repeated probes to a server list's addresses in timed rounds and turns the answers into
 * figures for each link. start() puts a tap on the session and calls advance(), which sends a
 * round's probes and sets the one timer. Answers pass through the tap into rounds_ and can bring
 * that timer forward. Timeouts lead back to advance() until the rounds are finished and done_
 * runs.
 */
#include "cli/linkrounds.h"

#include "session/session.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace bexil {

namespace {

// Keeps first-seen order, and the position becomes the slot in rounds_: A, B, A gives A slot 0 and
// B slot 1.
std::vector<std::string> distinctAddresses(const std::vector<TServ>& servs) {
    std::vector<std::string> out;
    for (const auto& s : servs)
        if (std::find(out.begin(), out.end(), s.IP) == out.end()) out.push_back(s.IP);
    return out;
}

// A missing value becomes JSON null, so its key stays in the row; 12.346 becomes 12.35.
QJsonValue twoDecimals(const std::optional<double>& v) {
    if (!v) return QJsonValue(QJsonValue::Null);
    return std::round(*v * 100) / 100;
}

} // namespace

LinkRounds::LinkRounds(Session& session, const std::vector<TServ>& servs, int rounds,
                       std::function<void()> done)
    : session_(session), addresses_(distinctAddresses(servs)), rounds_(addresses_.size(), rounds),
      done_(std::move(done)) {
    // Two list entries of one address cannot be told apart by their replies.
    for (size_t i = 0; i < addresses_.size(); ++i)
        slot_[addresses_[i]] = i;
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { advance(); });
}

LinkRounds::~LinkRounds() {
    // The tap captures this, so the session must not keep it beyond this object's life.
    session_.probeReplyTap = nullptr;
}

void LinkRounds::start() {
    // The tap and advance() both read this clock, so it starts first.
    clock_.start();
    session_.probeReplyTap = [this](const std::string& address, double halfRttMs) {
        const auto it = slot_.find(address);
        if (it == slot_.end()) return;
        rounds_.answer(it->second, nowMs(), halfRttMs);
        // The last answer can end a round that has lasted long enough; the
        // next one begins once the replies being read are done with.
        if (rounds_.running() && rounds_.roundOver(nowMs())) timer_.start(0);
    };
    advance();
}

void LinkRounds::advance() {
    const double now = nowMs();
    if (rounds_.running() && rounds_.roundOver(now)) rounds_.end();
    if (rounds_.running()) {
        const double elapsed = now - roundStart_;
        const double next = elapsed < ProbeRounds::kMinRoundMs ? ProbeRounds::kMinRoundMs
                                                               : ProbeRounds::kMaxRoundMs;
        // Rounding up avoids waking before the round can end: 3.2 ms left waits 4 ms. The floor of
        // 1 keeps a passed moment from giving a zero or negative wait.
        timer_.start(std::max(1, int(std::ceil(next - elapsed))));
        return;
    }
    if (rounds_.finished()) {
        timer_.stop();
        session_.probeReplyTap = nullptr;
        return done_();
    }
    rounds_.begin(now);
    roundStart_ = now;
    for (const auto& a : addresses_)
        session_.probes().sendProbe(a);
    timer_.start(int(ProbeRounds::kMinRoundMs));
}

QJsonObject LinkRounds::figures(const std::string& ip) const {
    const auto it = slot_.find(ip);
    if (it == slot_.end()) return {};
    const LinkFigures f = linkFigures(rounds_.samples(it->second));
    return {{"ping_median", twoDecimals(f.medianMs)},
            {"loss_pct", twoDecimals(f.lossPct)},
            {"jitter_ms", twoDecimals(f.jitterMs)}};
}

} // namespace bexil
