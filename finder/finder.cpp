/*
 * Decides which rows of the list show and in what order, by handing the list a vector of row
 * indexes. apply first brings the folded text cache up to date if there is a search, then asks
 * keeps about each row and puts favourites in front when wanted. A ping limit makes the result
 * depend on time, so apply also notes the earliest tick at which a shown row would drop out, and
 * has to run again then.
 */
#include "finder/finder.h"

#include "platform/cp1251.h"
#include "serverlist/markup.h"
#include "watch/watchlist.h"

#include <algorithm>

namespace bexil {

bool loadEmpty(const std::string& load) {
    // A missing load text does not count as nobody playing, so hideEmpty keeps such rows.
    return !load.empty() && load[0] == '0';
}

std::string foldCase(const std::string& text) {
    std::string folded(text);
    for (char& c : folded)
        c = char(cp1251Lower(uint8_t(c)));
    return folded;
}

// ---- favourites

bool Favourites::storable(const std::string& address) {
    return Watchlist::watchable(address);
}

void Favourites::setAddresses(const std::vector<std::string>& addresses) {
    order_.clear();
    set_.clear();
    for (const auto& a : addresses)
        add(a);
}

bool Favourites::add(const std::string& address) {
    if (!storable(address)) return false;
    // The set decides on duplicates: a second add leaves the order alone and still returns true.
    if (set_.insert(address).second) order_.push_back(address);
    return true;
}

void Favourites::remove(const std::string& address) {
    // Both containers hold the same addresses, so after a successful erase the find is sure to
    // hit.
    if (set_.erase(address) == 0) return;
    order_.erase(std::find(order_.begin(), order_.end(), address));
}

// ---- the shown rows

void Finder::setSearch(const std::string& text, bool fits) {
    search_ = text;
    searchFits_ = fits;
    foldedSearch_ = foldCase(text);
}

bool Finder::matches(const TServ& s) const {
    if (!searchFits_) return false;
    if (foldedSearch_.empty()) return true;
    return foldCase(cleanstr(s.HostName)).find(foldedSearch_) != std::string::npos ||
           foldCase(s.Map).find(foldedSearch_) != std::string::npos;
}

void Finder::foldRows(const ServerList& list) {
    const auto& rows = list.FilteredServs;
    // One leading 0 plus two ends a row: 3 rows make 7 offsets, and 7 / 2 gives 3 rows done. Only
    // rows beyond that are folded, unless the epoch changed or the list shrank.
    const size_t done = foldedAt_.size() / 2;
    if (foldedEpoch_ != list.filterEpoch() || done > rows.size()) {
        folded_.clear();
        foldedAt_.assign(1, 0);
        foldedEpoch_ = list.filterEpoch();
    }
    for (size_t i = foldedAt_.size() / 2; i < rows.size(); ++i) {
        // The host name as the list shows it without colours: a caret takes
        // the character after it along.
        const std::string& host = rows[i].HostName;
        for (size_t q = 0; q < host.size(); ++q) {
            if (host[q] == kCodeCaret)
                ++q;
            else
                folded_ += char(cp1251Lower(uint8_t(host[q])));
        }
        foldedAt_.push_back(uint32_t(folded_.size()));
        for (const char c : rows[i].Map)
            folded_ += char(cp1251Lower(uint8_t(c)));
        foldedAt_.push_back(uint32_t(folded_.size()));
    }
}

bool Finder::keeps(const TServ& s, size_t row, uint32_t now, const ProbeSentAt& sentAt) {
    if (!searchFits_) return false;
    // Host and map are searched apart, so a match cannot run from one into the other. The row must
    // already be folded.
    if (!foldedSearch_.empty() && foldedText(row, 0).find(foldedSearch_) == std::string::npos &&
        foldedText(row, 1).find(foldedSearch_) == std::string::npos)
        return false;
    if (filters.hideFull && !hasFreeSlot(s.Load)) return false;
    if (filters.hideEmpty && loadEmpty(s.Load)) return false;
    if (filters.favouritesOnly && !favourites.contains(s.IP)) return false;
    if (filters.pingLimitOn && QuickFilters::validPingLimit(filters.pingLimit)) {
        if (s.Ping != -1) return s.Ping <= filters.pingLimit;
        // Unanswered: kept while its probe waits, and for a grace after it left.
        const std::optional<uint32_t> sent = sentAt ? sentAt(s.IP) : std::nullopt;
        if (!sent) return true;
        const uint32_t due = *sent + kUnansweredGraceMs;
        // The signed difference survives the tick's wrap: sent at 4294967000, due is 704, and at
        // 4294967200 the difference is -800, so the row stays.
        if (int32_t(now - due) >= 0) return false;
        if (!nextChange_ || int32_t(due - *nextChange_) < 0) nextChange_ = due;
    }
    return true;
}

void Finder::apply(ServerList& list, uint32_t now, const ProbeSentAt& sentAt) {
    nextChange_.reset();
    if (!active()) {
        if (!list.showingAll()) list.showAll();
        return;
    }
    if (!foldedSearch_.empty()) foldRows(list);
    const auto& rows = list.FilteredServs;
    std::vector<int32_t> shown, later;
    shown.reserve(rows.size());
    const bool first = favouritesFirst && !favourites.empty();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!keeps(rows[i], i, now, sentAt)) continue;
        if (first && !favourites.contains(rows[i].IP))
            later.push_back(int32_t(i));
        else
            shown.push_back(int32_t(i));
    }
    // Both groups keep the order of FilteredServs.
    shown.insert(shown.end(), later.begin(), later.end());
    list.setShown(std::move(shown));
}

} // namespace bexil
