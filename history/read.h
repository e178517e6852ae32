#pragma once
// What the history gives back to those who show it: the dialog, --plot,
// --history and --busy-hours. The store writes; these only read.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bexil::history {

// One 5-minute bucket of one server.
struct Sample {
    int64_t bucketStart = 0; // Unix seconds, a multiple of 300
    int players = 0;
    int maximum = 0;
    std::optional<int> ping; // ms; none when no reply came in that bucket
};

// One server as last seen, with its samples, oldest first.
struct ServerHistory {
    std::string address; // as TServ::IP
    std::string hostName, map, gameType; // Windows-1251 bytes, exact
    std::vector<Sample> samples;
};

// Average players per local weekday (0 = Monday) and hour, with the number of
// samples behind each cell (0: nothing seen, the average means nothing).
struct BusyHours {
    std::array<std::array<double, 24>, 7> average{};
    std::array<std::array<int, 24>, 7> count{};
    int64_t first = 0, last = 0; // the bucket starts covered, 0 when none
};

// The rows of BusyHours, Monday first.
inline constexpr const char* kWeekdays[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

enum class ReadStatus { Ok, NoSamples, CannotOpen };

struct Reading {
    ReadStatus status = ReadStatus::CannotOpen;
    ServerHistory server; // filled when Ok
    std::string error;    // why, when CannotOpen
};

// The samples of one address with from <= bucketStart < to (Unix seconds)
// from the database file; opens it read-only and never creates it.
Reading readServer(const std::string& dbPath, const std::string& address, int64_t from, int64_t to);

// The busy-hours table of these samples in the process's local time zone.
BusyHours busyHours(const std::vector<Sample>& samples);

} // namespace bexil::history
