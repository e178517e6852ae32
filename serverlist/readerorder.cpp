#include "serverlist/readerorder.h"

#include "platform/cp1251.h"
#include "serverlist/markup.h"
#include "serverlist/selectionorder.h"
#include "serverlist/tserv.h"

#include <algorithm>
#include <array>
#include <optional>

namespace bexil {

namespace {

constexpr unsigned char kSmallYe = 0xE5, kSmallYo = 0xB8;

// A weight for every byte: a capital weighs as its small letter, ё sits
// between е and ж, every other byte keeps its place, which puts Latin before
// Cyrillic already.
const std::array<uint8_t, 256>& weights() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> w{};
        int next = 0;
        for (int b = 0; b < 256; ++b) {
            if (b == kSmallYo || cp1251Lower(uint8_t(b)) != b) continue;
            w[size_t(b)] = uint8_t(next++);
            if (b == kSmallYe) w[kSmallYo] = uint8_t(next++);
        }
        for (int b = 0; b < 256; ++b)
            w[size_t(b)] = w[cp1251Lower(uint8_t(b))];
        return w;
    }();
    return table;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void putNumber(std::string& out, uint32_t n) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(uint8_t(n >> shift));
}

// A run of digits stands where a digit would, so it sorts against other
// bytes as a digit does; then its value as length and digits without the
// leading zeros; then its whole length, so that fewer zeros come first.
void appendNameKey(std::string& key, std::string_view text) {
    // A name without codes needs no copy.
    std::string stripped;
    if (text.find(kCodeCaret) != std::string_view::npos) {
        stripped = cleanstr(std::string(text));
        text = stripped;
    }
    // Written in place: one byte for a byte, at most ten for a digit.
    const size_t at = key.size();
    key.resize(at + 10 * text.size());
    char* out = key.data() + at;
    auto number = [&out](uint32_t n) {
        for (int shift = 24; shift >= 0; shift -= 8)
            *out++ = char(uint8_t(n >> shift));
    };
    const auto& w = weights();
    for (size_t i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            *out++ = char(w[uint8_t(text[i++])]);
            continue;
        }
        size_t end = i;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        size_t from = i;
        while (from < end && text[from] == '0')
            ++from;
        *out++ = char(w['0']);
        number(uint32_t(end - from));
        out =
            std::copy(text.begin() + std::ptrdiff_t(from), text.begin() + std::ptrdiff_t(end), out);
        number(uint32_t(end - i));
        i = end;
    }
    key.resize(size_t(out - key.data()));
}

std::optional<uint32_t> dottedQuad(std::string_view s) {
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (s.empty() || s[0] != '.') return std::nullopt;
            s.remove_prefix(1);
        }
        size_t len = 0;
        uint32_t n = 0;
        while (len < s.size() && len < 4 && isDigit(s[len]))
            n = n * 10 + uint32_t(s[len++] - '0');
        if (len == 0 || len > 3 || n > 255) return std::nullopt;
        value = value << 8 | n;
        s.remove_prefix(len);
    }
    if (!s.empty()) return std::nullopt;
    return value;
}

void appendAddressKey(std::string& key, std::string_view ip) {
    if (const auto quad = dottedQuad(ip)) {
        key += '\0';
        putNumber(key, *quad);
    } else {
        key += '\1';
        key += ip;
    }
}

// "players/maximum": the two digits.
void appendLoadKey(std::string& key, std::string_view load) {
    auto digitAt = [load](size_t at) {
        return char(at < load.size() && isDigit(load[at]) ? load[at] - '0' : 0);
    };
    const size_t slash = load.find('/');
    key += digitAt(0);
    key += slash == std::string_view::npos ? '\0' : digitAt(slash + 1);
}

void appendKey(std::string& key, int column, std::string_view text) {
    switch (column) {
    case ColHost:
    case ColMap:
        return appendNameKey(key, text);
    case ColIP:
        return appendAddressKey(key, text);
    case ColLoad:
        return appendLoadKey(key, text);
    default:
        // Length first, as s1biggers2.
        putNumber(key, uint32_t(text.size()));
        key += text;
    }
}

} // namespace

std::string readerKey(int column, std::string_view text) {
    std::string key;
    appendKey(key, column, text);
    return key;
}

int readerCompare(int column, std::string_view a, std::string_view b) {
    return readerKey(column, a).compare(readerKey(column, b));
}

std::vector<int32_t> readerRanks(int column, const std::vector<std::string_view>& texts) {
    // One buffer for all the keys rather than a string each.
    size_t total = 0;
    for (const auto& t : texts)
        total += t.size();
    std::string keys;
    keys.reserve(total + total / 2 + 16);
    std::vector<size_t> ends(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        appendKey(keys, column, texts[i]);
        ends[i] = keys.size();
    }
    std::vector<std::string_view> views(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const size_t begin = i == 0 ? 0 : ends[i - 1];
        views[i] = std::string_view(keys).substr(begin, ends[i] - begin);
    }
    return textRanks(views, false);
}

} // namespace bexil
