#pragma once
// The configuration file a spectator's game runs at its start.
#include <string>

namespace bexil {

// "basezelk/zbstemp.cfg" under the folder part of the game's path.
std::string spectatorFilePath(const std::string& gamePath);
// Removes the file when it is there (shutdown); nothing to report otherwise.
void removeSpectatorFile(const std::string& gamePath);

} // namespace bexil
