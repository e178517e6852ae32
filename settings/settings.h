#pragma once
// Every setting of the program as one value, and its two stores: the
// settings file (the chat's four values) and the user's key (the rest).
// Read at start-up and by the reconnect, written at shutdown.
#include "platform/stores.h"
#include "settings/columns.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bexil {

constexpr const char* kDefaultChatHost = "chat.zelk.ru";
constexpr uint16_t kDefaultChatPort = 7777;

struct Settings {
    std::string GamePath, GameCmdLine, LogsDir;
    uint16_t RefreshRate = 0;
    // The four flags count as on only when equal to 1.
    uint8_t FilterParams = 0, AllowInvite = 0, ColorsOn = 0, LogsOn = 0, ShowMessageOn = 0;
    std::string ChatNick, ChatHost;
    int32_t ChatPort = kDefaultChatPort;
    bool ChatHostMode = false;
    // The header's widths as the user left them ("Sections" keeps the first five).
    ColumnWidths Sections = defaultColumnWidths();
    // Addresses of the watched servers as stored ("Watched servers", split by
    // blanks); the watch list owns them while the program runs.
    std::vector<std::string> Watched;
    // Finding a game: the quick filters (on only when 1), the ping limit in
    // ms, favourites first, and the header's order a player reads. A store
    // without them reads them as off.
    uint8_t HideFull = 0, HideEmpty = 0, PingLimitOn = 0, FavouritesOnly = 0;
    uint8_t FavouritesFirst = 0, ReaderOrder = 0;
    int32_t PingLimit = kDefaultPingLimit;
    static constexpr int32_t kDefaultPingLimit = 100;
    // Addresses of the favourites as stored ("Favourite servers", split by blanks).
    std::vector<std::string> Favourites;
    // The main window's size when not maximised (0: the default size) and
    // whether it was maximised (on only when 1).
    int32_t WindowWidth = 0, WindowHeight = 0;
    uint8_t WindowMaximized = 0;
    // Setup's "Master server": host names separated by blanks, tried in
    // order; empty for the built-in host.
    std::string MasterServers;
    // The servers' history: recorded unless "Save history" is stored as 0,
    // kept so many days and at most so many MiB (a store without them, or
    // with a value out of range, has the defaults).
    uint8_t SaveHistory = 1;
    int32_t HistoryDays = kDefaultHistoryDays, HistoryMiB = kDefaultHistoryMiB;
    static constexpr int32_t kDefaultHistoryDays = 30, kDefaultHistoryMiB = 256;
    static constexpr int32_t kMaxHistoryDays = 3650, kMaxHistoryMiB = 65536;
};

// The settings file. A missing value takes its default: the nick drawn for
// this run, the chat host given, port 7777 (also for 0 or a non-number).
void readIniSettings(IniStore& ini, Settings& s, const std::string& randomNick,
                     const std::string& defaultChatHost);
bool writeIniSettings(IniStore& ini, const Settings& s);

// The user's key. Without the key the texts, the rate and the filter are
// emptied and the flags keep what they held; a value of the wrong type is
// absent. True when the column widths were read from it.
bool readUserSettings(UserStore& user, Settings& s);
bool writeUserSettings(UserStore& user, const Settings& s);

} // namespace bexil
