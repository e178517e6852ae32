// The Windows-1251 table the program's edges share: bytes to Unicode and
// back, what the code page lacks, broken UTF-8.
#include "platform/cp1251.h"

#include <gtest/gtest.h>

#include <set>

using namespace bexil;

namespace {

// Pins the Windows-1251 conversions by feeding them literal texts and whole ranges and comparing
// exact results. Hand-written pairs fix which character a byte means, a walk over the 256 values
// shows nothing is lost on the way back, and a walk over all code points shows nothing else is
// accepted. The remaining tables count the question marks that unmappable or malformed input
// leaves. The tests share no state and run in any order.
std::string allBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b)
        s += char(b);
    return s;
}

struct BothWays {
    const char* name;
    std::string bytes;
    std::string utf8;
};

TEST(Cp1251Table, BytesAndUtf8MapBothWays) {
    // The literal for "mixed" is split after \xB9 because a hex escape takes every hex digit that
    // follows, so the 3 would join it. The NUL row passes its length, 10, or the string would end
    // at "Tirvane".
    const BothWays cases[] = {
        {"Cyrillic capitals, first and last", "\xC0\xC1\xC2\xDF", "АБВЯ"},
        {"Cyrillic small, first and last", "\xE0\xE1\xFF", "абя"},
        {"Io and io lie outside the run", "\xA8\xB8", "Ёё"},
        {"Ukrainian and Belarusian", "\xAA\xBA\xAF\xBF\xB2\xB3\xA5\xB4\xA1\xA2", "ЄєЇїІіҐґЎў"},
        {"Serbian and Macedonian", "\x80\x90\x8A\x9A\x8F\x9F", "ЂђЉљЏџ"},
        {"number sign", "\xB9", "№"},
        {"euro, dashes, quotes", "\x88\x96\x97\x84\x93\x94\xAB\xBB", "€–—„“”«»"},
        {"no-break space, soft hyphen", "\xA0\xAD", "\u00A0\u00AD"},
        {"0x98 keeps its C1 code", "\x98", "\xC2\x98"},
        {"ASCII, NUL and SUB pass as they are", std::string("Tirvane\0\x1A\x7F", 10),
         std::string("Tirvane\0\x1A\x7F", 10)},
        {"mixed",
         "\xCA\xE0\xF0\xF2\xE0 \xB9"
         "3: Map",
         "Карта №3: Map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cp1251ToUtf8(c.bytes), c.utf8);
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.bytes);
    }
}

TEST(Cp1251Table, EveryByteSurvivesTheRoundTrip) {
    const std::string bytes = allBytes();
    // A round trip alone would also pass if two bytes were swapped in both directions; the literal
    // pairs above rule that out.
    EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(bytes)), bytes);
    EXPECT_EQ(utf16ToCp1251(cp1251ToUtf16(bytes)), bytes);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(cp1251Byte(cp1251Char(uint8_t(b))), char(b)) << "byte " << b;
}

// Exactly the 256 characters of the table have a byte: a reverse lookup that
// also took a neighbour of the Cyrillic run or of the table would show here.
TEST(Cp1251Table, NoOtherCharacterHasAByte) {
    std::set<char32_t> table;
    for (int b = 0; b < 256; ++b)
        table.insert(cp1251Char(uint8_t(b)));
    // 256 distinct characters mean no two bytes share one, so the way back is unambiguous.
    ASSERT_EQ(table.size(), 256u);
    for (char32_t ch = 0; ch <= 0x10FFFF; ++ch)
        ASSERT_EQ(cp1251Byte(ch).has_value(), table.count(ch) == 1)
            << "U+" << std::hex << uint32_t(ch);
}

struct ToBytes {
    const char* name;
    std::string utf8;
    std::string bytes;
};

TEST(Cp1251Table, LackingAndBrokenUtf8BecomeQuestionMarks) {
    const ToBytes cases[] = {
        {"CJK", "a中z", "a?z"},
        {"Latin with accent", "caf\u00E9", "caf?"},
        {"four-byte character is one mark", "[😀]", "[?]"},
        {"zero-width space is no exception", "a\u200Bb", "a?b"},
        {"a real SUB beside a lacking character", "\x1A中\x1A", "\x1A?\x1A"},
        {"lone continuation byte", "a\x80z", "a?z"},
        {"byte never used in UTF-8", "a\xFFz", "a?z"},
        {"lead byte at the end", "ab\xD0", "ab?"},
        {"lead byte before ASCII keeps the ASCII", "\xD0(", "?("},
        {"cut three-byte form is one mark", "\xE2\x82z", "?z"},
        {"cut four-byte form is one mark", "\xF0\x9F\x98", "?"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"overlong three-byte form", "\xE0\x80\xAF", "???"},
        {"overlong four-byte form", "\xF0\x80\x80\xAF", "????"},
        {"encoded surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"letters around a broken piece survive", "\xD0\xB0\xFF\xD0\xB1", "\xE0?\xE1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.bytes);
    }
}

TEST(Cp1251Table, Utf16PairsAndLoneSurrogates) {
    struct Case {
        const char* name;
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"letters", u"Яя№", "\xDF\xFF\xB9"},
        {"pair is one mark", u"a\U0001F600z", "a?z"},
        {"lone high surrogate at the end", u"a\xD800", "a?"},
        {"lone high surrogate before a letter", u"\xD800\x0410", "?\xC0"},
        {"lone low surrogate", u"\xDC00z", "?z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16ToCp1251(c.text), c.bytes);
    }
}

} // namespace
