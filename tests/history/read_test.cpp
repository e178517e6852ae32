// The busy-hours table in local time, across both changes of daylight-saving
// time in Berlin.
#include "history/read.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace bexil::history;

namespace {

int64_t utc(int year, int month, int day, int hour, int minute) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return int64_t(timegm(&t));
}

struct BerlinTime {
    BerlinTime() {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    ~BerlinTime() {
        ::unsetenv("TZ");
        ::tzset();
    }
};

} // namespace

TEST(HistoryRead, BusyHoursAcrossDaylightSaving) {
    const BerlinTime berlin;
    struct In {
        int64_t at;
        int players;
    };
    // 2026: summer time from Sunday 29 March 01:00 UTC, winter time from
    // Sunday 25 October 01:00 UTC.
    const std::vector<In> in = {
        {utc(2026, 3, 22, 10, 0), 4},  // Sunday 11:00 CET
        {utc(2026, 3, 29, 9, 0), 8},   // Sunday 11:00 CEST: the same cell
        {utc(2026, 3, 29, 0, 55), 3},  // Sunday 01:55 CET
        {utc(2026, 3, 29, 1, 0), 5},   // Sunday 03:00 CEST: 02:00 never was
        {utc(2026, 10, 25, 0, 30), 6}, // Sunday 02:30 CEST
        {utc(2026, 10, 25, 1, 30), 1}, // Sunday 02:30 CET: the hour twice
        {utc(2026, 3, 23, 22, 55), 7}, // Monday 23:55 CET
        {utc(2026, 3, 23, 23, 0), 2},  // Tuesday 00:00 CET
        {utc(2026, 3, 30, 22, 0), 9},  // Tuesday 00:00 CEST
    };
    std::vector<Sample> samples;
    for (const In& i : in)
        samples.push_back({i.at, i.players, 8, {}});
    const BusyHours b = busyHours(samples);
    struct Cell {
        int day, hour, count;
        double average;
    };
    const Cell cells[] = {
        {6, 11, 2, 6.0}, {6, 1, 1, 3.0}, {6, 2, 2, 3.5},  {6, 3, 1, 5.0},
        {0, 23, 1, 7.0}, {1, 0, 2, 5.5}, {6, 10, 0, 0.0}, {6, 12, 0, 0.0},
    };
    int seen = 0;
    for (const Cell& c : cells) {
        SCOPED_TRACE(testing::Message() << "day " << c.day << " hour " << c.hour);
        EXPECT_EQ(b.count[size_t(c.day)][size_t(c.hour)], c.count);
        EXPECT_DOUBLE_EQ(b.average[size_t(c.day)][size_t(c.hour)], c.average);
        seen += c.count;
    }
    // Nothing fell anywhere else.
    int total = 0;
    for (const auto& day : b.count)
        for (const int n : day)
            total += n;
    EXPECT_EQ(total, int(in.size()));
    EXPECT_EQ(seen, total);
    EXPECT_EQ(b.first, utc(2026, 3, 22, 10, 0));
    EXPECT_EQ(b.last, utc(2026, 10, 25, 1, 30));
    EXPECT_EQ(busyHours({}).first, 0);
}
