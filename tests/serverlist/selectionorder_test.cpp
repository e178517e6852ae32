// The header's sort against the selection sort it stands for: the whole
// record sequence, equal keys and pings of 0 included, in every column, both
// directions and both orders.
#include "serverlist/model.h"
#include "serverlist/readerorder.h"
#include "serverlist/selectionorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>

using namespace bexil;

namespace {

const std::string& columnText(const TServ& s, int column) {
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

bool bigger(const TServ& a, const TServ& b, int column, SortOrder order) {
    if (column == ColPing) return a.Ping > b.Ping;
    const std::string &x = columnText(a, column), &y = columnText(b, column);
    if (order == SortOrder::Reader) return readerCompare(column, x, y) > 0;
    return s1biggers2(x, y);
}

// The quadratic sort as the header has always done it.
std::vector<TServ> selectionSorted(std::vector<TServ> s, int column, bool descending,
                                   SortOrder order = SortOrder::Plain) {
    for (size_t i = 0; i < s.size(); ++i) {
        size_t cand = i;
        for (size_t j = i; j < s.size(); ++j) {
            if (column == ColPing && s[j].Ping == 0) continue;
            const bool before = descending ? bigger(s[j], s[cand], column, order)
                                           : bigger(s[cand], s[j], column, order);
            if (before) cand = j;
        }
        std::swap(s[cand], s[i]);
    }
    return s;
}

std::vector<TServ> sortedByModel(const std::vector<TServ>& list, int column, bool descending,
                                 SortOrder order = SortOrder::Plain) {
    ServerList model;
    model.Servs = list;
    model.reindex();
    model.sortColumn(column, descending, order);
    return model.Servs;
}

using Rng = std::mt19937;

template <class T> const T& anyOf(Rng& rng, const std::vector<T>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// A few pieces glued together: many equal texts, and some equal only once
// codes, case or leading zeros are set aside.
std::string glued(Rng& rng, const std::vector<std::string>& pieces, int most) {
    std::string out;
    for (int k = std::uniform_int_distribution<int>(0, most)(rng); k > 0; --k)
        out += anyOf(rng, pieces);
    return out;
}

std::vector<TServ> randomList(Rng& rng, size_t n) {
    const std::vector<std::string> hostPieces{"a", "A", "b",    "1",    "2",    "10",   "0",   "^1",
                                              "^", " ", "\xC0", "\xE0", "\xA8", "\xB8", "\xE5"};
    const std::vector<std::string> mapPieces{"a", "B", "b", "1"};
    const std::vector<std::string> types{"DM", "TDM", "CTF", "1", "dm"};
    const std::vector<std::string> loads{"0/8", "3/8", "3/4", "8/8", "x/8", "3/", ""};
    const std::vector<std::string> ips{"1.2.3.4", "10.0.0.1", "9.0.0.2", "10.0.0.30",
                                       "bad",     "1.2.3",    "",        "300.1.1.1"};
    const std::vector<int32_t> pings{-1, 0, 0, 5, 5, 40};
    std::vector<TServ> list(n);
    for (size_t i = 0; i < n; ++i) {
        TServ& s = list[i];
        s.HostName = glued(rng, hostPieces, 3);
        s.Map = glued(rng, mapPieces, 2);
        s.GameType = anyOf(rng, types);
        s.Load = anyOf(rng, loads);
        s.IP = anyOf(rng, ips);
        s.Ping = rng() % 4 == 0 ? std::uniform_int_distribution<int32_t>(1, 999)(rng)
                                : anyOf(rng, pings);
        // Tells apart records whose keys are all equal.
        s.PingSent = uint32_t(i + 1);
    }
    return list;
}

std::string describe(const std::vector<TServ>& list, int column) {
    std::string out;
    for (const auto& s : list)
        out += testing::PrintToString(column == ColPing ? std::to_string(s.Ping)
                                                        : columnText(s, column)) +
               "#" + std::to_string(s.PingSent) + " ";
    return out;
}

TEST(HeaderSort, GivesTheSelectionSortsOrderOnRandomLists) {
    Rng rng(20240611);
    for (int round = 0; round < 404; ++round) {
        // Then a few long lists: ranks sorted by buckets, keys of thousands.
        const auto list = randomList(rng, round < 400 ? size_t(round % 61) : 400);
        for (SortOrder order : {SortOrder::Plain, SortOrder::Reader})
            for (int column = 0; column < kColumns; ++column)
                for (bool descending : {false, true}) {
                    const auto want = selectionSorted(list, column, descending, order);
                    const auto got = sortedByModel(list, column, descending, order);
                    ASSERT_EQ(got, want)
                        << "round " << round << " column " << column << " descending " << descending
                        << " reader " << (order == SortOrder::Reader) << "\n in   "
                        << describe(list, column) << "\n want " << describe(want, column)
                        << "\n got  " << describe(got, column);
                }
    }
}

// The same over bare keys and longer lists, with skipped records anywhere:
// keys with many ties, keys nearly all distinct, and keys at the ends of 32
// bits, too far apart to stand for their own ranks.
TEST(SelectionOrder, MatchesTheScanOnLongListsOfKeys) {
    Rng rng(7);
    const std::vector<int32_t> extremes{INT32_MIN, INT32_MAX, INT32_MAX - 1, 0, -1};
    for (size_t n : {1u, 2u, 3u, 200u, 511u, 512u, 513u, 1500u}) {
        for (int draw = 0; draw < 3; ++draw) {
            std::vector<int32_t> keys(n);
            std::vector<bool> skipped(n);
            for (size_t i = 0; i < n; ++i) {
                keys[i] = int32_t(rng() % (draw == 1 ? n : 3));
                if (draw == 2 && rng() % 4 == 0) keys[i] = anyOf(rng, extremes);
                skipped[i] = rng() % 5 == 0;
            }
            for (bool descending : {false, true}) {
                std::vector<int32_t> want(n);
                std::iota(want.begin(), want.end(), 0);
                std::vector<int32_t> k = keys;
                std::vector<bool> out = skipped;
                for (size_t i = 0; i < n; ++i) {
                    size_t cand = i;
                    for (size_t j = i; j < n; ++j) {
                        if (out[j]) continue;
                        if (descending ? k[j] > k[cand] : k[cand] > k[j]) cand = j;
                    }
                    std::swap(k[cand], k[i]);
                    std::swap(want[cand], want[i]);
                    const bool o = out[cand];
                    out[cand] = out[i];
                    out[i] = o;
                }
                EXPECT_EQ(selectionOrder(keys, skipped, descending), want)
                    << "n " << n << " draw " << draw << " descending " << descending;
            }
        }
    }
}

TEST(SelectionOrder, DistinctKeysGiveTheSortedOrder) {
    EXPECT_TRUE(selectionOrder({}, {}, false).empty());
    // Distinct keys: nothing is left to ties, so this is just the sorted order.
    EXPECT_EQ(selectionOrder({30, 10, 20}, {false, false, false}, false),
              (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(selectionOrder({30, 10, 20}, {false, false, false}, true),
              (std::vector<int32_t>{0, 2, 1}));
}

TEST(TextRanks, EqualTextsShareARankInEitherOrder) {
    const std::vector<std::string> texts{
        "b", "a", "ab", "a", "\xFF", "abcdefghij", "abcdefghiz", "abcdefghij", {"a\0", 2}, ""};
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    struct Case {
        bool lengthFirst;
        std::vector<int32_t> ranks;
    };
    const Case cases[] = {
        // "" a a\0 ab abcdefghij abcdefghiz b \xFF
        {false, {6, 1, 3, 1, 7, 4, 5, 4, 2, 0}},
        // "" a b \xFF a\0 ab abcdefghij abcdefghiz
        {true, {2, 1, 5, 1, 3, 6, 7, 6, 4, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textRanks(views, c.lengthFirst), c.ranks) << "length first " << c.lengthFirst;
    EXPECT_TRUE(textRanks({}, true).empty());
}

// Long shared beginnings, zero bytes that pad and zero bytes that are
// there, texts ending on the sixteen-byte steps: ranks as std::string
// orders them (or by length first, as s1biggers2).
TEST(TextRanks, MatchTheStringOrderOnRandomTexts) {
    Rng rng(99);
    const std::vector<std::string> pieces{"a",    "b",        std::string(1, '\0'),
                                          "\xFF", "abcdefgh", "abcdefghabcdefgh"};
    for (int round = 0; round < 300; ++round) {
        // Now and then enough texts to be sorted by buckets rather than by comparing.
        std::vector<std::string> texts(size_t(round % 10 == 0 ? 300 + rng() % 3000 : rng() % 80));
        for (auto& t : texts)
            t = glued(rng, pieces, 4);
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        for (bool lengthFirst : {false, true}) {
            auto less = [lengthFirst](const std::string& a, const std::string& b) {
                return lengthFirst ? s1biggers2(b, a) : a < b;
            };
            std::vector<std::string> distinct = texts;
            std::sort(distinct.begin(), distinct.end(), less);
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            std::vector<int32_t> want;
            for (const auto& t : texts)
                want.push_back(int32_t(std::lower_bound(distinct.begin(), distinct.end(), t, less) -
                                       distinct.begin()));
            ASSERT_EQ(textRanks(views, lengthFirst), want)
                << "round " << round << " length first " << lengthFirst;
        }
    }
}

// A sort that breaks ties its own way, even a stable one, gives a different
// order on these lists: the property check above would catch it.
TEST(HeaderSort, AStableSortIsNotTheSameOrder) {
    auto rec = [](uint32_t id, const std::string& map, int32_t ping) {
        TServ s;
        s.IP = "10.0.0." + std::to_string(id);
        s.Map = map;
        s.Ping = ping;
        s.PingSent = id;
        return s;
    };
    struct Case {
        const char* name;
        int column;
        std::vector<TServ> list;
    };
    const Case cases[] = {
        {"equal maps", ColMap, {rec(1, "bb", 5), rec(2, "bb", 5), rec(3, "aa", 5)}},
        {"pings with 0", ColPing, {rec(1, "m", 5), rec(2, "m", 0), rec(3, "m", 3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto want = selectionSorted(c.list, c.column, false);
        auto stable = c.list;
        std::stable_sort(stable.begin(), stable.end(), [&c](const TServ& a, const TServ& b) {
            return bigger(b, a, c.column, SortOrder::Plain);
        });
        EXPECT_NE(stable, want);
        EXPECT_EQ(sortedByModel(c.list, c.column, false), want);
    }
}

} // namespace
