#pragma once
// A busy lab server's history made the way the program makes it: through the
// store, one list every 5 minutes. Players follow the local hour and the
// weekday (evenings and the weekend fuller), the maximum is raised once, a
// reply goes missing now and then, and the lab was down for three hours one
// night. The same stretch always gives the same samples.
#include "history/store.h"

#include <ctime>
#include <string>

namespace bexil::test {

struct LabHistory {
    std::string address = "127.0.0.10";
    std::string hostName = "^1\xD0\xF3\xF1\xF1\xEA\xE8\xE9 ^2\xF1\xE5\xF0\xE2\xE5\xF0 \xB9"
                           "1"; // "^1Русский ^2сервер №1" in Windows-1251
    std::string map = "irke", gameType = "3";
    int64_t end = 0; // the last list's time, Unix seconds
    int days = 7;
};

// Of 8 slots, as the lab's servers have; full most evenings.
inline int labPlayers(int64_t at, int maximum) {
    const time_t t = time_t(at);
    tm local{};
    localtime_r(&t, &local);
    static const int byHour[24] = {3, 2, 1, 1, 0, 0, 0,  1,  1,  2,  2, 3,
                                   4, 4, 4, 5, 6, 8, 10, 12, 13, 12, 9, 5};
    const bool weekend = local.tm_wday == 0 || local.tm_wday == 6 || local.tm_wday == 5;
    uint64_t h = uint64_t(at / 300) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 32;
    const int noise = int(h % 5) - 2;
    const int players = (byHour[local.tm_hour] + (weekend ? 3 : 0) + noise) / 2;
    return players < 0 ? 0 : players > maximum ? maximum : players;
}

// Records the stretch into the file; false with the store's reason.
inline bool recordLabHistory(const std::string& path, const LabHistory& lab, std::string& error) {
    history::Store store;
    const int64_t end = history::bucketOf(lab.end);
    const int64_t start = end - int64_t(lab.days) * 24 * 3600 + history::kBucketSeconds;
    if (!store.open(path, start)) {
        error = store.error();
        return false;
    }
    const int64_t downFrom = start + (lab.days / 2) * 24 * 3600 + 2 * 3600;
    for (int64_t at = start; at <= end; at += history::kBucketSeconds) {
        if (at >= downFrom && at < downFrom + 3 * 3600) continue;
        history::Row row;
        row.address = lab.address;
        row.hostName = lab.hostName;
        row.map = lab.map;
        row.gameType = lab.gameType;
        row.maximum = at < start + 2 * 24 * 3600 ? 6 : 8;
        row.players = labPlayers(at, row.maximum);
        uint64_t h = uint64_t(at / 300) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 31;
        h *= 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
        if (h % 13 != 0) row.ping = 38 + int((h >> 8) % 9) + int((h >> 16) % 9);
        if (store.record({row}, at) != history::Outcome::Ok) {
            error = store.error();
            return false;
        }
    }
    return true;
}

} // namespace bexil::test
