#pragma once
#include <QString>

#include <string>

namespace bexil {

// The program's texts are Windows-1251 bytes; widgets and files want Unicode.
QString fromCp1251(const std::string& bytes);
// Characters that Windows-1251 lacks become '?'.
std::string toCp1251(const QString& text);
// True when every character of the text has a byte in the code page.
bool fitsCp1251(const QString& text);

} // namespace bexil
