#include "launcher/spectator.h"

#include <filesystem>

namespace bexil {

std::string spectatorFilePath(const std::string& gamePath) {
    const size_t cut = gamePath.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? "" : gamePath.substr(0, cut + 1);
    return folder + "basezelk/zbstemp.cfg";
}

void removeSpectatorFile(const std::string& gamePath) {
    std::error_code ec;
    const std::filesystem::path spect = spectatorFilePath(gamePath);
    if (std::filesystem::is_regular_file(spect, ec)) std::filesystem::remove(spect, ec);
}

} // namespace bexil
