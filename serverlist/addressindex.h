#pragma once
// Rows by address: for each address the last row that has it. The slots hold
// row numbers only and ask the rows for their addresses, so adding a row
// copies no text, and growing moves numbers rather than strings.
#include "serverlist/tserv.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace bexil {

class AddressIndex {
  public:
    void clear();
    // The rows were reordered: row r now stands at newRowOf[r]. False (and
    // nothing changed) when an address had more than one row, since which
    // one is last may have changed; then the index is built again.
    bool renumber(const std::vector<int32_t>& newRowOf);
    // Room for this many rows at once, so that adding them never regrows.
    void reserve(size_t rows);
    // rows[row] is indexed under its address, in place of an earlier row.
    void add(const std::vector<TServ>& rows, int row);
    // The last row added with this address, or -1.
    int find(const std::vector<TServ>& rows, std::string_view ip) const;

  private:
    struct Slot {
        uint32_t hash = 0;
        int32_t row = -1;
    };
    static uint32_t hashOf(std::string_view ip);
    void grow();
    void rehash(size_t size);

    std::vector<Slot> slots_;
    size_t used_ = 0;
    // Rows added in place of an earlier one of the same address.
    size_t replaced_ = 0;
};

} // namespace bexil
