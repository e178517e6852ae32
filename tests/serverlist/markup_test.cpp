// The host-name mark-up: its two removals and its colour table. The colours as
// drawn pixels are in tests/qt/qt_markup_test.cpp.
#include "serverlist/markup.h"
#include "serverlist/tserv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace bexil;

namespace bexil {
// Must be in the namespace of Rgb, where GoogleTest finds it by argument lookup when a comparison
// fails. The casts make the parts print as numbers even if their type is as small as a character.
void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "RGB(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
} // namespace bexil

namespace {

// The removal written the plain way: delete the pair in place and look at
// the same position again. Quadratic, so only for checking.
std::string stripInPlace(std::string s) {
    size_t q = 0;
    while (q < s.size()) {
        // The length is tested again at each step, so removal stops at two characters: ^1^2 loses
        // ^1 and keeps ^2. After a removal q stays put, and carets already passed are not looked
        // at again: in ^^1X the first caret is skipped, ^1 goes, and ^X remains although it now
        // looks like a code.
        if (s.size() > 2 && s[q] == '^' && q + 1 < s.size() && s[q + 1] != '^')
            s.erase(q, 2);
        else
            ++q;
    }
    return s;
}

// Holds the input, then what cleanstr and stripcodes make of it.
struct RemovalCase {
    std::string text, cleaned, stripped;
};

TEST(Markup, RemovalsFollowTheirOwnRules) {
    // cleanstr drops a caret together with whatever follows it, another caret included, and also a
    // caret at the very end. stripcodes keeps a caret that is followed by another or by nothing.
    // So x^^^1y becomes xy in the first and x^^y in the second.
    const RemovalCase cases[] = {
        {"", "", ""},
        {"Plain", "Plain", "Plain"},
        {"^1Red^7Plain", "RedPlain", "RedPlain"},
        {"^^1X", "1X", "^X"},
        {"abc^", "abc", "abc^"},
        {"ab^1^", "ab", "ab^"},
        {"^", "", "^"},
        {"a^", "a", "a^"},
        {"^1", "", "^1"}, // two characters stay as they are
        {"^a", "", "^a"},
        {"^^", "", "^^"},
        {"^ab", "b", "b"},
        {"a^1", "a", "a"},
        {"^1^2", "", "^2"}, // removal stops once two characters are left
        {"^1^1^1", "", "^1"},
        {"x^^^1y", "xy", "x^^y"},
        {"^^^", "", "^^^"},
        {"^^^^", "", "^^^^"},
        {"^^a^", "a", "^^"},
        {std::string("a^\0b", 4), std::string("ab"), std::string("ab")},
        {"^\xC0\xC1\xC2", "\xC1\xC2", "\xC1\xC2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanstr(c.text), c.cleaned) << c.text;
        EXPECT_EQ(stripcodes(c.text), c.stripped) << c.text;
    }
}

TEST(Markup, EveryByteAsCodeAndAsText) {
    for (int b = 0; b < 256; ++b) {
        const char ch = char(b);
        const bool caret = ch == '^';
        // Three characters long, so that the stripcodes rule for short texts does not apply.
        const std::string pair = std::string("^") + ch + "x";
        EXPECT_EQ(cleanstr(pair), "x") << b;
        EXPECT_EQ(stripcodes(pair), caret ? "^" : "x") << b; // "^x" is a code too
        const std::string alone(3, ch);
        EXPECT_EQ(stripcodes(alone), alone) << b;
        EXPECT_EQ(cleanstr(alone), caret ? "" : alone) << b;
    }
    // All bytes in order: only the caret and the underscore after it form a pair.
    std::string every, rest;
    for (int b = 0; b < 256; ++b) {
        every += char(b);
        if (b != '^' && b != '_') rest += char(b);
    }
    EXPECT_EQ(cleanstr(every), rest);
    EXPECT_EQ(stripcodes(every), rest);
}

TEST(Markup, OnePassRemovalMatchesTheInPlaceOneOnEveryShortText) {
    const char alphabet[] = {'^', '1', 'a'};
    for (int length = 0; length <= 8; ++length) {
        int combinations = 1;
        for (int i = 0; i < length; ++i)
            combinations *= 3;
        // The base-3 digits of n choose the letters, lowest first: for length 2, n = 5 gives
        // digits 2 and 1, the text a1. Lengths 0 to 8 make 9841 texts in all.
        for (int n = 0; n < combinations; ++n) {
            std::string s;
            for (int i = 0, v = n; i < length; ++i, v /= 3)
                s += alphabet[v % 3];
            ASSERT_EQ(stripcodes(s), stripInPlace(s)) << s;
        }
    }
}

TEST(Markup, SixtyKibTexts) {
    constexpr size_t kSize = 60 * 1024;
    // The fixed seed gives the same text on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255), coin(0, 2);
    std::string noisy;
    // The coin is zero one time in three, so about a third of the text is carets and runs of them
    // are common.
    while (noisy.size() < kSize)
        noisy += coin(rng) ? char(byte(rng)) : '^';
    EXPECT_EQ(stripcodes(noisy), stripInPlace(noisy));

    std::string codes;
    while (codes.size() < kSize)
        codes += "^1";
    // All pairs but the last are removed, as two characters are then left.
    EXPECT_EQ(stripcodes(codes), "^1");
    EXPECT_EQ(cleanstr(codes), "");

    const std::string carets(kSize, '^');
    EXPECT_EQ(stripcodes(carets), carets);
    EXPECT_EQ(cleanstr(carets), "");
    // The number of carets, 61440, is even, so they pair off among themselves and z survives. An
    // odd number would take z as the code of the last caret.
    EXPECT_EQ(cleanstr(carets + "z"), "z");
}

TEST(Markup, ColourTableForBothKindsOfRow) {
    struct Case {
        char code;
        Rgb plain, selected;
    };
    // Only codes 3 and 4 have a different colour on a selected row.
    const Case cases[] = {
        {'!', {170, 170, 170}, {170, 170, 170}},
        {'#', {7, 157, 235}, {7, 157, 235}},
        {'0', {0, 0, 0}, {0, 0, 0}},
        {'1', {255, 0, 0}, {255, 0, 0}},
        {'2', {36, 255, 0}, {36, 255, 0}},
        {'3', {219, 220, 0}, {255, 255, 0}},
        {'4', {0, 0, 255}, {0, 9, 193}},
        {'5', {0, 255, 255}, {0, 255, 255}},
        {'6', {255, 0, 255}, {255, 0, 255}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codeColour(c.code, false), c.plain) << c.code;
        EXPECT_EQ(codeColour(c.code, true), c.selected) << c.code;
    }
    // Everything else, "7" included, is the row's default colour.
    for (int b = 0; b < 256; ++b) {
        const char code = char(b);
        // Skips the codes of the table, which were checked above, so the loop covers the remaining
        // byte values.
        if (std::any_of(std::begin(cases), std::end(cases),
                        [&](const Case& c) { return c.code == code; }))
            continue;
        EXPECT_EQ(codeColour(code, false), kBlack) << b;
        EXPECT_EQ(codeColour(code, true), kWhite) << b;
    }
    EXPECT_EQ(defaultTextColour(false), kBlack);
    EXPECT_EQ(defaultTextColour(true), kWhite);
    EXPECT_EQ(rowBackground(false), kWhite);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(rowBackground(true), (Rgb{135, 149, 168}));
}

} // namespace
