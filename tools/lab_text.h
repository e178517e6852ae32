#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bexil::lab {

// Without the blanks and tabs at either end: the fields of the lab's files.
std::string_view trim(std::string_view s);
// Each line of a lab file that holds something, with its number (from 1), the
// line without its CR and the line trimmed; blank lines and '#' comments are
// skipped.
void forEachLine(std::string_view text,
                 const std::function<void(int lineNo, std::string_view line,
                                          std::string_view content)>& take);

// UTF-8 to Windows-1251. No answer when the text is not valid UTF-8 or holds a character that
// Windows-1251 lacks: the fixture must then say what it means with \xHH.
std::optional<std::string> utf8ToCp1251(std::string_view utf8);

// Windows-1251 bytes as one UTF-8 line for the terminal: control bytes, a backslash and the one
// byte without a character (0x98) are shown escaped, so every byte stays visible.
class Cp1251Printer {
  public:
    Cp1251Printer();
    std::string print(std::string_view bytes) const;

  private:
    static constexpr int kHighBytes = 128;
    std::array<std::string, kHighBytes> high_; // UTF-8 of 0x80..0xFF, empty when undefined
};

} // namespace bexil::lab
