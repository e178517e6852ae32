/*
 * Finds, writes and deletes the small config file that a spectator's game runs. Writing and
 * removing both ask spectatorFilePath, which searches the disk anew on each call, so they mean the
 * same file only while the game's folder keeps its data folder. A failed write comes back as
 * errno, with 0 for success; a failed removal is not reported.
 */
#include "launcher/spectator.h"

#include "platform/cp1251.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace bexil {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDataFolder = "basezelk";
constexpr const char* kConfigSuffix = ".cfg";
constexpr std::string_view kContent = "spectator 1\r\n"
                                      "echo spect is on\r\n";
constexpr mode_t kFileMode = 0666;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Folds only ASCII letters, whatever the locale; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The exact name when it exists, else the first of the names that differ
// only in case (sorted, so the choice does not depend on the directory's
// order), else the exact name, which then fails to open.
fs::path dataFolder(const fs::path& gameFolder) {
    const fs::path exact = gameFolder / kDataFolder;
    std::error_code ec;
    if (fs::is_directory(exact, ec)) return exact;
    std::vector<fs::path> matches;
    // An empty path cannot be listed, so "." stands in for it; the matches are still built on
    // gameFolder and stay relative.
    fs::directory_iterator it(gameFolder.empty() ? fs::path(".") : gameFolder, ec);
    // An error while listing ends the loop without throwing, and the matches found so far still
    // count.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path name = it->path().filename();
        std::error_code kindError;
        if (equalsIgnoringCase(name.native(), kDataFolder) && it->is_directory(kindError))
            matches.push_back(gameFolder / name);
    }
    if (matches.empty()) return exact;
    // Capitals sort first, so "BASEZELK" wins over "BaseZelk".
    return *std::min_element(matches.begin(), matches.end());
}

// Returns 0 or errno. A write may take only part of the bytes: if 10 of 31 go out, the next round
// offers the other 21.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(size_t(n));
    }
    return 0;
}

} // namespace

fs::path spectatorFilePath(const std::string& gamePath) {
    const fs::path gameFolder = fs::path(fileSystemName(gamePath)).parent_path();
    return dataFolder(gameFolder) / (std::string(kSpectatorConfig) + kConfigSuffix);
}

SysResult writeSpectatorFile(const std::string& gamePath) {
    // Creates the file but not its folder, so a missing data folder fails here. The umask narrows
    // the mode.
    const int fd = ::open(spectatorFilePath(gamePath).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (fd < 0) return {errno};
    int error = writeAll(fd, kContent);
    // Closing can report a write error that came late; an error from writeAll is kept in
    // preference to it.
    if (::close(fd) != 0 && error == 0) error = errno;
    return {error};
}

void removeSpectatorFile(const std::string& gamePath) {
    std::error_code ec;
    const fs::path file = spectatorFilePath(gamePath);
    // Something else under that name, such as a folder, is left alone.
    if (fs::is_regular_file(file, ec)) fs::remove(file, ec);
}

} // namespace bexil
