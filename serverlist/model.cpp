#include "serverlist/model.h"

#include <utility>

namespace bexil {

namespace {

struct TypeBit {
    const char* name;
    uint8_t bit;
};
constexpr TypeBit kTypeBits[] = {{"DM", kFilterDM},     {"TDM", kFilterTDM},   {"CTF", kFilterCTF},
                                 {"RAIL", kFilterRAIL}, {"PRAC", kFilterPRAC}, {"DOM", kFilterDOM}};

// The first load character read as a digit, as the title and the web script count it.
int playersOf(const TServ& s) {
    return s.Load.empty() ? 0 : int(uint8_t(s.Load[0])) - 48;
}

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

} // namespace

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

void ServerList::reindex() {
    filterStale_ = true;
    ipIndex_.clear();
    for (size_t i = 0; i < Servs.size(); ++i)
        ipIndex_.add(Servs, int(i));
}

int ServerList::ip2servEx(const std::string& ip) const {
    return ipIndex_.find(Servs, ip);
}

void ServerList::clearRecords() {
    Servs.clear();
    ipIndex_.clear();
    changedPings_.clear();
    filterStale_ = true;
}

void ServerList::FilterServs(uint8_t filterParams) {
    // Only appends and ping replies since the last rebuild: bring the copies
    // up to date instead of copying the whole list again.
    const bool full = filterStale_ || lastFilter_ != filterParams || Servs.size() < filteredFrom_;
    if (full) {
        FilteredServs.clear();
        filteredIpIndex_.clear();
        filteredPos_.clear();
        playerSum_ = 0;
        filteredFrom_ = 0;
        filterStale_ = false;
        lastFilter_ = filterParams;
        ++filterEpoch_;
    } else {
        for (int i : changedPings_) {
            // Entries added since the last rebuild are copied fresh below.
            if (size_t(i) >= filteredPos_.size()) continue;
            const int at = filteredPos_[size_t(i)];
            if (at < 0) continue;
            FilteredServs[size_t(at)].Ping = Servs[size_t(i)].Ping;
            FilteredServs[size_t(at)].PingSent = Servs[size_t(i)].PingSent;
            FilteredServs[size_t(at)].PingUs = Servs[size_t(i)].PingUs;
        }
    }
    changedPings_.clear();
    filteredPos_.resize(Servs.size(), -1);
    for (size_t i = filteredFrom_; i < Servs.size(); ++i) {
        if (!filterServ(Servs[i].GameType, filterParams)) continue;
        filteredPos_[i] = int(FilteredServs.size());
        FilteredServs.push_back(Servs[i]);
        filteredIpIndex_.add(FilteredServs, int(FilteredServs.size() - 1));
        playerSum_ += playersOf(Servs[i]);
    }
    filteredFrom_ = Servs.size();
}

int ServerList::ip2serv(const std::string& ip) const {
    return filteredIpIndex_.find(FilteredServs, ip);
}

void ServerList::swapServs(TServ& a, TServ& b) {
    if (&a != &b) std::swap(a, b);
}

void ServerList::sortColumn(int column, bool descending) {
    // A selection sort: the order of equal keys and of pings of 0 follows
    // from it, and the list is relied on to show them so.
    auto bigger = [column](const TServ& a, const TServ& b) {
        if (column == ColPing) return a.Ping > b.Ping;
        return s1biggers2(textKey(a, column), textKey(b, column));
    };
    const size_t n = Servs.size();
    for (size_t i = 0; i < n; ++i) {
        size_t cand = i;
        for (size_t j = i; j < n; ++j) {
            if (column == ColPing && Servs[j].Ping == 0) continue;
            const bool before =
                descending ? bigger(Servs[j], Servs[cand]) : bigger(Servs[cand], Servs[j]);
            if (before) cand = j;
        }
        swapServs(Servs[cand], Servs[i]);
    }
    reindex();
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

void ServerList::sortBySection(int section) {
    const bool descending = SortState[size_t(section)] == MarkAsc;
    SortState.fill(MarkNone);
    SortState[size_t(section)] = descending ? MarkDesc : MarkAsc;
    sortColumn(section, descending);
}

bool ServerList::selectRow(long row) {
    if (row < 0 || row >= long(FilteredServs.size())) return false;
    SelectedServ = int32_t(row);
    SelectedIP = FilteredServs[size_t(row)].IP;
    return true;
}

std::string ServerList::copyLine() const {
    if (SelectedServ < 0 || size_t(SelectedServ) >= FilteredServs.size()) return {};
    const TServ& s = FilteredServs[size_t(SelectedServ)];
    std::string line =
        cleanstr(s.HostName) + " | " + s.Map + " | " + s.GameType + " | " + s.Load + " | " + s.IP;
    if (s.Ping != -1) line += " | " + std::to_string(s.Ping);
    return line;
}

} // namespace bexil
