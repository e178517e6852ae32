#pragma once
// A value from a game server as the web script writes it inside its quoted
// document.writeln string.
#include <string>

namespace bexil {

// No value may end the script's string or add mark-up to the page: the
// characters HTML gives a meaning are written as character references, a
// backslash and every control byte as JavaScript escapes.
std::string webSafe(const std::string& text);

} // namespace bexil
