#include "serverlist/markup.h"
#include "serverlist/tserv.h"

#include <array>

namespace bexil {

namespace {

struct CodeColour {
    char code;
    Rgb plain, selected;
};

// Only codes 3 and 4 change with the row kind: the plain ones are unreadable
// on the selection colour.
constexpr std::array<CodeColour, 9> kCodeColours{{
    {'!', {170, 170, 170}, {170, 170, 170}},
    {'#', {7, 157, 235}, {7, 157, 235}},
    {'0', {0, 0, 0}, {0, 0, 0}},
    {'1', {255, 0, 0}, {255, 0, 0}},
    {'2', {36, 255, 0}, {36, 255, 0}},
    {'3', {219, 220, 0}, {255, 255, 0}},
    {'4', {0, 0, 255}, {0, 9, 193}},
    {'5', {0, 255, 255}, {0, 255, 255}},
    {'6', {255, 0, 255}, {255, 0, 255}},
}};

} // namespace

Rgb defaultTextColour(bool selected) {
    return selected ? kWhite : kBlack;
}

Rgb codeColour(char code, bool selected) {
    for (const auto& c : kCodeColours)
        if (c.code == code) return selected ? c.selected : c.plain;
    return defaultTextColour(selected);
}

Rgb rowBackground(bool selected) {
    return selected ? kSelectedBackground : kWhite;
}

std::string cleanstr(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t q = 0; q < s.size(); ++q) {
        if (s[q] == kCodeCaret)
            ++q; // the caret takes the next character with it, whatever it is
        else
            out += s[q];
    }
    return out;
}

// One pass over the text: a deleted pair never changes what comes before it,
// so the kept prefix is final and only the text still to read is examined.
std::string stripcodes(const std::string& s) {
    constexpr size_t kShortest = 2; // texts this short keep their carets
    std::string out;
    out.reserve(s.size());
    size_t r = 0;
    while (r < s.size()) {
        const size_t length = out.size() + (s.size() - r);
        const bool last = r + 1 == s.size();
        if (length > kShortest && s[r] == kCodeCaret && !last && s[r + 1] != kCodeCaret) {
            r += 2;
            continue;
        }
        out += s[r++];
    }
    return out;
}

} // namespace bexil
