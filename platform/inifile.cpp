/*
 * Keeps a settings file in memory as a list of lines, so that an edit leaves comments, order and
 * unknown entries alone. Reads and writes first go through load(), which takes the file afresh
 * until a write marks the lines as changed. From then on the memory copy counts, and nothing
 * reaches the disk until flush() succeeds. Number parsing stands apart and works on text the
 * caller already has.
 */
#include "platform/inifile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace bexil {

namespace {

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

bool equalNoCase(const std::string& a, const std::string& b) {
    // The cast matters: tolower on a negative char, which bytes from 0x80 up can be, is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
           });
}

// "[Name]" gives Name; anything else is no section header.
std::optional<std::string> sectionOf(const std::string& line) {
    const std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return t.substr(1, t.size() - 2);
    return std::nullopt;
}

bool keyOf(const std::string& line, std::string& key, std::string& value) {
    const size_t eq = line.find('=');
    // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
    if (eq == std::string::npos) return false;
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    return !key.empty() && key[0] != ';';
}

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

void IniFile::load() {
    // Read afresh unless we hold changes of our own: every start-up (the
    // reconnect's too) sees what the file says now.
    if (loaded_ && dirty_) return;
    // Set even when the file cannot be opened: a missing file counts as an empty one, and a write
    // can then create it.
    loaded_ = true;
    lines_.clear();
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the '\r' of a CRLF ending in place; dropping it here lets both kinds
        // of ending read alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(line);
    }
}

std::optional<std::string> IniFile::readString(const std::string& section,
                                               const std::string& name) {
    load();
    bool inSection = false;
    for (const auto& line : lines_) {
        if (auto s = sectionOf(line)) {
            inSection = equalNoCase(*s, section);
            continue;
        }
        std::string key, value;
        if (inSection && keyOf(line, key, value) && equalNoCase(key, name)) {
            // One pair of quotes comes off after the trimming, so blanks inside quotes survive.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return std::nullopt;
}

void IniFile::writeString(const std::string& section, const std::string& name,
                          const std::string& value) {
    // Must come before dirty_ is set; otherwise load() would keep the old lines and the edit would
    // miss what the file says now.
    load();
    dirty_ = true;
    std::string clean = value;
    // A line break would end the value and leave garbage in the file.
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    const std::string entry = name + "=" + clean;
    bool inSection = false;
    // Where a new entry goes: just past the section's header or its last line that is not blank.
    // With "[A]", "x=1", "", "[B]", a new key in A gets index 2, ahead of the blank line.
    size_t sectionEnd = std::string::npos;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (auto s = sectionOf(lines_[i])) {
            if (inSection) break;
            inSection = equalNoCase(*s, section);
            if (inSection) sectionEnd = i + 1;
            continue;
        }
        if (!inSection) continue;
        std::string key, v;
        if (keyOf(lines_[i], key, v) && equalNoCase(key, name)) {
            lines_[i] = entry;
            return;
        }
        if (!trim(lines_[i]).empty()) sectionEnd = i + 1;
    }
    if (sectionEnd == std::string::npos) {
        if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.push_back("");
        lines_.push_back("[" + section + "]");
        lines_.push_back(entry);
        return;
    }
    lines_.insert(lines_.begin() + long(sectionEnd), entry);
}

bool IniFile::flush() {
    load();
    if (!dirty_) return true;
    std::ostringstream out;
    for (const auto& line : lines_)
        out << line << "\r\n";
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << out.str();
    // Closing pushes out the buffered bytes, so a late write error shows only in the check after
    // it. On failure dirty_ stays set, and a later flush tries again.
    f.close();
    if (!f) return false;
    dirty_ = false;
    return true;
}

std::optional<int32_t> parseIniInt(const std::string& text) {
    const std::string t = trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or a prefix with no digits after it is no number.
    if (i >= t.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        const int c = std::tolower(uint8_t(t[i]));
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (d < 0) return std::nullopt;
        v = v * base + d;
        // Checked at each digit, so v cannot overflow however long the text is. Decimal lets
        // 2147483648 through here because it is valid with a minus.
        if (v > (base == 16 ? int64_t(0xFFFFFFFF) : int64_t(2147483648LL))) return std::nullopt;
    }
    if (negative) v = -v;
    // Unsigned hex is taken as a 32-bit pattern: "$FFFFFFFF" gives -1. With a minus it must fit
    // the range like a decimal.
    if (base == 16 && !negative) return int32_t(uint32_t(v));
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return int32_t(v);
}

} // namespace bexil
