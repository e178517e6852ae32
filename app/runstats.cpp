/*
 * Times a run by bracketing each queue message between before() and after(), on one nanosecond
 * clock that attach() starts. after() and painted() stamp the milestones, where a negative stamp
 * means not reached yet. report() gives the milestones relative to the list request, and needs
 * finish() first for the CPU total.
 */
#include "app/runstats.h"

#include <sys/resource.h>

#include <cstdio>

namespace bexil {

// User plus system time of the whole process: 1 s and 500000 us give 1000 + 500 = 1500 ms.
double RunStats::cpuMsNow() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (double(ru.ru_utime.tv_sec) + double(ru.ru_stime.tv_sec)) * 1e3 +
           (double(ru.ru_utime.tv_usec) + double(ru.ru_stime.tv_usec)) / 1e3;
}

void RunStats::attach(MessageQueue& queue, Scanner& core) {
    core_ = &core;
    since_.start();
    // Beside the application's hook: a reconnect's start-up keeps it.
    queue.addWatch({[this](const Message& m) { before(m); }, [this](const Message&) { after(); }});
}

void RunStats::before(const Message& m) {
    if (beforeMessage) beforeMessage(m);
    start_ = since_.nsecsElapsed();
    // Decided before the handler runs, so the message that completes the list still counts towards
    // the longest handler.
    listing_ = listAskedAt_ >= 0 && listDoneAt_ < 0;
    if (listing_ && lastEventAt_ >= 0) maxGapNs_ = std::max(maxGapNs_, start_ - lastEventAt_);
    // The state before the message, so that after() stamps the list's end only on a change to
    // complete.
    wasDone_ = core_->master().MasterReady && core_->master().ListComplete;
    pings_ = core_->probes().pingsTaken;
}

void RunStats::after() {
    const MasterConversation& master = core_->master();
    const qint64 end = since_.nsecsElapsed();
    if (listing_) maxHandlerNs_ = std::max(maxHandlerNs_, end - start_);
    lastEventAt_ = end;
    // Stamped once; a later reconnect does not move the start.
    if (listAskedAt_ < 0 && master.MasterReady) {
        listAskedAt_ = end;
        cpuAtRequest_ = cpuMsNow();
    }
    if (listAskedAt_ >= 0 && listDoneAt_ < 0 && !wasDone_ && master.MasterReady &&
        master.ListComplete) {
        listDoneAt_ = end;
        cpuAtListEnd_ = cpuMsNow();
        records_ = core_->list().Servs.size();
    }
    if (core_->probes().pingsTaken != pings_) lastPingAt_ = end;
}

void RunStats::painted() {
    // Pictures drawn before the list's end do not count, and only the first one after it does.
    if (listDoneAt_ >= 0 && shownAt_ < 0) shownAt_ = since_.nsecsElapsed();
}

void RunStats::finish() {
    cpuAtEnd_ = cpuMsNow();
}

std::string RunStats::report() const {
    // Gives -1 for a milestone never reached; asked at 2000000 ns and done at 5500000 ns gives 3.5
    // ms.
    auto ms = [&](qint64 ns) {
        return ns < 0 || listAskedAt_ < 0 ? -1.0 : double(ns - listAskedAt_) / 1e6;
    };
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // The count at report time, while the CPU per record divides by the count taken at the list's
    // end.
    const size_t servers = core_ ? core_->list().Servs.size() : 0;
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "stats: servers=%zu pings=%llu list_ms=%.3f shown_ms=%.3f last_ping_ms=%.3f "
                  "cpu_ms=%.3f list_cpu_us_per_record=%.2f max_gap_ms=%.3f max_handler_ms=%.3f "
                  "peak_mib=%.1f\n",
                  servers, (unsigned long long)(core_ ? core_->probes().pingsTaken : 0),
                  ms(listDoneAt_), ms(shownAt_), ms(lastPingAt_), cpuAtEnd_ - cpuAtRequest_,
                  records_ ? (cpuAtListEnd_ - cpuAtRequest_) * 1000.0 / double(records_) : 0.0,
                  double(maxGapNs_) / 1e6, double(maxHandlerNs_) / 1e6,
                  double(ru.ru_maxrss) / 1024.0);
    return buf;
}

} // namespace bexil
