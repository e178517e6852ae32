#pragma once
// Finding a game in the list: a search typed over the list, the quick
// filters (hide full, hide empty, a ping limit, favourites only) and the
// favourites themselves. They choose which rows of FilteredServs show and
// in what order; the list, its sort and the game-type filter are left as
// they are, so the title and the web script keep counting FilteredServs.
#include "serverlist/model.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bexil {

// The quick filters as the user store keeps them; all off by default.
struct QuickFilters {
    bool hideFull = false;
    bool hideEmpty = false;
    bool pingLimitOn = false;
    int pingLimit = kDefaultPingLimit; // ms; only 1..9999 is taken
    bool favouritesOnly = false;
    static constexpr int kDefaultPingLimit = 100;
    static constexpr int kMinPingLimit = 1, kMaxPingLimit = 9999;
    static bool validPingLimit(long ms) { return ms >= kMinPingLimit && ms <= kMaxPingLimit; }
    bool any() const { return hideFull || hideEmpty || pingLimitOn || favouritesOnly; }
};

// Nobody on it: the players character is '0'.
bool loadEmpty(const std::string& load);

// The servers the user keeps, by address, in the order they were added.
class Favourites {
  public:
    // The stored form keeps addresses apart by blanks: an address with a
    // blank or a control byte (or none at all) cannot be a favourite.
    static bool storable(const std::string& address);
    // What the store held; what is not an address to keep is skipped.
    void setAddresses(const std::vector<std::string>& addresses);
    const std::vector<std::string>& addresses() const { return order_; }
    bool contains(const std::string& address) const { return set_.count(address) != 0; }
    // Adds or removes; false when the address cannot be kept.
    bool add(const std::string& address);
    void remove(const std::string& address);
    bool empty() const { return order_.empty(); }

  private:
    std::vector<std::string> order_;
    std::unordered_set<std::string> set_;
};

// When the probe of an address went out (the tick), or nothing while it
// still waits for its turn.
using ProbeSentAt = std::function<std::optional<uint32_t>(const std::string& address)>;

class Finder {
  public:
    // How long an unanswered server stays under a ping limit after its probe
    // went out: probes may wait for the pacing window before they leave.
    static constexpr uint32_t kUnansweredGraceMs = 1000;

    QuickFilters filters;
    Favourites favourites;
    bool favouritesFirst = false;

    // The search as typed, in Windows-1251; `fits` false when the typed text
    // had letters the code page lacks, and then nothing matches.
    void setSearch(const std::string& text, bool fits = true);
    const std::string& search() const { return search_; }
    bool searchFits() const { return searchFits_; }
    bool searching() const { return !search_.empty() || !searchFits_; }
    // Whether anything may hide rows or move them.
    bool hides() const { return searching() || filters.any(); }
    bool active() const { return hides() || (favouritesFirst && !favourites.empty()); }

    // The host name without colour codes or the map contains the search,
    // case-blind for Latin and Cyrillic.
    bool matches(const TServ& s) const;

    // Chooses the shown rows of `list` for the tick `now`. Leaves every row
    // shown (and costs nothing) when nothing is active.
    void apply(ServerList& list, uint32_t now, const ProbeSentAt& sentAt = {});
    // The tick at which the ping limit hides a server that is still shown
    // unanswered, as of the last apply; nothing when none is due.
    std::optional<uint32_t> nextChange() const { return nextChange_; }

  private:
    bool keeps(const TServ& s, size_t row, uint32_t now, const ProbeSentAt& sentAt);
    // The host names and maps of FilteredServs folded for the search, kept
    // while the list only grows.
    void foldRows(const ServerList& list);

    std::string search_, foldedSearch_;
    bool searchFits_ = true;
    // Every row's folded host name and map, one after the other in one
    // buffer: row r's host starts at foldedAt_[2r], its map at [2r + 1].
    std::string folded_;
    std::vector<uint32_t> foldedAt_{0};
    std::string_view foldedText(size_t row, int part) const {
        const size_t k = 2 * row + size_t(part);
        return std::string_view(folded_).substr(foldedAt_[k], foldedAt_[k + 1] - foldedAt_[k]);
    }
    uint64_t foldedEpoch_ = ~uint64_t(0);
    std::optional<uint32_t> nextChange_;
};

// The text in small letters of the code page.
std::string foldCase(const std::string& text);

} // namespace bexil
