#pragma once
// The header's sort is a selection sort by definition: which of equal keys
// comes first, and where records with a ping of 0 end up, follow from that
// algorithm. This gives its result without its quadratic time.
#include <cstdint>
#include <string_view>
#include <vector>

namespace bexil {

// The order the selection sort leaves: result[k] is the index of the record
// that ends at position k. For each position i in turn, the candidate starts
// at i and moves to a later j only on a strictly smaller key (larger when
// descending), never to a skipped record; then candidate and i swap places.
// A skipped record is still the starting candidate of its own step.
std::vector<int32_t> selectionOrder(const std::vector<int32_t>& keys,
                                    const std::vector<bool>& skipped, bool descending);

// Keys for selectionOrder: the texts' ranks, equal texts sharing one, in the
// order of unsigned bytes, or of lengths first and then bytes.
std::vector<int32_t> textRanks(const std::vector<std::string_view>& texts, bool lengthFirst);

} // namespace bexil
