/*
 * A hash table of row numbers that has to be given the same row vector its numbers refer to on
 * each add and find. Adding grows the table before probing, growth places the stored hashes again,
 * and lookup follows the same probe path until it meets the address or a free slot. Slots are
 * freed only all together by clear, so no probe path is broken by a gap.
 */
#include "serverlist/addressindex.h"

#include <functional>

namespace bexil {

namespace {
constexpr size_t kFirstSlots = 1024; // a power of two
} // namespace

uint32_t AddressIndex::hashOf(std::string_view ip) {
    return uint32_t(std::hash<std::string_view>{}(ip));
}

void AddressIndex::clear() {
    slots_.clear();
    used_ = 0;
    replaced_ = 0;
}

bool AddressIndex::renumber(const std::vector<int32_t>& newRowOf) {
    if (replaced_ != 0) return false;
    for (Slot& slot : slots_)
        if (slot.row >= 0) slot.row = newRowOf[size_t(slot.row)];
    return true;
}

void AddressIndex::reserve(size_t rows) {
    // The extra 2 matches the growth test in add: 512 rows need 1026 slots, which gives 2048.
    size_t size = kFirstSlots;
    while (size < rows * 2 + 2)
        size *= 2;
    if (size > slots_.size()) rehash(size);
}

// Open addressing with linear probing, never more than half full.
void AddressIndex::add(const std::vector<TServ>& rows, int row) {
    // Counts the address about to be added: with 1024 slots the 513th grows the table. An empty
    // table grows here too, so the mask is never taken from size 0 and a free slot remains to end
    // the probing.
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::string_view ip = rows[size_t(row)].IP;
    const uint32_t hash = hashOf(ip);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (slot.row < 0) {
            slot = {hash, int32_t(row)};
            ++used_;
            return;
        }
        if (slot.hash == hash && size_t(slot.row) < rows.size() &&
            rows[size_t(slot.row)].IP == ip) {
            // The slot is reused, so used_ stays; the raised replaced_ makes renumber refuse until
            // clear.
            slot.row = int32_t(row);
            ++replaced_;
            return;
        }
    }
}

int AddressIndex::find(const std::vector<TServ>& rows, std::string_view ip) const {
    if (slots_.empty()) return -1;
    const uint32_t hash = hashOf(ip);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.row < 0) return -1;
        if (slot.hash == hash && size_t(slot.row) < rows.size() && rows[size_t(slot.row)].IP == ip)
            return slot.row;
    }
}

void AddressIndex::grow() {
    rehash(slots_.empty() ? kFirstSlots : slots_.size() * 2);
}

// The stored hashes place every row again without reading an address.
void AddressIndex::rehash(size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.row < 0) continue;
        size_t at = s.hash & mask;
        // No addresses are compared, since the old slots already hold distinct ones.
        while (slots_[at].row >= 0)
            at = (at + 1) & mask;
        slots_[at] = s;
    }
}

} // namespace bexil
