/*
 * Starts the game for the server in a chosen row, or says why it cannot. connectToServer first
 * runs its checks (row, running game, game file, address, start plan), and only then sends the
 * invite, writes the spectator file and starts the process, so a refusal leaves nothing sent or
 * written. Paths and arguments pass through fileSystemName on their way to the system, and the
 * system's error text is converted back.
 */
#include "launcher/launcher.h"

#include "launcher/command.h"
#include "launcher/spectator.h"
#include "platform/cp1251.h"

#include <filesystem>
#include <vector>

namespace bexil {

namespace {

constexpr const char* kGameTitle = "Tormelle";
constexpr const char* kGameClass = "Tmainform";
constexpr const char* kInviteCommand = "?X";
constexpr const char* kCommandEnd = "\r\n";

std::string currentFolder() {
    std::error_code ec;
    // With the error_code form a vanished or unreadable folder gives an empty string, not an
    // exception.
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string() : here.string();
}

} // namespace

bool Launcher::GameIsRunning(const std::string& GamePath) const {
    std::vector<std::string> classes{kGameClass};
    if (!GamePath.empty()) {
        // "/games/zelk/zelk.exe" adds the class "zelk.exe"; a path ending in a slash has no file
        // name and adds none.
        const std::string file =
            std::filesystem::path(fileSystemName(GamePath)).filename().string();
        if (!file.empty()) classes.push_back(file);
    }
    return windows_.exists(kGameTitle, classes);
}

// Signed: an empty list with row 0 selected must stop here, and a negative
// row other than -1 is no row either.
bool Launcher::mayJoin(const JoinRequest& r) const {
    if (r.SelectedServ < 0) return false;
    // With 3 rows the limit is 2; with 0 it is -1, where an unsigned 0 - 1 would wrap and let
    // every row through.
    if (static_cast<long long>(r.SelectedServ) > static_cast<long long>(r.filteredCount) - 1)
        return false;
    if (GameIsRunning(r.GamePath)) return false;
    // connectToServer calls ipOfRow without a further test, and calling an empty std::function
    // throws.
    return bool(r.ipOfRow);
}

bool Launcher::gameRunnable(const std::string& gamePath) {
    namespace fs = std::filesystem;
    if (gamePath.empty()) return false;
    std::error_code ec;
    const fs::file_status st = fs::status(fileSystemName(gamePath), ec);
    if (ec || !fs::is_regular_file(st)) return false;
    if (isWindowsProgram(gamePath)) return true;
    constexpr fs::perms kAnyExec =
        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // One execute bit of the three is enough: mode 0744 passes, 0644 does not.
    return (st.permissions() & kAnyExec) != fs::perms::none;
}

JoinResult Launcher::connectToServer(const JoinRequest& r) {
    if (!mayJoin(r)) return {JoinOutcome::Refused};
    if (!gameRunnable(r.GamePath)) return {JoinOutcome::GameNotSet};
    const std::string address = r.ipOfRow(static_cast<size_t>(r.SelectedServ));
    // The address goes into both the game's arguments and the invite line, so it is checked before
    // either is built.
    if (!isCanonicalIPv4(address)) return {JoinOutcome::InvalidAddress};

    std::vector<std::string> args;
    for (const std::string& word : gameArguments(r.GameCmdLine, address, r.spectator))
        args.push_back(fileSystemName(word));
    const StartPlan plan =
        planStart(fileSystemName(r.GamePath), std::move(args), currentFolder(), processes_);
    if (plan.kind == StartPlan::Kind::NeedsWine) return {JoinOutcome::NeedsWine};

    if (r.AllowInvite == 1 && r.sendToMaster)
        r.sendToMaster(kInviteCommand + address + kCommandEnd);
    if (r.spectator) {
        // Written before the start because the game reads it while starting. A failure here ends
        // the join although the invite may already be out.
        if (const SysResult written = writeSpectatorFile(r.GamePath); !written)
            return {JoinOutcome::IoError, written.error};
    }
    if (processes_.startDetached(plan.program, plan.args, plan.workingFolder))
        return {JoinOutcome::Started};
    // The system's words (UTF-8, maybe in the user's language) in the core's code page.
    return {JoinOutcome::StartFailed, 0, utf8ToCp1251(processes_.startError())};
}

} // namespace bexil
