#pragma once
// The list model: every record of the current refresh, the rows the filter
// shows, the selection and the sort marks. It knows no window and no socket.
#include "serverlist/addressindex.h"
#include "serverlist/tserv.h"

#include <array>
#include <string>
#include <vector>

namespace bexil {

// Plain: texts by length, then bytes, as the header has always sorted.
// Reader: the order a player reads (serverlist/readerorder.h).
enum class SortOrder { Plain, Reader };

class ServerList {
  public:
    using SortOrder = bexil::SortOrder;
    ServerList();
    std::vector<TServ> Servs, FilteredServs;
    int32_t SelectedServ = -1;
    std::string SelectedIP;
    std::array<uint8_t, kColumns> SortState{};

    // A record of the master server joins the end of Servs.
    const TServ& add(TServ serv);
    // The probe reply of the record at Servs index i.
    void setPing(int i, int32_t ping, int64_t pingUs = -1);
    // The record at Servs index i was probed again at this tick.
    void setPingSent(int i, uint32_t tick);
    // Empties Servs (a refresh, a closed connection); FilteredServs waits
    // for the next FilterServs.
    void clearRecords();
    // Servs was changed by hand (tests, tools): rebuild the shown list fully.
    void reindex();

    void FilterServs(uint8_t filterParams);
    static bool filterServ(const std::string& type, uint8_t filterParams);
    // Row of FilteredServs with this address (the last one), or -1.
    int ip2serv(const std::string& ip) const;
    // The same search over Servs, for the probe replies.
    int ip2servEx(const std::string& ip) const;

    static void swapServs(TServ& a, TServ& b);
    void sortColumn(int column, bool descending, SortOrder order = SortOrder::Plain);
    void SortByHost1();
    void SortByHost2();
    void SortByMap1();
    void SortByMap2();
    void SortByType1();
    void SortByType2();
    void SortByLoad1();
    void SortByLoad2();
    void SortByIP1();
    void SortByIP2();
    void SortByPing1();
    void SortByPing2();
    // A click on a header section: ascending, or descending when that column
    // was ascending already; marks it alone and sorts Servs.
    void sortBySection(int section, SortOrder order = SortOrder::Plain);

    // The rows the list area shows: every row of FilteredServs in its order,
    // unless a search or a quick filter chose some (setShown, as indices of
    // FilteredServs). Rows of the view, the selection, the keys, the join
    // and the copy are shown rows.
    int shownCount() const { return shownAll_ ? int(FilteredServs.size()) : int(shown_.size()); }
    int shownFiltered(int row) const { return shownAll_ ? row : shown_[size_t(row)]; }
    const TServ& shownServ(int row) const { return FilteredServs[size_t(shownFiltered(row))]; }
    bool showingAll() const { return shownAll_; }
    void showAll();
    void setShown(std::vector<int32_t> rows);
    // Shown row of this address (the last one in FilteredServs), or -1.
    int ip2shown(const std::string& ip) const;
    // FilteredServs has the address and the shown rows leave it out.
    bool hiddenFromView(const std::string& ip) const;

    // The selected shown row's server, or nothing.
    const TServ* selectedServ() const {
        return SelectedServ >= 0 && SelectedServ < shownCount() ? &shownServ(SelectedServ)
                                                                : nullptr;
    }
    // Selects a shown row; false when there is no such row.
    bool selectRow(long row);
    // The copy line of the selected row; empty when nothing is selected.
    std::string copyLine() const;
    // Players of the shown rows, counted from the first load character.
    int playerSum() const { return playerSum_; }
    // Changes whenever FilterServs rebuilt the shown list from the start
    // rather than only appending rows and bringing pings up to date.
    uint64_t filterEpoch() const { return filterEpoch_; }

  private:
    void bringPingsUp();
    void indexServs();
    void noteSortedOrder(const std::vector<int32_t>& from);
    void applySortedOrder();
    void dropSortedOrder();
    // Row index of Servs by address (last match), kept with Servs.
    AddressIndex ipIndex_;
    AddressIndex filteredIpIndex_;
    uint8_t lastFilter_ = 0;
    // FilteredServs is rebuilt from Servs incrementally while only appends and
    // ping updates happened since the last rebuild.
    size_t filteredFrom_ = 0;
    bool filterStale_ = true;
    std::vector<int> filteredPos_;  // Servs index -> FilteredServs index or -1
    std::vector<int> changedPings_; // Servs indices whose ping changed
    // A sort's order waiting for FilterServs: FilteredServs indices in the
    // new order, and Servs index -> its place there.
    bool reorderPending_ = false;
    std::vector<int32_t> pendingFiltered_;
    std::vector<int> pendingPos_;
    int playerSum_ = 0;
    uint64_t filterEpoch_ = 0;
    bool shownAll_ = true;
    std::vector<int32_t> shown_;    // FilteredServs indices in shown order
    std::vector<int32_t> shownPos_; // FilteredServs index -> shown row or -1
};

} // namespace bexil
