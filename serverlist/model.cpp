#include "serverlist/model.h"

#include "serverlist/readerorder.h"
#include "serverlist/selectionorder.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace bexil {

namespace {

struct TypeBit {
    const char* name;
    uint8_t bit;
};
constexpr TypeBit kTypeBits[] = {{"DM", kFilterDM},     {"TDM", kFilterTDM},   {"CTF", kFilterCTF},
                                 {"RAIL", kFilterRAIL}, {"PRAC", kFilterPRAC}, {"DOM", kFilterDOM}};

const std::string& textKey(const TServ& s, int column) {
    switch (column) {
    case ColHost:
        return s.HostName;
    case ColMap:
        return s.Map;
    case ColType:
        return s.GameType;
    case ColLoad:
        return s.Load;
    default:
        return s.IP;
    }
}

// Puts the record listed at from[k] at place k. Each record moves once,
// along the cycles of the permutation. The moves read the records in
// scattered order, so the records a few moves ahead are fetched early:
// without that the moves cost more than the sort. (The prefetches stand in
// the loop itself: GCC drops the calls of a helper that only prefetches.)
// Where each row went: the inverse of the order `from`.
std::vector<int32_t> inverseOf(const std::vector<int32_t>& from) {
    std::vector<int32_t> to(from.size());
    for (size_t k = 0; k < from.size(); ++k)
        to[size_t(from[k])] = int32_t(k);
    return to;
}

void placeAsListed(std::vector<TServ>& servs, const std::vector<int32_t>& from) {
    const size_t n = servs.size();
    std::vector<uint32_t> walk; // the places in the order the moves read them
    walk.reserve(n);
    {
        std::vector<bool> seen(n, false);
        for (size_t start = 0; start < n; ++start) {
            if (seen[start] || size_t(from[start]) == start) continue;
            for (size_t k = start; !seen[k]; k = size_t(from[k])) {
                seen[k] = true;
                walk.push_back(uint32_t(k));
            }
        }
    }
    constexpr size_t kAhead = 8;
    for (size_t t = 0; t < walk.size();) {
        const size_t start = walk[t];
        TServ held = std::move(servs[start]);
        size_t k = start;
        for (;;) {
            if (t + kAhead < walk.size()) {
                const char* soon = reinterpret_cast<const char*>(&servs[walk[t + kAhead]]);
                for (size_t line = 0; line < sizeof(TServ); line += 64)
                    __builtin_prefetch(soon + line);
                __builtin_prefetch(soon + sizeof(TServ) - 1);
            }
            ++t;
            const size_t next = size_t(from[k]);
            if (next == start) break;
            servs[k] = std::move(servs[next]);
            k = next;
        }
        servs[k] = std::move(held);
    }
}

} // namespace

int loadPlayers(const std::string& load) {
    return !load.empty() && load[0] >= '0' && load[0] <= '9' ? load[0] - '0' : 0;
}

int loadMaxPlayers(const std::string& load) {
    const size_t slash = load.find('/');
    const char c = slash == std::string::npos || slash + 1 >= load.size() ? '\0' : load[slash + 1];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

bool s1biggers2(const std::string& s1, const std::string& s2) {
    if (s1.size() != s2.size()) return s1.size() > s2.size();
    for (size_t i = 0; i < s1.size(); ++i) {
        const auto a = uint8_t(s1[i]), b = uint8_t(s2[i]);
        if (a != b) return a > b;
    }
    return false;
}

bool ServerList::filterServ(const std::string& type, uint8_t filterParams) {
    for (const auto& t : kTypeBits)
        if ((filterParams & t.bit) && type == t.name) return false;
    return true;
}

// Room for the lists the master sends, taken at once: growing a vector of
// tens of thousands of records moves them all inside one record's event,
// while room never written to costs address space only.
ServerList::ServerList() {
    constexpr size_t kRowsAhead = size_t(1) << 16;
    Servs.reserve(kRowsAhead);
    FilteredServs.reserve(kRowsAhead);
    filteredPos_.reserve(kRowsAhead);
}

const TServ& ServerList::add(TServ serv) {
    Servs.push_back(std::move(serv));
    ipIndex_.add(Servs, int(Servs.size() - 1));
    return Servs.back();
}

void ServerList::setPing(int i, int32_t ping, int64_t pingUs) {
    TServ& serv = Servs[size_t(i)];
    serv.Ping = ping;
    serv.PingUs = pingUs;
    serv.PingSent = 0;
    changedPings_.push_back(i);
}

void ServerList::setPingSent(int i, uint32_t tick) {
    Servs[size_t(i)].PingSent = tick;
    changedPings_.push_back(i);
}

void ServerList::reindex() {
    filterStale_ = true;
    dropSortedOrder();
    indexServs();
}

void ServerList::indexServs() {
    ipIndex_.clear();
    ipIndex_.reserve(Servs.size());
    for (size_t i = 0; i < Servs.size(); ++i)
        ipIndex_.add(Servs, int(i));
}

int ServerList::ip2servEx(const std::string& ip) const {
    return ipIndex_.find(Servs, ip);
}

void ServerList::clearRecords() {
    dropSortedOrder();
    Servs.clear();
    ipIndex_.clear();
    changedPings_.clear();
    filterStale_ = true;
}

void ServerList::bringPingsUp() {
    for (int i : changedPings_) {
        // Entries added since the last rebuild are copied fresh by FilterServs.
        if (size_t(i) >= filteredPos_.size()) continue;
        const int at = filteredPos_[size_t(i)];
        if (at < 0) continue;
        FilteredServs[size_t(at)].Ping = Servs[size_t(i)].Ping;
        FilteredServs[size_t(at)].PingSent = Servs[size_t(i)].PingSent;
        FilteredServs[size_t(at)].PingUs = Servs[size_t(i)].PingUs;
    }
    changedPings_.clear();
}

void ServerList::FilterServs(uint8_t filterParams) {
    // Only appends and ping replies since the last rebuild: bring the copies
    // up to date instead of copying the whole list again.
    const bool reorder =
        reorderPending_ && lastFilter_ == filterParams && Servs.size() >= pendingPos_.size();
    const bool full =
        !reorder && (filterStale_ || lastFilter_ != filterParams || Servs.size() < filteredFrom_);
    if (reorder) {
        applySortedOrder();
        filterStale_ = false;
        // The rows stand elsewhere: whoever keeps per-row state starts afresh.
        ++filterEpoch_;
        shown_.clear();
        shownPos_.clear();
    } else if (full) {
        dropSortedOrder();
        FilteredServs.clear();
        filteredIpIndex_.clear();
        filteredPos_.clear();
        playerSum_ = 0;
        filteredFrom_ = 0;
        filterStale_ = false;
        lastFilter_ = filterParams;
        ++filterEpoch_;
        // Chosen rows index the old FilteredServs: none until chosen again.
        shown_.clear();
        shownPos_.clear();
    } else {
        bringPingsUp();
    }
    changedPings_.clear();
    filteredPos_.resize(Servs.size(), -1);
    for (size_t i = filteredFrom_; i < Servs.size(); ++i) {
        if (!filterServ(Servs[i].GameType, filterParams)) continue;
        filteredPos_[i] = int(FilteredServs.size());
        FilteredServs.push_back(Servs[i]);
        filteredIpIndex_.add(FilteredServs, int(FilteredServs.size() - 1));
        playerSum_ += loadPlayers(Servs[i].Load);
    }
    filteredFrom_ = Servs.size();
}

int ServerList::ip2serv(const std::string& ip) const {
    return filteredIpIndex_.find(FilteredServs, ip);
}

void ServerList::swapServs(TServ& a, TServ& b) {
    if (&a != &b) std::swap(a, b);
}

void ServerList::sortColumn(int column, bool descending, SortOrder order) {
    // The result is a selection sort's: the order of equal keys and of pings
    // of 0 follows from it, and the list is relied on to show them so.
    const size_t n = Servs.size();
    std::vector<int32_t> keys(n);
    std::vector<bool> skipped(n, false);
    if (column == ColPing) {
        for (size_t i = 0; i < n; ++i) {
            keys[i] = Servs[i].Ping;
            skipped[i] = Servs[i].Ping == 0;
        }
    } else {
        std::vector<std::string_view> texts(n);
        for (size_t i = 0; i < n; ++i)
            texts[i] = textKey(Servs[i], column);
        // Plain: length first, then bytes, as s1biggers2.
        keys = order == SortOrder::Reader ? readerRanks(column, texts) : textRanks(texts, true);
    }
    const std::vector<int32_t> from = selectionOrder(keys, skipped, descending);

    placeAsListed(Servs, from);
    noteSortedOrder(from);
    filterStale_ = true;
    // Their indices are of the old order; the shown copies take every ping
    // again when they follow.
    changedPings_.clear();
    if (!ipIndex_.renumber(inverseOf(from))) indexServs();
}

// The shown copies keep their order until the next FilterServs, which
// then moves them into the new one rather than copying every record again.
// Kept only while they are up to date with Servs, or already waiting for
// an order this sort goes on from.
void ServerList::noteSortedOrder(const std::vector<int32_t>& from) {
    const bool inStep =
        !filterStale_ && filteredFrom_ == Servs.size() && filteredPos_.size() == Servs.size();
    // Records added since an order began waiting: FilteredServs is rebuilt.
    if (reorderPending_ && pendingPos_.size() != Servs.size()) dropSortedOrder();
    if (!inStep && !reorderPending_) return;
    // Where each record of Servs before this sort stands in FilteredServs as
    // it is now (or will stand, once a waiting order is applied).
    const std::vector<int>& posOf = reorderPending_ ? pendingPos_ : filteredPos_;
    std::vector<int32_t> fromFiltered;
    fromFiltered.reserve(FilteredServs.size());
    std::vector<int> pos(from.size(), -1);
    for (size_t k = 0; k < from.size(); ++k) {
        const int at = posOf[size_t(from[k])];
        if (at < 0) continue;
        pos[k] = int(fromFiltered.size());
        fromFiltered.push_back(reorderPending_ ? pendingFiltered_[size_t(at)] : at);
    }
    pendingFiltered_.swap(fromFiltered);
    pendingPos_.swap(pos);
    reorderPending_ = true;
}

// The waiting order applied: FilteredServs by moves, the pings taken from
// Servs again (replies may have come since), the addresses renumbered.
void ServerList::applySortedOrder() {
    placeAsListed(FilteredServs, pendingFiltered_);
    filteredPos_.swap(pendingPos_);
    for (size_t i = 0; i < filteredPos_.size(); ++i) {
        const int at = filteredPos_[i];
        if (at < 0) continue;
        TServ& shown = FilteredServs[size_t(at)];
        shown.Ping = Servs[i].Ping;
        shown.PingSent = Servs[i].PingSent;
        shown.PingUs = Servs[i].PingUs;
    }
    if (!filteredIpIndex_.renumber(inverseOf(pendingFiltered_))) {
        filteredIpIndex_.clear();
        filteredIpIndex_.reserve(FilteredServs.size());
        for (size_t i = 0; i < FilteredServs.size(); ++i)
            filteredIpIndex_.add(FilteredServs, int(i));
    }
    filteredFrom_ = filteredPos_.size();
    dropSortedOrder();
}

void ServerList::dropSortedOrder() {
    reorderPending_ = false;
    pendingFiltered_.clear();
    pendingPos_.clear();
}

void ServerList::SortByHost1() {
    sortColumn(ColHost, false);
}
void ServerList::SortByHost2() {
    sortColumn(ColHost, true);
}
void ServerList::SortByMap1() {
    sortColumn(ColMap, false);
}
void ServerList::SortByMap2() {
    sortColumn(ColMap, true);
}
void ServerList::SortByType1() {
    sortColumn(ColType, false);
}
void ServerList::SortByType2() {
    sortColumn(ColType, true);
}
void ServerList::SortByLoad1() {
    sortColumn(ColLoad, false);
}
void ServerList::SortByLoad2() {
    sortColumn(ColLoad, true);
}
void ServerList::SortByIP1() {
    sortColumn(ColIP, false);
}
void ServerList::SortByIP2() {
    sortColumn(ColIP, true);
}
void ServerList::SortByPing1() {
    sortColumn(ColPing, false);
}
void ServerList::SortByPing2() {
    sortColumn(ColPing, true);
}

void ServerList::sortBySection(int section, SortOrder order) {
    const bool descending = SortState[size_t(section)] == MarkAsc;
    SortState.fill(MarkNone);
    SortState[size_t(section)] = descending ? MarkDesc : MarkAsc;
    sortColumn(section, descending, order);
}

void ServerList::showAll() {
    shownAll_ = true;
    shown_.clear();
    shownPos_.clear();
}

void ServerList::setShown(std::vector<int32_t> rows) {
    shownAll_ = false;
    shown_ = std::move(rows);
    shownPos_.assign(FilteredServs.size(), -1);
    for (size_t r = 0; r < shown_.size(); ++r)
        shownPos_[size_t(shown_[r])] = int32_t(r);
}

int ServerList::ip2shown(const std::string& ip) const {
    const int at = ip2serv(ip);
    if (shownAll_ || at < 0) return at;
    return size_t(at) < shownPos_.size() ? shownPos_[size_t(at)] : -1;
}

bool ServerList::hiddenFromView(const std::string& ip) const {
    return ip2serv(ip) >= 0 && ip2shown(ip) < 0;
}

bool ServerList::selectRow(long row) {
    if (row < 0 || row >= long(shownCount())) return false;
    SelectedServ = int32_t(row);
    SelectedIP = shownServ(int(row)).IP;
    return true;
}

std::string ServerList::copyLine() const {
    const TServ* selected = selectedServ();
    if (!selected) return {};
    const TServ& s = *selected;
    std::string line =
        cleanstr(s.HostName) + " | " + s.Map + " | " + s.GameType + " | " + s.Load + " | " + s.IP;
    if (s.Ping != -1) line += " | " + std::to_string(s.Ping);
    return line;
}

} // namespace bexil
