#include "entry/runstats.h"

#include <sys/resource.h>

#include <cstdio>

namespace bexil {

double RunStats::cpuMsNow() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (double(ru.ru_utime.tv_sec) + double(ru.ru_stime.tv_sec)) * 1e3 +
           (double(ru.ru_utime.tv_usec) + double(ru.ru_stime.tv_usec)) / 1e3;
}

void RunStats::attach(MessageQueue& queue, const Session& session) {
    core_ = &session;
    since_.start();
    // Beside the application's hook: a reconnect's start-up keeps it.
    queue.addWatch({[this](const Message& m) { before(m); }, [this](const Message&) { after(); }});
}

void RunStats::watchStalls() {
    beat_.setTimerType(Qt::PreciseTimer);
    beat_.setInterval(1);
    QObject::connect(&beat_, &QTimer::timeout, [this] { beat(); });
    beat_.start();
}

// The beat costs CPU of its own: it stops once the list is complete and no
// reply has come for a while, so the run's CPU figures stay the list's.
void RunStats::beat() {
    constexpr qint64 kQuietNs = 500'000'000;
    const qint64 now = since_.nsecsElapsed();
    if (listAskedAt_ >= 0 && lastBeatAt_ >= 0 && !closing_)
        maxStallNs_ = std::max(maxStallNs_, now - lastBeatAt_);
    lastBeatAt_ = now;
    if (listDoneAt_ >= 0 && now - std::max(listDoneAt_, lastPingAt_) > kQuietNs) beat_.stop();
}

void RunStats::closing() {
    closing_ = true;
    beat_.stop();
}

// Handlers nest (the pass over the queue after each master-server read), so
// each message keeps what it saw at its start in a frame of its own.
void RunStats::before(const Message& m) {
    if (beforeMessage) beforeMessage(m);
    Frame f;
    f.start = since_.nsecsElapsed();
    f.listing = listAskedAt_ >= 0 && listDoneAt_ < 0;
    if (f.listing && lastEventAt_ >= 0) maxGapNs_ = std::max(maxGapNs_, f.start - lastEventAt_);
    f.wasDone = core_->master().MasterReady() && core_->master().ListComplete();
    f.pings = core_->probes().pingsTaken();
    frames_.push_back(f);
}

void RunStats::after() {
    if (frames_.empty()) return;
    const Frame f = frames_.back();
    frames_.pop_back();
    const MasterConversation& master = core_->master();
    const qint64 end = since_.nsecsElapsed();
    if (f.listing) maxHandlerNs_ = std::max(maxHandlerNs_, end - f.start);
    // A read's pass over the queue handles the messages that came meanwhile
    // inside it: its own share leaves theirs out.
    if (!frames_.empty()) frames_.back().nestedNs += end - f.start;
    if (listAskedAt_ >= 0 && !closing_) {
        maxEventNs_ = std::max(maxEventNs_, end - f.start);
        maxOwnNs_ = std::max(maxOwnNs_, end - f.start - f.nestedNs);
    }
    lastEventAt_ = end;
    if (listAskedAt_ < 0 && master.MasterReady()) {
        listAskedAt_ = end;
        listAskedRealNs_ = wallClockNs();
        cpuAtRequest_ = cpuMsNow();
    }
    if (listAskedAt_ >= 0 && listDoneAt_ < 0 && !f.wasDone && master.MasterReady() &&
        master.ListComplete()) {
        listDoneAt_ = end;
        cpuAtListEnd_ = cpuMsNow();
        records_ = core_->list().Servs.size();
    }
    if (core_->probes().pingsTaken() != f.pings) lastPingAt_ = end;
}

void RunStats::painted() {
    if (listDoneAt_ >= 0 && shownAt_ < 0) shownAt_ = since_.nsecsElapsed();
}

void RunStats::finish() {
    cpuAtEnd_ = cpuMsNow();
}

std::string RunStats::report() const {
    auto ms = [&](qint64 ns) {
        return ns < 0 || listAskedAt_ < 0 ? -1.0 : double(ns - listAskedAt_) / 1e6;
    };
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const size_t servers = core_ ? core_->list().Servs.size() : 0;
    // The last probe's time is the prober's own stamp, on the wall clock.
    const uint64_t lastProbeNs = core_ ? core_->probes().lastSentNs() : 0;
    const double lastProbeMs = lastProbeNs == 0 || listAskedAt_ < 0
                                   ? -1.0
                                   : (double(lastProbeNs) - double(listAskedRealNs_)) / 1e6;
    char buf[640];
    std::snprintf(buf, sizeof buf,
                  "stats: servers=%zu pings=%llu list_ms=%.3f shown_ms=%.3f last_ping_ms=%.3f "
                  "cpu_ms=%.3f list_cpu_us_per_record=%.2f max_gap_ms=%.3f max_handler_ms=%.3f "
                  "max_event_ms=%.3f max_own_ms=%.3f max_stall_ms=%.3f peak_mib=%.1f "
                  "last_probe_ms=%.3f rcvbuf=%d window=%zu picked_port_connects=%u\n",
                  servers, (unsigned long long)(core_ ? core_->probes().pingsTaken() : 0),
                  ms(listDoneAt_), ms(shownAt_), ms(lastPingAt_), cpuAtEnd_ - cpuAtRequest_,
                  records_ ? (cpuAtListEnd_ - cpuAtRequest_) * 1000.0 / double(records_) : 0.0,
                  double(maxGapNs_) / 1e6, double(maxHandlerNs_) / 1e6, double(maxEventNs_) / 1e6,
                  double(maxOwnNs_) / 1e6, double(maxStallNs_) / 1e6, double(ru.ru_maxrss) / 1024.0,
                  lastProbeMs, core_ ? core_->net().udpReceiveBuffer().got : 0,
                  core_ ? core_->probes().window() : size_t(0),
                  core_ ? unsigned(core_->net().pickedPortConnects()) : 0u);
    // Said in words too when the queue came out smaller than asked.
    const std::string shortfall = core_ ? core_->probes().bufferShortfall() : std::string();
    return (shortfall.empty() ? std::string() : shortfall + "\n") + buf;
}

} // namespace bexil
