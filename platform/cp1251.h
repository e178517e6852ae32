#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace bexil {

// The program's texts are Windows-1251 bytes; only the edges (widgets, files,
// the file system) see Unicode. One table serves every edge.

// Every byte has a character: 0x98, which the code page leaves empty, keeps
// its C1 code U+0098 so that no byte is lost on the way out and back.
char16_t cp1251Char(unsigned char byte);
// The byte of a character, or nothing when the code page lacks it.
std::optional<char> cp1251Byte(char32_t ch);

// A character of the first plane as its UTF-8 bytes.
void appendUtf8(std::string& out, char16_t u);
std::string cp1251ToUtf8(std::string_view bytes);
std::u16string cp1251ToUtf16(std::string_view bytes);
// What the code page lacks becomes '?', as Windows writes it; so
// does each piece of ill-formed UTF-8 and each unpaired surrogate.
std::string utf8ToCp1251(std::string_view utf8);
std::string utf16ToCp1251(std::u16string_view text);

// A path of the program's (Windows-1251) as the file system takes it: the
// bytes themselves on Windows, UTF-8 elsewhere.
std::string fileSystemName(std::string_view cp1251);

// The small letter of a capital of the code page (Latin, Cyrillic and the
// other Cyrillic pairs it has, Ё/ё included); every other byte as it is.
unsigned char cp1251Lower(unsigned char byte);

} // namespace bexil
