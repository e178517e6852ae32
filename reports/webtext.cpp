/*
 * Builds the output in one pass over the input bytes and never reads it back, so the ampersands
 * and backslashes it adds are not escaped a second time.
 */
#include "reports/webtext.h"

#include <cstdint>

namespace bexil {

std::string webSafe(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    constexpr uint8_t kFirstPrintable = 0x20, kDelete = 0x7F;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            // The casts keep bytes from 0x80 up positive, so they pass through unchanged. Byte
            // 0x1F becomes \x1f: the high half picks '1', the low half 'f'.
            if (uint8_t(c) < kFirstPrintable || uint8_t(c) == kDelete) {
                out += "\\x";
                out += kHex[uint8_t(c) >> 4];
                out += kHex[uint8_t(c) & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace bexil
