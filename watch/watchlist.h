#pragma once
// The servers the user waits for: their addresses, and the loads of the
// last complete list, so that a slot that frees is told once and only once.
// Loads come only with the master's list, so the list's end is the one
// moment to compare.
#include "serverlist/tserv.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace bexil {

// The load's two characters, players and maximum, compared as the record
// sent them: fewer players than the maximum. Full (or, sent so, more than
// full) has none.
bool hasFreeSlot(const std::string& load);

class Watchlist {
  public:
    // The stored form keeps addresses apart by blanks, so an address with a
    // blank or a control byte (or none at all) cannot be watched.
    static bool watchable(const std::string& address);

    const std::vector<std::string>& addresses() const { return addresses_; }
    // What the user store held; duplicates and unwatchable ones are dropped.
    void setAddresses(const std::vector<std::string>& addresses);
    bool watched(const std::string& address) const;
    // Watches or stops watching; true when the address is watched now.
    // `loadInLastList` is its load in the last complete list, or nothing
    // when it was not in it (or that list is gone, a refresh underway).
    bool toggle(const std::string& address, const std::string* loadInLastList = nullptr);

    // A list has reached its end-of-list record. Answers the watched
    // servers that have a free slot now and had none or were absent at the last
    // complete list (nothing at the first one), and remembers this one.
    // With an address listed twice, its last record counts.
    std::vector<TServ> listComplete(const std::vector<TServ>& servs);

  private:
    std::vector<std::string> addresses_;
    // The watched ones' loads in the last complete list; only those are
    // kept, so a list of any length costs one walk and no copies.
    std::unordered_map<std::string, std::string> lastLoads_;
    bool seenList_ = false;
};

} // namespace bexil
