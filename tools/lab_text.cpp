/*
 * Cuts the lab's text files into the lines that count and converts between UTF-8 and Windows-1251
 * with iconv. utf8ToCp1251 converts a whole text at once, while Cp1251Printer converts each high
 * byte one time in its constructor, so that print then just looks bytes up in that table. Bytes
 * without an entry there go to escapeBytes.
 */
#include "lab_text.h"

#include "lab_log.h"

#include <iconv.h>

namespace bexil::lab {

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// The views handed to take point into the caller's text, so a callback that keeps them needs that
// text to stay alive.
void forEachLine(std::string_view text,
                 const std::function<void(int lineNo, std::string_view line,
                                          std::string_view content)>& take) {
    int lineNo = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto content = trim(line);
        if (content.empty() || content.front() == '#') continue;
        take(lineNo, line, content);
    }
}

namespace {

constexpr const char* kCp1251 = "CP1251";
constexpr const char* kUtf8 = "UTF-8";

// One iconv descriptor for one conversion; closed however the conversion ends.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw LabError(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    std::optional<std::string> convert(std::string_view in) {
        // Leaves room for growth into UTF-8, where the single byte 0xB9 becomes three, so no retry
        // with a larger buffer is needed.
        std::string out(in.size() * 4 + 4, '\0');
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
            return std::nullopt;
        // A call without input writes out anything pending and returns the descriptor to its
        // initial state for the next convert.
        if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1))
            return std::nullopt;
        out.resize(out.size() - dstLeft);
        return out;
    }

  private:
    iconv_t cd_;
};

} // namespace

std::optional<std::string> utf8ToCp1251(std::string_view utf8) {
    if (utf8.empty()) return std::string();
    Iconv conv(kCp1251, kUtf8);
    return conv.convert(utf8);
}

Cp1251Printer::Cp1251Printer() {
    Iconv conv(kUtf8, kCp1251);
    for (int i = 0; i < kHighBytes; ++i) {
        const char byte = static_cast<char>(kHighBytes + i);
        if (auto text = conv.convert(std::string_view(&byte, 1))) high_[i] = *text;
    }
}

std::string Cp1251Printer::print(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Where char is signed, 0xC0 would be negative and miss the table.
        const auto b = static_cast<unsigned char>(c);
        if (b >= kHighBytes && !high_[b - kHighBytes].empty())
            out += high_[b - kHighBytes];
        else
            out += escapeBytes(std::string_view(&c, 1));
    }
    return out;
}

} // namespace bexil::lab
