#include "serverlist/selectionorder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <utility>

namespace bexil {

namespace {

// Each key's place among the keys, the first to be taken as 0: the keys
// themselves when they span a short range (ranks, pings), else their ranks.
std::vector<uint32_t> groupsOf(const std::vector<int32_t>& keys, bool descending,
                               uint32_t& groups) {
    const size_t n = keys.size();
    std::vector<uint32_t> group(n);
    if (n == 0) {
        groups = 0;
        return group;
    }
    const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
    const int64_t span = int64_t(*hi) - *lo;
    if (span <= int64_t(4 * n + 1024)) {
        for (size_t i = 0; i < n; ++i)
            group[i] = uint32_t(descending ? int64_t(*hi) - keys[i] : int64_t(keys[i]) - *lo);
        groups = uint32_t(span + 1);
        return group;
    }
    std::vector<int32_t> distinct = keys;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const auto count = uint32_t(distinct.size());
    for (size_t i = 0; i < n; ++i) {
        const auto r = uint32_t(std::lower_bound(distinct.begin(), distinct.end(), keys[i]) -
                                distinct.begin());
        group[i] = descending ? count - 1 - r : r;
    }
    groups = count;
    return group;
}

// The places of one key's records in rising order. Many places are read
// back from a bitmap rather than sorted: a key of a few values (game types,
// loads) has thousands of records. The bitmap is left cleared.
void sortPlaces(std::vector<uint32_t>& places, size_t n, std::vector<uint64_t>& marks) {
    if (places.size() < 64) {
        std::sort(places.begin(), places.end());
        return;
    }
    marks.resize((n + 63) / 64);
    const auto [lo, hi] = std::minmax_element(places.begin(), places.end());
    const size_t firstWord = *lo / 64, lastWord = *hi / 64;
    for (const uint32_t p : places)
        marks[p / 64] |= uint64_t(1) << (p % 64);
    places.clear();
    for (size_t w = firstWord; w <= lastWord; ++w) {
        for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1)
            places.push_back(uint32_t(w * 64 + size_t(std::countr_zero(bits))));
        marks[w] = 0;
    }
}

} // namespace

// The scan takes the keys in turn, smallest first. The records of one key
// are taken in the order of the places they hold when the first of them is
// taken: none of them moves before it is taken, and meanwhile only the
// records they displace do. So each key's records are found, sorted by
// place, and swapped into the next steps one by one, while the skipped
// records that rank no worse than that key keep their steps.
std::vector<int32_t> selectionOrder(const std::vector<int32_t>& keys,
                                    const std::vector<bool>& skipped, bool descending) {
    const size_t n = keys.size();
    uint32_t groups = 0;
    const std::vector<uint32_t> group = groupsOf(keys, descending, groups);
    auto out = [&skipped](size_t record) { return record < skipped.size() && skipped[record]; };

    // The records the scan may take, by key.
    std::vector<uint32_t> begin(size_t(groups) + 1, 0);
    for (size_t r = 0; r < n; ++r)
        if (!out(r)) ++begin[group[r] + 1];
    for (uint32_t g = 0; g < groups; ++g)
        begin[g + 1] += begin[g];
    std::vector<uint32_t> members(begin[groups]);
    {
        std::vector<uint32_t> filled(begin.begin(), begin.end() - 1);
        for (size_t r = 0; r < n; ++r)
            if (!out(r)) members[filled[group[r]]++] = uint32_t(r);
    }

    std::vector<int32_t> order(n); // record at each place
    std::iota(order.begin(), order.end(), 0);
    std::vector<uint32_t> placeOf(n); // place of each record not taken yet
    std::iota(placeOf.begin(), placeOf.end(), 0);
    std::vector<uint32_t> places;
    std::vector<uint64_t> marks;
    size_t i = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        places.clear();
        for (uint32_t m = begin[g]; m < begin[g + 1]; ++m)
            places.push_back(placeOf[members[m]]);
        sortPlaces(places, n, marks);
        for (const uint32_t p : places) {
            // p holds a record the scan may take, so this stops at p at the latest.
            while (out(size_t(order[i])) && group[size_t(order[i])] <= g)
                ++i;
            if (p != i) {
                const auto displaced = uint32_t(order[i]);
                order[i] = order[p];
                order[p] = int32_t(displaced);
                placeOf[displaced] = p;
            }
            ++i;
        }
    }
    // The rest are skipped records, and they stay.
    return order;
}

namespace {

// Bytes of the texts that textRanks compares at once.
constexpr size_t kStep = 16;

// Sixteen bytes of a text from the offset in hand, big-endian, padded with
// zeros; the size of the whole text.
struct TextItem {
    uint64_t high, low;
    uint32_t size, index;
};

// The order of the items as three numbers compared in turn: the size when
// it comes first, the bytes, and what of them the text holds (a padding
// zero sorts as a zero, and a text that ends there before one that goes on).
using Words = std::array<uint64_t, 3>;
Words wordsOf(const TextItem& t, bool lengthFirst, size_t offset) {
    const uint64_t held = std::min<size_t>(t.size - offset, kStep);
    return lengthFirst ? Words{t.size, t.high, t.low} : Words{t.high, t.low, held};
}

// Sorts the items by their words, a radix sort from the front: into
// buckets by the bits that begin with the first bit in which they differ
// (all before it being alike), then each bucket the same way, and the small
// ones by comparing. Texts share beginnings (colour codes, lengths, the
// digits of addresses), so the bits to bucket by are looked for rather than
// taken in turn.
void sortItems(TextItem* first, TextItem* last, std::vector<TextItem>& spare, bool lengthFirst,
               size_t offset) {
    auto less = [&](const TextItem& a, const TextItem& b) {
        return wordsOf(a, lengthFirst, offset) < wordsOf(b, lengthFirst, offset);
    };
    const size_t n = size_t(last - first);
    if (n < 256) {
        std::sort(first, last, less);
        return;
    }
    const Words w0 = wordsOf(*first, lengthFirst, offset);
    Words differ{};
    for (const TextItem* it = first; it != last; ++it) {
        const Words w = wordsOf(*it, lengthFirst, offset);
        for (size_t j = 0; j < 3; ++j)
            differ[j] |= w[j] ^ w0[j];
    }
    size_t word = 0;
    while (word < 3 && differ[word] == 0)
        ++word;
    if (word == 3) return; // all alike
    // As many bits as it takes for buckets of a few items, from the first
    // that differs on, into the next word when they run over.
    const int bits = std::clamp(int(std::bit_width(n)), 8, 16);
    const int top = 63 - std::countl_zero(differ[word]);
    std::vector<uint32_t> digits(n);
    for (size_t k = 0; k < n; ++k) {
        const Words w = wordsOf(first[k], lengthFirst, offset);
        uint64_t window = w[word] << (63 - top);
        if (top < 63 && word + 1 < 3) window |= w[word + 1] >> (top + 1);
        digits[k] = uint32_t(window >> (64 - bits));
    }
    std::vector<uint32_t> bucket((size_t(1) << bits) + 1, 0);
    for (const uint32_t d : digits)
        ++bucket[d + 1];
    for (size_t d = 1; d < bucket.size(); ++d)
        bucket[d] += bucket[d - 1];
    spare.resize(std::max(spare.size(), n));
    {
        std::vector<uint32_t> next(bucket.begin(), bucket.end() - 1);
        for (size_t k = 0; k < n; ++k)
            spare[next[digits[k]]++] = first[k];
    }
    std::copy(spare.begin(), spare.begin() + std::ptrdiff_t(n), first);
    for (size_t d = 0; d + 1 < bucket.size(); ++d)
        if (bucket[d + 1] - bucket[d] > 1)
            sortItems(first + bucket[d], first + bucket[d + 1], spare, lengthFirst, offset);
}

} // namespace

// Sorted sixteen bytes at a time: only the runs that agree on all the bytes
// so far are sorted again on the next sixteen, which few texts reach (an
// address never does).
std::vector<int32_t> textRanks(const std::vector<std::string_view>& texts, bool lengthFirst) {
    const size_t n = texts.size();
    auto load = [&texts](TextItem& item, size_t offset) {
        const std::string_view text = texts[item.index];
        unsigned char chunk[kStep] = {};
        std::memcpy(chunk, text.data() + offset, std::min<size_t>(text.size() - offset, kStep));
        item.high = item.low = 0;
        for (size_t b = 0; b < 8; ++b) {
            item.high = item.high << 8 | chunk[b];
            item.low = item.low << 8 | chunk[8 + b];
        }
    };
    std::vector<TextItem> items(n), spare;
    // Long texts live apart from their records: ask for them ahead.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(texts[i + kAhead].data());
        items[i] = {0, 0, uint32_t(texts[i].size()), uint32_t(i)};
        load(items[i], 0);
    }
    struct Run {
        size_t begin, end, offset;
    };
    std::vector<Run> runs{{0, n, 0}};
    // The sorted items that begin a new text: the first of each run of
    // equal bytes, at every depth.
    std::vector<bool> startsRank(n, false);
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        TextItem* first = items.data() + run.begin;
        TextItem* last = items.data() + run.end;
        if (run.offset > 0)
            for (TextItem* it = first; it != last; ++it) {
                if (last - it > std::ptrdiff_t(kAhead))
                    __builtin_prefetch(texts[it[kAhead].index].data() + run.offset);
                load(*it, run.offset);
            }
        sortItems(first, last, spare, lengthFirst, run.offset);
        for (TextItem* same = first; same != last;) {
            const Words words = wordsOf(*same, lengthFirst, run.offset);
            TextItem* next = same + 1;
            while (next != last && wordsOf(*next, lengthFirst, run.offset) == words)
                ++next;
            startsRank[size_t(same - items.data())] = true;
            if (next - same > 1 && same->size - run.offset >= kStep)
                runs.push_back(
                    {size_t(same - items.data()), size_t(next - items.data()), run.offset + kStep});
            same = next;
        }
    }
    std::vector<int32_t> rank(n);
    int32_t r = -1;
    for (size_t k = 0; k < n; ++k) {
        if (startsRank[k]) ++r;
        rank[items[k].index] = r;
    }
    return rank;
}

} // namespace bexil
