// A private copy of the code page until the platform layer has its own.
#include "launcher/fsname.h"

#include <cstdint>

namespace bexil {

namespace {

// Unicode of the Windows-1251 bytes 0x80 to 0xBF; from 0xC0 on the letters
// run in order from U+0410. 0x98 has no character and keeps its C1 code.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
constexpr uint8_t kFirstHigh = 0x80, kFirstLetter = 0xC0;
constexpr char16_t kLetterA = 0x0410;

[[maybe_unused]] void appendUtf8(std::string& out, char16_t u) {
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

} // namespace

std::string fsName(const std::string& cp1251) {
#ifdef _WIN32
    return cp1251;
#else
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (const char c : cp1251) {
        const auto b = uint8_t(c);
        if (b < kFirstHigh)
            out += c;
        else if (b < kFirstLetter)
            appendUtf8(out, kCp1251High[b - kFirstHigh]);
        else
            appendUtf8(out, char16_t(kLetterA + (b - kFirstLetter)));
    }
    return out;
#endif
}

} // namespace bexil
