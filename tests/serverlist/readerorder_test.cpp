// The reader's order: names as drawn and case-blind, Latin then Cyrillic with
// Ё beside Е, numbers by value, addresses by their numbers, loads by digits;
// and a header click that sorts by it.
#include "serverlist/model.h"
#include "serverlist/readerorder.h"

#include <gtest/gtest.h>

using namespace bexil;

namespace {

TEST(ReaderCompare, OrdersPairsAsAPlayerReadsThem) {
    struct Case {
        int column;
        std::string a, b;
        int relation; // -1: a first, 0: alike, 1: b first
    };
    const Case cases[] = {
        // Colour codes are not read.
        {ColHost, "^1abc", "abc", 0},
        {ColHost, "^1Zed", "alpha", 1},
        {ColHost, "^^x", "x", 0},
        {ColHost, "ab^", "ab", 0},
        // Case-blind, and a capital weighs as its small letter.
        {ColHost, "ABC", "abc", 0},
        {ColHost, "abc", "ABD", -1},
        {ColHost, "[", "A", -1},
        {ColHost, "\xC0\xEB\xFB\xE9", "\xE0\xcb\xdb\xc9", 0}, // Алый, аЛЫЙ
        // Latin before Cyrillic, both alphabets in order.
        {ColHost, "zebra", "\xC0", -1}, // zebra, А
        {ColHost, "Z", "\xE0", -1},     // Z, а
        {ColHost, "\xDF", "\xE0", 1},   // Я, а
        {ColHost, "\xE0", "\xE1", -1},  // а, б
        // Ё between Е and Ж, and equal to ё.
        {ColHost, "\xA8", "\xB8", 0},         // Ё, ё
        {ColHost, "\xC5", "\xA8", -1},        // Е, Ё
        {ColHost, "\xA8", "\xC6", -1},        // Ё, Ж
        {ColHost, "\xB8", "\xE6", -1},        // ё, ж
        {ColHost, "\xB8", "\xE5", 1},         // ё, е
        {ColHost, "\xE5\xE6", "\xB8", -1},    // еж, ё
        {ColHost, "\xB8\xE0", "\xE5\xFF", 1}, // ёа, ея
        // Runs of digits by their value.
        {ColHost, "Server 9", "Server 10", -1},
        {ColHost, "Server 10", "^2server 9", 1},
        {ColHost, "a2b", "a10a", -1},
        {ColHost, "a10b", "a10a", 1},
        {ColHost, "99999999999999999999", "100000000000000000000", -1},
        {ColHost, "x007", "x7", 1},
        {ColHost, "x7", "x07", -1},
        {ColHost, "x0", "x", 1},
        // Other bytes by their value.
        {ColHost, "1", "a", -1},
        {ColHost, "a 1", "a1", -1},
        {ColHost, "#", "1", -1},
        {ColHost, "", "a", -1},
        {ColHost, "", "", 0},
        {ColMap, "Kesh2", "kesh10", -1},
        {ColMap, "^3vorn", "Vorn", 0},
        // Addresses by their numbers; the rest after them, by bytes.
        {ColIP, "9.0.0.2", "10.0.0.1", -1},
        {ColIP, "10.0.0.30", "10.0.0.4", 1},
        {ColIP, "1.2.3.4", "1.2.3.4", 0},
        {ColIP, "255.255.255.255", "bad", -1},
        {ColIP, "bad", "0.0.0.0", 1},
        {ColIP, "1.2.3", "9.9.9.9", 1},
        {ColIP, "256.1.1.1", "9.9.9.9", 1},
        {ColIP, "1.2.3.4.5", "9.9.9.9", 1},
        {ColIP, "1..2.3", "9.9.9.9", 1},
        {ColIP, "", "9.9.9.9", 1},
        {ColIP, "abc", "abd", -1},
        {ColIP, "1.2.3", "1.2.3.x", -1},
        {ColIP, "\xFF", "a", 1},
        // Loads by players, then maximum.
        {ColLoad, "3/8", "4/2", -1},
        {ColLoad, "3/8", "3/4", 1},
        {ColLoad, "3/8", "3/8", 0},
        {ColLoad, "x/8", "0/8", 0},
        {ColLoad, "9/9", "x/x", 1},
        {ColLoad, "", "0/0", 0},
        {ColLoad, "2/", "2/1", -1},
        // Game types as the plain order has them: length, then bytes.
        {ColType, "TDM", "CTF", 1},
        {ColType, "DM", "CTF", -1},
        {ColType, "dm", "DM", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "column " << c.column << " " << testing::PrintToString(c.a) << " vs "
                     << testing::PrintToString(c.b));
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(readerCompare(c.column, c.a, c.b)), c.relation);
        EXPECT_EQ(sign(readerCompare(c.column, c.b, c.a)), -c.relation);
    }
}

TEST(ReaderCompare, HeaderClicksSortByItWhenAsked) {
    auto rec = [](const std::string& ip, const std::string& host) {
        TServ s;
        s.IP = ip;
        s.HostName = host;
        return s;
    };
    ServerList list;
    list.Servs = {rec("10.0.0.30", "^1Server 10"),
                  rec("9.0.0.2", "server 9"),
                  rec("10.0.0.4", "\xC0\xEB\xFB\xE9"), // Алый
                  rec("x", "\xB8\xEB\xEA\xE0"),        // ёлка
                  rec("1.2.3.4", "\xC5\xEB\xFC"),      // Ель
                  rec("10.0.0.1", "Zed"),
                  rec("127.0.0.1", "\xC6\xE0\xF0")}; // Жар
    list.reindex();
    using Order = std::vector<std::string>;
    struct Click {
        int section;
        SortOrder order;
        uint8_t mark;
        Order ips;
    };
    const Click clicks[] = {
        {ColHost,
         SortOrder::Reader,
         MarkAsc,
         {"9.0.0.2", "10.0.0.30", "10.0.0.1", "10.0.0.4", "1.2.3.4", "x", "127.0.0.1"}},
        {ColHost,
         SortOrder::Reader,
         MarkDesc,
         {"127.0.0.1", "x", "1.2.3.4", "10.0.0.4", "10.0.0.1", "10.0.0.30", "9.0.0.2"}},
        {ColIP,
         SortOrder::Reader,
         MarkAsc,
         {"1.2.3.4", "9.0.0.2", "10.0.0.1", "10.0.0.4", "10.0.0.30", "127.0.0.1", "x"}},
        {ColIP,
         SortOrder::Reader,
         MarkDesc,
         {"x", "127.0.0.1", "10.0.0.30", "10.0.0.4", "10.0.0.1", "9.0.0.2", "1.2.3.4"}},
        // The plain order, still the default: length first, then bytes.
        {ColHost,
         SortOrder::Plain,
         MarkAsc,
         {"10.0.0.1", "1.2.3.4", "127.0.0.1", "x", "10.0.0.4", "9.0.0.2", "10.0.0.30"}},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(testing::Message() << "section " << c.section << " mark " << int(c.mark));
        if (c.order == SortOrder::Plain)
            list.sortBySection(c.section);
        else
            list.sortBySection(c.section, c.order);
        EXPECT_EQ(list.SortState[size_t(c.section)], c.mark);
        Order ips;
        for (const auto& s : list.Servs)
            ips.push_back(s.IP);
        EXPECT_EQ(ips, c.ips);
        for (size_t i = 0; i < list.Servs.size(); ++i)
            EXPECT_EQ(list.ip2servEx(list.Servs[i].IP), int(i));
    }
}

} // namespace
