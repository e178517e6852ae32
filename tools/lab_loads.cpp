/*
 * Turns the text of a loads script into LoadChange entries, kept in the text's order. loadLoads
 * reads a file and passes it to parseLoads, which has parseLine split and check each line. The
 * first fault throws with its line number, so callers get the whole script or nothing. Whether an
 * address belongs to a server is left to Master's constructor.
 */
#include "lab_loads.h"
#include "lab_text.h"

#include "lab_log.h"

#include <fstream>
#include <sstream>

namespace bexil::lab {
namespace {

constexpr int64_t kMaxList = 1000000;
constexpr int64_t kMaxAfterMs = 24LL * 3600 * 1000;

[[noreturn]] void fail(int line, const std::string& what) {
    throw LabError("loads line " + std::to_string(line) + ": " + what);
}

int64_t wholeNumber(std::string_view text, int64_t lo, int64_t hi, int line, const char* what) {
    // Twelve digits at most fit int64_t easily, so stoll cannot overflow; signs, spaces and an
    // empty text fail here too.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != text.npos)
        fail(line, std::string(what) + " must be a whole number");
    const int64_t n = std::stoll(std::string(text));
    if (n < lo || n > hi)
        fail(line,
             std::string(what) + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
    return n;
}

LoadChange parseLine(std::string_view line, int lineNo) {
    std::vector<std::string_view> f;
    size_t start = 0;
    // Each bar ends a field, and the rest after the last bar is one more: "list 3 | A | 7" gives
    // "list 3", "A" and "7".
    for (size_t bar; (bar = line.find('|', start)) != std::string_view::npos; start = bar + 1)
        f.push_back(trim(line.substr(start, bar - start)));
    f.push_back(trim(line.substr(start)));
    if (f.size() != 3)
        fail(lineNo,
             "expected when | address | players, found " + std::to_string(f.size()) + " fields");
    LoadChange c;
    c.line = lineNo;
    const std::string_view when = f[0];
    const auto space = when.find_first_of(" \t");
    const std::string_view word = when.substr(0, space);
    // A word with nothing after it gets an empty number, which wholeNumber refuses.
    const std::string_view number =
        space == std::string_view::npos ? std::string_view() : trim(when.substr(space));
    if (word == "list") {
        c.at = wholeNumber(number, 1, kMaxList, lineNo, "the list number");
    } else if (word == "after") {
        c.byList = false;
        c.at = wholeNumber(number, 0, kMaxAfterMs, lineNo, "the time in ms");
    } else {
        fail(lineNo, "when must be \"list N\" or \"after MS\"");
    }
    if (f[1].empty()) fail(lineNo, "the address is empty");
    c.address = f[1];
    if (f[2].size() != 1) fail(lineNo, "players must be exactly one character");
    c.players = f[2][0];
    return c;
}

} // namespace

std::vector<LoadChange> parseLoads(std::string_view text) {
    std::vector<LoadChange> out;
    forEachLine(text, [&](int lineNo, std::string_view, std::string_view content) {
        out.push_back(parseLine(content, lineNo));
    });
    return out;
}

std::vector<LoadChange> loadLoads(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LabError("cannot read loads " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return parseLoads(text.str());
}

} // namespace bexil::lab
