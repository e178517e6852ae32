#pragma once
#include "platform/result.h"

#include <filesystem>
#include <string>

namespace bexil {

// The configuration a spectator's game runs at start ("+exec zbstemp").
inline constexpr const char* kSpectatorConfig = "zbstemp";

// basezelk/zbstemp.cfg under the folder part of the game's path (relative
// to the current folder when it has none). The game's names come from
// Windows, so an existing folder named "basezelk" in any case is the one.
// The game's path is a Windows-1251 text.
std::filesystem::path spectatorFilePath(const std::string& gamePath);

// Creates or overwrites the spectator file; a failure carries errno.
SysResult writeSpectatorFile(const std::string& gamePath);

// Removes the spectator file when there is one.
void removeSpectatorFile(const std::string& gamePath);

} // namespace bexil
