#pragma once
#include <string>

namespace bexil {

// The file system's name for a Windows-1251 text: UTF-8 here, the bytes as
// they are on Windows.
std::string fsName(const std::string& cp1251);

} // namespace bexil
