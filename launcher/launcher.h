#pragma once
#include "platform/process.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace bexil {

// One join as the hub sees it. Texts are Windows-1251 bytes.
struct JoinRequest {
    bool spectator = false;
    // The selected row of the shown list, -1 for none, and the list's size.
    int SelectedServ = -1;
    size_t filteredCount = 0;
    // The IP text of a row; asked only for a row inside the list.
    std::function<std::string(size_t row)> ipOfRow;
    std::string GamePath;
    std::string GameCmdLine;
    uint8_t AllowInvite = 0;
    // Sends a master-server command; its result is not looked at.
    std::function<void(const std::string& command)> sendToMaster;
};

enum class JoinOutcome {
    Started,        // the system was asked to start the game
    StartFailed,    // it could not start it; `reason` says why
    Refused,        // no row, a row beyond the list or the game running
    GameNotSet,     // no game path, no such file, a folder, or a file that cannot run
    InvalidAddress, // the row's IP text is not a plain IPv4 address
    NeedsWine,      // a Windows game and no wine on the PATH
    IoError,        // the spectator file could not be written
};

struct JoinResult {
    JoinOutcome outcome = JoinOutcome::Refused;
    int errorNumber = 0; // the system's, for IoError
    std::string reason;  // the system's, in Windows-1251, for StartFailed
    bool operator==(const JoinResult&) const = default;
};

// Joining a server: the checks, the invite, the spectator file and the
// game's start. What the user is told, and the running-game notice after
// the join, are the caller's.
class Launcher {
  public:
    Launcher(ProcessStarter& processes, GameWindows& windows)
        : processes_(processes), windows_(windows) {}

    // A window titled "Tormelle" whose class is the game's: "Tmainform", or
    // the file name of the game's path, which is what wine gives a Windows
    // program's windows.
    bool GameIsRunning(const std::string& GamePath) const;

    JoinResult connectToServer(const JoinRequest& request);

  private:
    bool mayJoin(const JoinRequest& request) const;
    // The game's path names something that can be started: a file, and one
    // that may be executed unless wine runs it.
    static bool gameRunnable(const std::string& gamePath);

    ProcessStarter& processes_;
    GameWindows& windows_;
};

} // namespace bexil
