// Any value from a game server through the web script's escaping. What it
// writes goes inside a quoted JavaScript string of HTML text: it holds no
// quote of either kind, no angle bracket and no control byte, and read back
// the way a browser reads it (the string's escapes, then the character
// references) it is the value exactly.
#include "reports/webtext.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The string literal's escapes; nothing when one is not a plain JavaScript escape.
std::optional<std::string> unescapeScript(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size()) return std::nullopt;
        switch (s[i]) {
        case '\\':
            out += '\\';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 'x': {
            if (i + 2 >= s.size()) return std::nullopt;
            const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += char(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The character references of the text; nothing for a bare ampersand.
std::optional<std::string> unescapeHtml(std::string_view s) {
    static constexpr std::pair<std::string_view, char> kReferences[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        bool known = false;
        for (const auto& [ref, c] : kReferences) {
            if (s.substr(i, ref.size()) == ref) {
                out += c;
                i += ref.size();
                known = true;
                break;
            }
        }
        if (!known) return std::nullopt;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    const std::string safe = bexil::webSafe(value);
    for (const char c : safe) {
        const auto b = uint8_t(c);
        check(c != '\'' && c != '"' && c != '<' && c != '>' && b >= 0x20 && b != 0x7F);
    }
    const auto script = unescapeScript(safe);
    check(script.has_value());
    const auto text = unescapeHtml(*script);
    check(text.has_value() && *text == value);
    return 0;
}
