/*
 * Sends one probe to each distinct address per round and turns the collected samples into median,
 * loss and jitter figures for JSON. start() taps the core's probe replies, and a timer keeps
 * calling poll(), which ends a round, begins the next or reports completion. It therefore needs a
 * running event loop.
 */
#include "app/linkrounds.h"

#include "app/core/scanner.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace bexil {

namespace {

std::vector<std::string> distinctAddresses(const std::vector<TServ>& servs) {
    std::vector<std::string> out;
    for (const auto& s : servs)
        if (std::find(out.begin(), out.end(), s.IP) == out.end()) out.push_back(s.IP);
    return out;
}

QJsonValue twoDecimals(const std::optional<double>& v) {
    if (!v) return QJsonValue(QJsonValue::Null);
    return std::round(*v * 100) / 100;
}

} // namespace

// Members are initialised in the order the header declares them, so addresses_ must stay declared
// before rounds_, which takes its size. An address's index there is also its server number in
// rounds_.
LinkRounds::LinkRounds(Scanner& core, const std::vector<TServ>& servs, int rounds,
                       std::function<void()> done)
    : core_(core), addresses_(distinctAddresses(servs)), rounds_(addresses_.size(), rounds),
      done_(std::move(done)) {
    // Two list entries of one address cannot be told apart by their replies.
    for (size_t i = 0; i < addresses_.size(); ++i)
        slot_[addresses_[i]] = i;
    timer_.setInterval(1);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
}

LinkRounds::~LinkRounds() {
    // The tap captures this, so it must not outlive the object.
    core_.probeReplyTap = nullptr;
}

void LinkRounds::start() {
    clock_.start();
    core_.probeReplyTap = [this](const std::string& address, double halfRttMs) {
        const auto it = slot_.find(address);
        if (it != slot_.end()) rounds_.answer(it->second, nowMs(), halfRttMs);
    };
    timer_.start();
    poll();
}

void LinkRounds::poll() {
    const double now = nowMs();
    if (rounds_.roundOver(now)) rounds_.end();
    if (rounds_.running()) return;
    if (rounds_.finished()) {
        timer_.stop();
        // Cleared before done_ runs, so late replies go to the list's pings again.
        core_.probeReplyTap = nullptr;
        return done_();
    }
    rounds_.begin(now);
    for (const auto& a : addresses_)
        core_.probes().sendProbe(a);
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
