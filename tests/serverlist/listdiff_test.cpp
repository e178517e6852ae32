// What changed between two lists: every case of the comparison by address.
#include "serverlist/listdiff.h"

#include <gtest/gtest.h>

using namespace bexil;

namespace {

using List = std::vector<SeenServer>;
// One expected line: the change, then the address of the server it is about.
using Marks = std::vector<std::pair<ListChange, std::string>>;

// Turns each result into its change and address. An index counts within the list named by
// fromEarlier, so looking it up in the other list would give a wrong server or run past the end.
Marks marks(const List& earlier, const List& now) {
    Marks out;
    for (const auto& m : compareLists(earlier, now))
        out.emplace_back(m.change, (m.fromEarlier ? earlier : now)[m.index].ip);
    return out;
}

// The common starting point: address, map, type, load. The one-field cases differ from it in a
// single value.
const SeenServer kKel{"10.0.0.1", "kel", "DM", "3/8"};

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct Case {
    const char* name;
    List earlier, now;
    Marks expected;
};

class CompareLists : public ::testing::TestWithParam<Case> {};

TEST_P(CompareLists, MarksEachServerByAddress) {
    // Compares whole sequences, so the order of the results is checked along with their content.
    EXPECT_EQ(marks(GetParam().earlier, GetParam().now), GetParam().expected);
}

using enum ListChange;
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareLists,
    ::testing::Values(
        Case{"both_empty", {}, {}, {}},
        Case{"all_new",
             {},
             {kKel, {"10.0.0.2", "osk", "CTF", "0/4"}},
             {{New, "10.0.0.1"}, {New, "10.0.0.2"}}},
        Case{"all_gone",
             {kKel, {"10.0.0.2", "osk", "CTF", "0/4"}},
             {},
             {{Gone, "10.0.0.1"}, {Gone, "10.0.0.2"}}},
        Case{"players_alone_stay_same",
             {kKel},
             {{"10.0.0.1", "kel", "DM", "8/8"}},
             {{Same, "10.0.0.1"}}},
        Case{"map_changed", {kKel}, {{"10.0.0.1", "vorn", "DM", "3/8"}}, {{Changed, "10.0.0.1"}}},
        Case{"type_changed", {kKel}, {{"10.0.0.1", "kel", "CTF", "3/8"}}, {{Changed, "10.0.0.1"}}},
        Case{
            "maximum_changed", {kKel}, {{"10.0.0.1", "kel", "DM", "3/9"}}, {{Changed, "10.0.0.1"}}},
        Case{"maximum_of_two_digits",
             {{"10.0.0.1", "kel", "DM", "3/16"}},
             {{"10.0.0.1", "kel", "DM", "3/12"}},
             {{Changed, "10.0.0.1"}}},
        Case{
            "map_case_counts", {kKel}, {{"10.0.0.1", "Kel", "DM", "3/8"}}, {{Changed, "10.0.0.1"}}},
        // Gone ones follow the current list, in the earlier order.
        Case{"mixed",
             {{"10.0.0.5", "ulma", "DM", "0/8"}, kKel, {"10.0.0.3", "ashk", "DOM", "1/8"}},
             {{"10.0.0.9", "sarne", "TDM", "2/8"}, {"10.0.0.1", "kel", "RAIL", "3/8"}},
             {{New, "10.0.0.9"}, {Changed, "10.0.0.1"}, {Gone, "10.0.0.5"}, {Gone, "10.0.0.3"}}},
        // The earlier list's last entry of an address is the one compared.
        Case{"earlier_duplicate_uses_last",
             {{"10.0.0.1", "osk", "DM", "3/8"}, kKel},
             {kKel},
             {{Same, "10.0.0.1"}}},
        Case{"earlier_duplicate_gone_once", {kKel, kKel}, {}, {{Gone, "10.0.0.1"}}},
        Case{"current_duplicate_marked_twice",
             {kKel},
             {kKel, kKel},
             {{Same, "10.0.0.1"}, {Same, "10.0.0.1"}}},
        // Addresses are compared as texts, byte for byte.
        Case{"other_spelling_is_another_server",
             {kKel},
             {{"10.0.0.01", "kel", "DM", "3/8"}},
             {{New, "10.0.0.01"}, {Gone, "10.0.0.1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListChangeNames, EachChangeHasItsWordAndMark) {
    const struct {
        ListChange c;
        const char* name;
        char mark;
    } rows[] = {
        {New, "new", '+'}, {Gone, "gone", '-'}, {Changed, "changed", '*'}, {Same, "same", ' '}};
    for (const auto& r : rows) {
        // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(changeName(r.c), r.name);
        EXPECT_EQ(changeMark(r.c), r.mark);
    }
}

TEST(LoadMaximum, IsWhatFollowsTheLastSlash) {
    // Without a slash the whole text counts as the maximum, and with nothing after the slash the
    // result is empty. With several slashes the last one decides, so a/b/c gives c.
    const std::pair<const char*, const char*> rows[] = {
        {"3/8", "8"}, {"10/16", "16"}, {"8", "8"}, {"", ""}, {"3/", ""}, {"a/b/c", "c"}};
    for (const auto& [load, max] : rows)
        EXPECT_EQ(loadMaximum(load), max) << load;
}

} // namespace
