#include "platform/cp1251.h"

#include <algorithm>
#include <cstdint>

namespace bexil {

namespace {

constexpr char kLacking = '?';
constexpr uint8_t kFirstHigh = 0x80, kFirstLetter = 0xC0;
constexpr char16_t kLetterA = 0x0410, kLetterYaSmall = 0x044F;
constexpr char32_t kReplacement = 0xFFFD;

// Unicode of the bytes 0x80 to 0xBF; from 0xC0 on the letters run in order
// from U+0410.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The code point starting at s[i], i moved past it. Ill-formed input gives
// U+FFFD for the longest start that could have begun a character, and goes
// on at the next byte: one '?' for each broken piece, as Unicode advises.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    const auto lead = uint8_t(s[i++]);
    if (lead < 0x80) return lead;
    int more;
    char32_t cp;
    // Bounds of the first continuation byte keep out overlong forms,
    // surrogates and anything past U+10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (; more > 0; --more, lo = 0x80, hi = 0xBF) {
        if (i == s.size()) return kReplacement;
        const auto b = uint8_t(s[i]);
        if (b < lo || b > hi) return kReplacement;
        ++i;
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

} // namespace

void appendUtf8(std::string& out, char16_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

char16_t cp1251Char(unsigned char byte) {
    if (byte < kFirstHigh) return byte;
    if (byte < kFirstLetter) return kHigh[byte - kFirstHigh];
    return char16_t(kLetterA + (byte - kFirstLetter));
}

std::optional<char> cp1251Byte(char32_t ch) {
    if (ch < kFirstHigh) return char(ch);
    if (ch >= kLetterA && ch <= kLetterYaSmall) return char(kFirstLetter + (ch - kLetterA));
    const auto* end = std::end(kHigh);
    const auto* at = std::find(std::begin(kHigh), end, ch);
    if (at == end) return std::nullopt;
    return char(kFirstHigh + (at - std::begin(kHigh)));
}

std::string cp1251ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes)
        appendUtf8(out, cp1251Char(uint8_t(c)));
    return out;
}

std::u16string cp1251ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (const char c : bytes)
        out += cp1251Char(uint8_t(c));
    return out;
}

std::string utf8ToCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();)
        out += cp1251Byte(nextCodePoint(utf8, i)).value_or(kLacking);
    return out;
}

std::string utf16ToCp1251(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A pair is one character, and none the code page has: one '?'.
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            ++i;
            out += kLacking;
            continue;
        }
        out += cp1251Byte(text[i]).value_or(kLacking);
    }
    return out;
}

std::string fileSystemName(std::string_view cp1251) {
#ifdef _WIN32
    return std::string(cp1251);
#else
    return cp1251ToUtf8(cp1251);
#endif
}

} // namespace bexil

namespace bexil {

namespace {
struct LowerTable {
    unsigned char to[256];
    constexpr LowerTable() : to() {
        for (int b = 0; b < 256; ++b)
            to[b] = static_cast<unsigned char>(b);
        for (int b = 'A'; b <= 'Z'; ++b)
            to[b] = static_cast<unsigned char>(b + 32);
        for (int b = 0xC0; b <= 0xDF; ++b)
            to[b] = static_cast<unsigned char>(b + 32);
        // The capitals outside the two runs and their small letters.
        constexpr unsigned char pairs[][2] = {
            {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
            {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
            {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
        for (const auto& p : pairs)
            to[p[0]] = p[1];
    }
};
constexpr LowerTable kLower;
} // namespace

unsigned char cp1251Lower(unsigned char byte) {
    return kLower.to[byte];
}

} // namespace bexil
