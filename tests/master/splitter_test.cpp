// The master server's stream cut into records by the splitter alone: the
// fixed kinds by count, out of step too, the rest through its terminator,
// and the carry with its limit.
#include "master/splitter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace bexil;
using namespace std::string_literals;

namespace {

struct Cut {
    std::vector<std::string> records; // the bytes each took, in order
    std::string rest;
    size_t dropped;
    bool operator==(const Cut&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Cut. PrintToString shows NUL and LF as escapes.
void PrintTo(const Cut& c, std::ostream* os) {
    *os << testing::PrintToString(c.records) << " rest " << testing::PrintToString(c.rest)
        << " dropped " << c.dropped;
}

// Runs next() until it gives nothing before asking for rest() and dropped(), so both describe the
// state after the last record.
Cut cut(const std::string& carry, const std::string& data, size_t limit = kCarryLimit) {
    RecordSplitter split(carry, data, limit);
    Cut c;
    while (const auto r = split.next())
        c.records.emplace_back(r->bytes);
    c.rest = split.rest();
    c.dropped = split.dropped();
    return c;
}

TEST(RecordSplitter, EachKindTakesItsLength) {
    struct Case {
        const char* name;
        std::string carry, data;
        Cut expected;
    };
    // The s suffix keeps NULs that would end a plain literal. With a terminator ahead, V takes up
    // to six bytes and E three, whatever they hold: "V7\n\0K\n\0" gives V, 7, LF, NUL, K, LF and
    // leaves one NUL.
    const Case cases[] = {
        {"every kind",
         "",
         "V075\n\0L1\r\n\0K\n\0E\n\0"s,
         {{"V075\n\0"s, "L1\r\n\0"s, "K\n\0"s, "E\n\0"s}, "", 0}},
        {"an end of list out of step", "", "Exyz\n\0"s, {{"Exy", "z\n\0"s}, "", 0}},
        {"a short version reads past its terminator",
         "",
         "V7\n\0K\n\0"s,
         {{"V7\n\0K\n"s}, "\0"s, 0}},
        {"a short version at the end of the bytes", "", "V\n\0"s, {{"V\n\0"s}, "", 0}},
        {"an unknown kind through its terminator",
         "",
         "\n\0Zq\n\0E\n\0"s,
         {{"\n\0"s, "Zq\n\0"s, "E\n\0"s}, "", 0}},
        {"nothing without a terminator", "", "EEEK\n", {{}, "EEEK\n", 0}},
        {"the carry's LF and the read's NUL", "L1\n", "\0E\n\0"s, {{"L1\n\0"s, "E\n\0"s}, "", 0}},
        {"the rest of a read is carried", "", "K\n\0V0"s, {{"K\n\0"s}, "V0", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cut(c.carry, c.data), c.expected);
    }
}

TEST(RecordSplitter, VersionCharactersAndServerRecordLeaveTheTerminatorOut) {
    // The last V has three bytes after it, too few for a full record, so its characters include
    // the LF and NUL.
    RecordSplitter split("", "V075\n\0L192.0.2.1\r\n\0V7\n\0"s);
    EXPECT_EQ(split.next()->versionChars(), "075");
    EXPECT_EQ(split.next()->serverRecord(), "L192.0.2.1\r\n");
    EXPECT_EQ(split.next()->versionChars(), "7\n\0"s);
    EXPECT_FALSE(split.next());
}

TEST(RecordSplitter, RestOverTheLimitIsDropped) {
    // The limit is inclusive and covers carry and data together: five bytes stay, six are dropped
    // whole, and 3 + 3 also makes six.
    EXPECT_EQ(cut("", "K\n\0Lxxxx"s, 5), (Cut{{"K\n\0"s}, "Lxxxx", 0}));
    EXPECT_EQ(cut("", "K\n\0Lxxxxx"s, 5), (Cut{{"K\n\0"s}, "", 6}));
    EXPECT_EQ(cut("Lxx", "xxx", 5), (Cut{{}, "", 6}));
}

} // namespace
