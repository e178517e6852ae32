#include "app/watchrun.h"

#include "watch/watchlist.h"

#include <algorithm>

namespace bexil {

WatchRun::WatchRun(Scanner& core, std::vector<std::string> addresses, qint64 intervalMs)
    : core_(core), addresses_(std::move(addresses)), intervalMs_(intervalMs) {}

std::vector<TServ> WatchRun::freeServers() const {
    std::vector<TServ> out;
    const ServerList& list = core_.list();
    for (const auto& address : addresses_) {
        const int i = list.ip2servEx(address);
        if (i >= 0 && hasFreeSlot(list.Servs[size_t(i)].Load) &&
            std::none_of(out.begin(), out.end(), [&](const TServ& s) { return s.IP == address; }))
            out.push_back(list.Servs[size_t(i)]);
    }
    return out;
}

void WatchRun::poll(qint64 nowMs) {
    if (done_) return;
    const MasterConversation& m = core_.master();
    if (!m.MasterReady) return;
    if (!m.ListComplete) {
        // Asked by the version record or by us; the time counts from the request.
        if (!waitingForList_) askedAt_ = nowMs;
        waitingForList_ = true;
        return;
    }
    // The first list may come whole between two looks: the version record
    // asks for it, and only a complete list closes the gates behind it.
    if (lists_ == 0 && !waitingForList_) askedAt_ = nowMs;
    if (waitingForList_ || lists_ == 0) {
        waitingForList_ = false;
        ++lists_;
        if (!freeServers().empty()) freeAt_ = nowMs;
    }
    if (freeAt_ >= 0) {
        const auto servers = freeServers();
        const bool pinged = std::all_of(servers.begin(), servers.end(),
                                        [](const TServ& s) { return s.Ping != -1; });
        done_ = pinged || nowMs - freeAt_ >= kPingWaitMs;
        return;
    }
    if (lists_ > 0 && nowMs - askedAt_ >= intervalMs_ && m.refreshAllowed()) {
        askedAt_ = nowMs;
        waitingForList_ = true;
        core_.guarded([this] { core_.CheckServers(); });
    }
}

} // namespace bexil
