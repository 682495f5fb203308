// DOS date and time words to and from host times, in local time.
#include "platform/disk/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr uint16_t Date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t Time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// Runs the test body under time zone `zone`, putting the old one back.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadZone = old != nullptr;
        if (old) saved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (hadZone)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadZone = false;
    std::string saved;
};

TEST(DosTime, FromHostTime) {
    LocalZone zone("UTC0");
    struct Case {
        time_t t;
        uint16_t date, time;
    } cases[] = {
        {315532800, Date(1980, 1, 1), Time(0, 0, 0)},           // the first DOS second
        {315532799, Date(1980, 1, 1), Time(0, 0, 0)},           // before it: clamped
        {0, Date(1980, 1, 1), Time(0, 0, 0)},
        {-1000000, Date(1980, 1, 1), Time(0, 0, 0)},
        {1709214331, Date(2024, 2, 29), Time(13, 45, 31)},      // odd second halved down
        {1709214330, Date(2024, 2, 29), Time(13, 45, 30)},
        {4354819199, Date(2107, 12, 31), Time(23, 59, 58)},     // the last DOS second
        {4354819200, Date(2107, 12, 31), Time(23, 59, 58)},     // after it: clamped
        {32503680000, Date(2107, 12, 31), Time(23, 59, 58)},    // year 3000
    };
    for (const Case& k : cases) {
        uint16_t date = 0, time = 0;
        DosStampFromTime(k.t, date, time);
        EXPECT_EQ(date, k.date) << k.t;
        EXPECT_EQ(time, k.time) << k.t;
    }
}

TEST(DosTime, LocalTimeBothWays) {
    LocalZone zone("EST5");
    uint16_t date = 0, time = 0;
    DosStampFromTime(1709214331, date, time);   // 13:45:31 UTC
    EXPECT_EQ(date, Date(2024, 2, 29));
    EXPECT_EQ(time, Time(8, 45, 31));
    EXPECT_EQ(TimeFromDosStamp(date, time), 1709214330);
    DosStampFromTime(315532800, date, time);    // 1979 here
    EXPECT_EQ(date, Date(1980, 1, 1));
}

TEST(DosTime, ToHostTime) {
    LocalZone zone("UTC0");
    struct Case {
        uint16_t date, time;
        time_t t;
    } cases[] = {
        {Date(1980, 1, 1), Time(0, 0, 0), 315532800},
        {Date(2024, 2, 29), Time(13, 45, 30), 1709214330},
        {Date(2107, 12, 31), Time(23, 59, 58), 4354819198},
        {Date(2023, 2, 31), Time(0, 0, 0), 1677542400},          // day past the month: its last day
        {Date(2023, 0, 0), Time(0, 0, 0), 1672531200},            // month and day 0: 1 January
        {Date(2023, 15, 1), Time(31, 63, 62), 1701475199},        // fields past their range: clamped
    };
    for (const Case& k : cases) EXPECT_EQ(TimeFromDosStamp(k.date, k.time), k.t) << k.date << " " << k.time;
}

TEST(DosTime, RoundTrip) {
    LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    for (time_t t : {time_t(315619200), time_t(1000000000), time_t(1719835200), time_t(4000000000)}) {
        uint16_t date = 0, time = 0;
        DosStampFromTime(t, date, time);
        EXPECT_EQ(TimeFromDosStamp(date, time), t - t % 2) << t;
    }
}

}  // namespace
