#pragma once
// The order a player reads the list in, as a choice beside the plain one:
// names as they are drawn, numbers as numbers, addresses by their numbers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bexil {

// Two texts of a column (Column) in the reader's order: negative when a comes
// first, 0 when they rank alike, positive when b does.
//  - host names and maps: colour codes dropped, case-blind, Latin before
//    Cyrillic with Ё beside Е, runs of digits by their value;
//  - addresses: by their four numbers, the texts that are none after them;
//  - loads: by players, then maximum, each a digit (0 when it is none);
//  - game types as the plain order has them.
int readerCompare(int column, std::string_view a, std::string_view b);

// A text of the column as bytes that compare, unsigned and in turn, the way
// readerCompare orders the texts.
std::string readerKey(int column, std::string_view text);

// Keys for selectionOrder: the texts of one column ranked in that order.
std::vector<int32_t> readerRanks(int column, const std::vector<std::string_view>& texts);

} // namespace bexil
