/*
 * Carries settings between the Settings struct and two stores: the chat values go through an ini
 * store, the others handled here through a typed user store. Reading works field by field, so one
 * missing or unusable value does not spoil its neighbours; depending on the field it gives a
 * fallback or leaves what the struct held. The user store has to be opened before its first read
 * or write and closed afterwards. Reader and writer meet only in the stored names and the byte
 * layout of the column widths, so a change to either must be made on both sides.
 */
#include "settings/settings.h"

#include "platform/inifile.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace bexil {

namespace {

const char* const kIniSection = "User";
constexpr int kWidestSection = 10000;
// Two bytes for each kept column, 2 * 5 = 10; a stored value of another length is refused whole.
constexpr size_t kSectionBytes = 2 * kStoredColumns;

// A value of another type than expected counts as absent.
std::optional<std::string> asText(const std::optional<StoredValue>& v) {
    if (!v || v->type != StoredValue::Type::Text) return std::nullopt;
    return v->text;
}

// Text that parseIniInt cannot turn into a number comes back empty too, so callers see it as
// absent.
std::optional<int32_t> asInt(const std::optional<StoredValue>& v) {
    if (!v) return std::nullopt;
    if (v->type == StoredValue::Type::Int32) return v->number;
    // Stores that keep integers as text (a settings file) give them back so.
    if (v->type == StoredValue::Type::Text) return parseIniInt(v->text);
    return std::nullopt;
}

// A number the store does not hold, or outside lo..hi, is the fallback.
int32_t readInRange(UserStore& store, const char* name, int32_t lo, int32_t hi, int32_t fallback) {
    // Both bounds are allowed. A value outside them is replaced, not clamped: a ping limit of
    // 12000 becomes the default, not 9999.
    const auto v = asInt(store.read(name));
    return v && *v >= lo && *v <= hi ? *v : fallback;
}

// Only the low bits of the stored number are kept, as the field is wide.
template <typename T> void readFlag(UserStore& store, const char* name, T& target) {
    // An absent value leaves the target as it was. For a one-byte field a stored 257 becomes 1 and
    // 256 becomes 0.
    if (auto n = asInt(store.read(name))) target = T(uint32_t(*n));
}

// On false the widths are untouched. The last column is not stored, so its width stays as it is
// even on success.
bool readSections(UserStore& store, ColumnWidths& widths) {
    const auto v = store.read("Sections");
    if (!v || v->type != StoredValue::Type::Binary || v->bytes.size() != kSectionBytes)
        return false;
    for (int k = 0; k < kStoredColumns; ++k) {
        const auto& b = v->bytes;
        // Low byte first: the bytes 0x2C, 0x01 give 44 + 256 = 300.
        const int w = b[size_t(2 * k)] | (b[size_t(2 * k + 1)] << 8);
        // A stored hostname width of 10 comes back as 64, so no column returns narrower than a
        // drag could leave it.
        widths[size_t(k)] = std::clamp(w, kSections[size_t(k)].minWidth, kWidestSection);
    }
    return true;
}

// Mirror of readSections; the byte order must stay the same in both.
std::vector<uint8_t> sectionBytes(const ColumnWidths& widths) {
    std::vector<uint8_t> bytes(kSectionBytes);
    for (int k = 0; k < kStoredColumns; ++k) {
        const auto w = uint16_t(widths[size_t(k)]);
        bytes[size_t(2 * k)] = uint8_t(w & 0xFF);
        bytes[size_t(2 * k + 1)] = uint8_t(w >> 8);
    }
    return bytes;
}

const char* const kWatchedName = "Watched servers";
const char* const kFavouritesName = "Favourite servers";
const char* const kMasterServersName = "Master server";

// The flags of finding a game, by their stored names.
template <typename S> auto finderFlags(S& s) {
    using Flag = decltype(&s.HideFull);
    // As a template it serves both directions: a const Settings yields pointers to read from, a
    // mutable one pointers to write through. The pointers lead into s, so the array must not
    // outlive it.
    return std::array<std::pair<const char*, Flag>, 6>{{{"Hide full", &s.HideFull},
                                                        {"Hide empty", &s.HideEmpty},
                                                        {"Ping limit on", &s.PingLimitOn},
                                                        {"Favourites only", &s.FavouritesOnly},
                                                        {"Favourites first", &s.FavouritesFirst},
                                                        {"Reader order", &s.ReaderOrder}}};
}

// Runs of blanks make no empty words: "a  b " gives "a" and "b". After the last word find returns
// npos, which min turns into the text's length, and the next search ends the loop.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// Undoes splitWords only while no word is empty or contains a blank.
std::string joinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& w : words)
        text += (text.empty() ? "" : " ") + w;
    return text;
}

} // namespace

void readIniSettings(IniStore& ini, Settings& s, const std::string& randomNick,
                     const std::string& defaultChatHost) {
    s.ChatNick = ini.readString(kIniSection, "Name").value_or(randomNick);
    s.ChatHost = ini.readString(kIniSection, "IP").value_or(defaultChatHost);
    s.ChatPort = kDefaultChatPort;
    if (auto v = ini.readString(kIniSection, "Port"))
        s.ChatPort = parseIniInt(*v).value_or(kDefaultChatPort);
    // A stored zero counts as no port, just like text that is not a number.
    if (s.ChatPort == 0) s.ChatPort = kDefaultChatPort;
    // Cleared first, so a missing entry turns the mode off instead of keeping an earlier value.
    s.ChatHostMode = false;
    if (auto v = ini.readString(kIniSection, "Server"))
        s.ChatHostMode = parseIniInt(*v).value_or(0) != 0;
}

bool writeIniSettings(IniStore& ini, const Settings& s) {
    ini.writeString(kIniSection, "Name", s.ChatNick);
    ini.writeString(kIniSection, "IP", s.ChatHost);
    ini.writeString(kIniSection, "Port", std::to_string(s.ChatPort));
    ini.writeString(kIniSection, "Server", s.ChatHostMode ? "1" : "0");
    return ini.flush();
}

// The result tells whether the column widths were read: a store that opens without a valid
// "Sections" also gives false, although the other fields have been filled.
bool readUserSettings(UserStore& user, Settings& s) {
    // Without a store only these fields are reset; the rest keep what the caller's struct held.
    if (!user.openExisting()) {
        s.GamePath.clear();
        s.LogsDir.clear();
        s.GameCmdLine.clear();
        s.RefreshRate = 0;
        s.FilterParams = 0;
        s.Watched.clear();
        s.Favourites.clear();
        s.MasterServers.clear();
        return false;
    }
    s.GamePath = asText(user.read("Zelk Path")).value_or("");
    s.LogsDir = asText(user.read("Zelk Logs")).value_or("");
    s.GameCmdLine = asText(user.read("Command Line")).value_or("");
    s.MasterServers = asText(user.read(kMasterServersName)).value_or("");
    readFlag(user, "Logs", s.LogsOn);
    readFlag(user, "Colors", s.ColorsOn);
    readFlag(user, "Message", s.ShowMessageOn);
    readFlag(user, "Refresh Rate", s.RefreshRate);
    readFlag(user, "Filter params", s.FilterParams);
    readFlag(user, "Allow invite", s.AllowInvite);
    s.Watched = splitWords(asText(user.read(kWatchedName)).value_or(""));
    s.Favourites = splitWords(asText(user.read(kFavouritesName)).value_or(""));
    // Only a stored 1 switches a flag on; absent or any other number is off, unlike readFlag,
    // which would keep the old value.
    for (const auto& [name, flag] : finderFlags(s))
        *flag = uint8_t(asInt(user.read(name)).value_or(0) == 1);
    s.PingLimit = readInRange(user, "Ping limit", 1, 9999, Settings::kDefaultPingLimit);
    // A size the store does not hold, or cannot be a window's, is the default.
    constexpr int kMaxSide = 32767;
    // Zero stands for no stored size, and writeUserSettings skips it.
    s.WindowWidth = readInRange(user, "Window width", 1, kMaxSide, 0);
    s.WindowHeight = readInRange(user, "Window height", 1, kMaxSide, 0);
    s.WindowMaximized = uint8_t(asInt(user.read("Window maximized")).value_or(0) == 1);
    // Absent means on here, and any number but 0 does too.
    s.SaveHistory = uint8_t(asInt(user.read("Save history")).value_or(1) != 0);
    s.HistoryDays = readInRange(user, "History days", 1, Settings::kMaxHistoryDays,
                                Settings::kDefaultHistoryDays);
    s.HistoryMiB = readInRange(user, "History MiB", 1, Settings::kMaxHistoryMiB,
                               Settings::kDefaultHistoryMiB);
    const bool sections = readSections(user, s.Sections);
    user.close();
    return sections;
}

bool writeUserSettings(UserStore& user, const Settings& s) {
    if (!user.openOrCreate()) return false;
    user.write("Zelk Path", StoredValue::ofText(s.GamePath));
    user.write("Zelk Logs", StoredValue::ofText(s.LogsDir));
    user.write("Command Line", StoredValue::ofText(s.GameCmdLine));
    user.write(kMasterServersName, StoredValue::ofText(s.MasterServers));
    user.write("Refresh Rate", StoredValue::ofInt(s.RefreshRate));
    user.write("Filter params", StoredValue::ofInt(s.FilterParams));
    user.write("Allow invite", StoredValue::ofInt(s.AllowInvite));
    user.write("Colors", StoredValue::ofInt(s.ColorsOn));
    user.write("Message", StoredValue::ofInt(s.ShowMessageOn));
    user.write("Logs", StoredValue::ofInt(s.LogsOn));
    user.write("Sections", StoredValue::ofBinary(sectionBytes(s.Sections)));
    user.write(kWatchedName, StoredValue::ofText(joinWords(s.Watched)));
    user.write(kFavouritesName, StoredValue::ofText(joinWords(s.Favourites)));
    for (const auto& [name, flag] : finderFlags(s))
        user.write(name, StoredValue::ofInt(*flag));
    user.write("Ping limit", StoredValue::ofInt(s.PingLimit));
    // Only a window that has been shown has a size to keep.
    if (s.WindowWidth > 0 && s.WindowHeight > 0) {
        user.write("Window width", StoredValue::ofInt(s.WindowWidth));
        user.write("Window height", StoredValue::ofInt(s.WindowHeight));
        user.write("Window maximized", StoredValue::ofInt(s.WindowMaximized));
    }
    user.write("Save history", StoredValue::ofInt(s.SaveHistory));
    user.write("History days", StoredValue::ofInt(s.HistoryDays));
    user.write("History MiB", StoredValue::ofInt(s.HistoryMiB));
    // The outcome is taken before the store is closed, and it alone decides the result once the
    // store is open.
    const bool ok = user.flush();
    user.close();
    return ok;
}

} // namespace bexil
