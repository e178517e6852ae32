#pragma once
// The list model: every record of the current refresh, the rows the filter
// shows, the selection and the sort marks. It knows no window and no socket.
#include "serverlist/addressindex.h"
#include "serverlist/tserv.h"

#include <array>
#include <string>
#include <vector>

namespace bexil {

class ServerList {
  public:
    ServerList();
    std::vector<TServ> Servs, FilteredServs;
    int32_t SelectedServ = -1;
    std::string SelectedIP;
    std::array<uint8_t, kColumns> SortState{};

    // A record of the master server joins the end of Servs.
    const TServ& add(TServ serv);
    // The probe reply of the record at Servs index i.
    void setPing(int i, int32_t ping, int64_t pingUs = -1);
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
    void sortColumn(int column, bool descending);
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
    void sortBySection(int section);

    // Selects a row of FilteredServs; false when there is no such row.
    bool selectRow(long row);
    // The copy line of the selected row; empty when nothing is selected.
    std::string copyLine() const;
    // Players of the shown rows, counted from the first load character.
    int playerSum() const { return playerSum_; }
    // Changes whenever FilterServs rebuilt the shown list from the start
    // rather than only appending rows and bringing pings up to date.
    uint64_t filterEpoch() const { return filterEpoch_; }

  private:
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
    int playerSum_ = 0;
    uint64_t filterEpoch_ = 0;
};

} // namespace bexil
