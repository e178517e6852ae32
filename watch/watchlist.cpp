/*
 * Keeps the watched addresses and finds those whose server gained a free slot between two complete
 * lists. toggle and setAddresses change the addresses; listComplete compares their new loads with
 * lastLoads_ and then replaces that map, so it has to run once for each finished list. The first
 * list is just remembered.
 */
#include "watch/watchlist.h"

#include <algorithm>

namespace bexil {

namespace {
constexpr size_t kLoadChars = 3; // players, '/', maximum

uint8_t players(const std::string& load) {
    return uint8_t(load[0]);
}
uint8_t maximum(const std::string& load) {
    return uint8_t(load[2]);
}
} // namespace

// The size is checked first because players and maximum index the string directly. "3/8" has a
// free slot, as '3' is below '8'.
bool hasFreeSlot(const std::string& load) {
    return load.size() == kLoadChars && players(load) < maximum(load);
}

bool Watchlist::watchable(const std::string& address) {
    return !address.empty() && std::none_of(address.begin(), address.end(), [](char c) {
        return uint8_t(c) <= ' ' || uint8_t(c) == 0x7F;
    });
}

void Watchlist::setAddresses(const std::vector<std::string>& addresses) {
    addresses_.clear();
    for (const auto& a : addresses)
        if (watchable(a) && !watched(a)) addresses_.push_back(a);
}

bool Watchlist::watched(const std::string& address) const {
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

bool Watchlist::toggle(const std::string& address, const std::string* loadInLastList) {
    const auto it = std::find(addresses_.begin(), addresses_.end(), address);
    if (it != addresses_.end()) {
        addresses_.erase(it);
        lastLoads_.erase(address);
        return false;
    }
    if (!watchable(address)) return false;
    addresses_.push_back(address);
    // With its load known, a server that is already free when added is not reported by the next
    // list; without it, the server counts as absent before.
    if (loadInLastList)
        lastLoads_[address] = *loadInLastList;
    else
        lastLoads_.erase(address);
    return true;
}

std::vector<TServ> Watchlist::listComplete(const std::vector<TServ>& servs) {
    // The last record of each watched address; the others are not looked at.
    std::vector<const TServ*> latest(addresses_.size(), nullptr);
    if (!addresses_.empty())
        for (const TServ& s : servs)
            for (size_t i = 0; i < addresses_.size(); ++i)
                if (s.IP == addresses_[i]) latest[i] = &s;
    std::vector<TServ> freed;
    std::unordered_map<std::string, std::string> loads;
    for (size_t i = 0; i < addresses_.size(); ++i) {
        if (!latest[i]) continue;
        loads[addresses_[i]] = latest[i]->Load;
        if (!seenList_ || !hasFreeSlot(latest[i]->Load)) continue;
        const auto before = lastLoads_.find(addresses_[i]);
        if (before == lastLoads_.end() || !hasFreeSlot(before->second)) freed.push_back(*latest[i]);
    }
    // An address missing from this list has no entry now, so it is reported once it returns with a
    // free slot.
    lastLoads_ = std::move(loads);
    seenList_ = true;
    return freed;
}

} // namespace bexil
