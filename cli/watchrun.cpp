/*
 * Asks a session for its server list again and again until a watched address has a free slot, then
 * leaves that server a moment to answer a ping. listStarted() stamps each request, listEnded()
 * counts the list and marks the first free slot, and check() ends the run or asks again.
 */
#include "cli/watchrun.h"

#include "watch/watchlist.h"

#include <algorithm>

namespace bexil {

WatchRun::WatchRun(Session& session, std::vector<std::string> addresses, qint64 intervalMs)
    : session_(session), addresses_(std::move(addresses)), intervalMs_(intervalMs) {}

std::vector<TServ> WatchRun::freeServers() const {
    std::vector<TServ> out;
    const ServerList& list = session_.list();
    for (const auto& address : addresses_) {
        const int i = list.ip2servEx(address);
        // An address missing from the list is skipped, and one watched twice is returned once.
        if (i >= 0 && hasFreeSlot(list.Servs[size_t(i)].Load) &&
            std::none_of(out.begin(), out.end(), [&](const TServ& s) { return s.IP == address; }))
            out.push_back(list.Servs[size_t(i)]);
    }
    return out;
}

void WatchRun::listStarted(qint64 nowMs) {
    // The interval counts from each request, the version record's included.
    askedAt_ = nowMs;
}

void WatchRun::listEnded(qint64 nowMs) {
    if (done_) return;
    ++lists_;
    if (freeAt_ < 0 && !freeServers().empty()) freeAt_ = nowMs;
}

void WatchRun::check(qint64 nowMs) {
    if (done_ || lists_ == 0) return;
    if (freeAt_ >= 0) {
        const auto servers = freeServers();
        const bool pinged = std::all_of(servers.begin(), servers.end(),
                                        [](const TServ& s) { return s.Ping != -1; });
        // With freeAt_ at 5000 and no ping, 5999 still waits and 6000 ends the run.
        done_ = pinged || nowMs - freeAt_ >= kPingWaitMs;
        return;
    }
    // The gate opens at the session's tick after its cool-down.
    if (nowMs - askedAt_ >= intervalMs_ && session_.master().refreshAllowed())
        session_.guarded([this] { session_.CheckServers(); });
}

} // namespace bexil
