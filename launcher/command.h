#pragma once
#include "platform/process.h"

#include <string>
#include <string_view>
#include <vector>

namespace bexil {

// The words of a stored command line: runs of spaces and tabs separate them;
// a double quote starts or ends a stretch in which blanks belong to the word
// and is itself dropped. Nothing else is special, so a stored line means the
// same words on every system.
std::vector<std::string> splitCommandLine(std::string_view line);

// Only four decimal numbers 0 to 255 with dots between them, without leading
// zeros or anything else: the text comes from the network and ends up on the
// game's command line and in a master-server command.
bool isCanonicalIPv4(std::string_view text);

// What the game is given to join a server: the words of the stored command
// line, then "+connect" and the address, and for a spectator "+exec" and the
// spectator file's name.
std::vector<std::string> gameArguments(std::string_view cmdLine, const std::string& address,
                                       bool spectator);

// True for a Windows program, named with ".exe" in any case.
bool isWindowsProgram(std::string_view path);

// How the game is started. Names are the file system's.
struct StartPlan {
    enum class Kind {
        Direct,      // the game itself
        ThroughWine, // wine, with the game as its first argument
        NeedsWine,   // a Windows program and no wine on the PATH: nothing starts
    };
    Kind kind = Kind::Direct;
    std::string program;
    std::vector<std::string> args;
    std::string workingFolder;
    bool operator==(const StartPlan&) const = default;
};

// The game's path is made absolute first: the start changes to the working
// folder, and a bare name would then be looked for only on the PATH. The
// working folder is the game's own, so it finds its files and the spectator
// file.
StartPlan planStart(const std::string& gamePath, std::vector<std::string> gameArgs,
                    const std::string& currentFolder, ProcessStarter& system);

} // namespace bexil
