/*
 * Turns the stored command line, a server address and the game's path into what a process start
 * needs. gameArguments splits the line into words and appends the join words; planStart takes such
 * a list and decides whether the game runs directly or through Wine. The address check stands
 * apart: gameArguments does not call it. No state is kept between calls, and only planStart asks
 * the system anything.
 */
#include "launcher/command.h"

#include "launcher/spectator.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace bexil {

namespace {

constexpr char kQuote = '"';
constexpr int kOctets = 4;
constexpr int kMaxOctet = 255;
constexpr size_t kMaxOctetDigits = 3;
constexpr std::string_view kWindowsSuffix = ".exe";
constexpr const char* kWine = "wine";
constexpr const char* kConnect = "+connect";
constexpr const char* kExec = "+exec";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one octet at pos; false unless it is 0..255 without a leading zero.
bool takeOctet(std::string_view text, size_t& pos) {
    const size_t start = pos;
    int value = 0;
    // Stopping after three digits keeps value at 999 or less, so it cannot overflow. In "1234" the
    // 4 stays unread, and the caller fails on it when it expects a dot or the end.
    while (pos < text.size() && isDigit(text[pos]) && pos - start < kMaxOctetDigits)
        value = value * 10 + (text[pos++] - '0');
    const size_t digits = pos - start;
    if (digits == 0 || value > kMaxOctet) return false;
    // A lone "0" passes; "00" and "01" do not.
    return digits == 1 || text[start] != '0';
}

} // namespace

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (const char c : line) {
        if (c == kQuote) {
            // "" is a word of its own, empty
            quoted = !quoted;
            inWord = true;
        } else if (isBlank(c) && !quoted) {
            if (inWord) words.push_back(std::move(word));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // word.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // An unclosed quote is no error: the rest of the line, blanks included, ends up in this last
    // word.
    if (inWord) words.push_back(std::move(word));
    return words;
}

bool isCanonicalIPv4(std::string_view text) {
    size_t pos = 0;
    for (int octet = 0; octet < kOctets; ++octet) {
        if (octet > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        if (!takeOctet(text, pos)) return false;
    }
    return pos == text.size();
}

std::vector<std::string> gameArguments(std::string_view cmdLine, const std::string& address,
                                       bool spectator) {
    std::vector<std::string> args = splitCommandLine(cmdLine);
    // These are added after the split, so a blank or quote in the address cannot make further
    // arguments.
    args.push_back(kConnect);
    args.push_back(address);
    if (spectator) {
        args.push_back(kExec);
        args.push_back(kSpectatorConfig);
    }
    return args;
}

bool isWindowsProgram(std::string_view path) {
    // Without this check the subtraction below would wrap around and substr would throw.
    if (path.size() < kWindowsSuffix.size()) return false;
    const std::string_view tail = path.substr(path.size() - kWindowsSuffix.size());
    return std::equal(tail.begin(), tail.end(), kWindowsSuffix.begin(), [](char a, char b) {
        // The cast matters: tolower is undefined for negative char values, which non-ASCII bytes
        // can be.
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

StartPlan planStart(const std::string& gamePath, std::vector<std::string> gameArgs,
                    const std::string& currentFolder, ProcessStarter& system) {
    namespace fs = std::filesystem;
    std::optional<std::string> wine;
    if (isWindowsProgram(gamePath)) {
        wine = system.findOnPath(kWine);
        if (!wine) return {StartPlan::Kind::NeedsWine};
    }
    fs::path game(gamePath);
    // With "/games" as current folder, "bin/play" becomes "/games/bin/play" and the working folder
    // "/games/bin". If the current folder is empty, the path stays relative.
    if (game.is_relative() && !currentFolder.empty()) game = fs::path(currentFolder) / game;
    StartPlan plan;
    plan.workingFolder = game.has_parent_path() ? game.parent_path().string() : currentFolder;
    if (!wine) {
        plan.program = game.string();
        plan.args = std::move(gameArgs);
        return plan;
    }
    plan.kind = StartPlan::Kind::ThroughWine;
    plan.program = *wine;
    plan.args.reserve(gameArgs.size() + 1);
    plan.args.push_back(game.string());
    plan.args.insert(plan.args.end(), gameArgs.begin(), gameArgs.end());
    return plan;
}

} // namespace bexil
