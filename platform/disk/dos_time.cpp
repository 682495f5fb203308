// DOS date and time words to and from host times, in local time.
#include "platform/disk/dos_time.h"

#include <algorithm>

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

int DaysInMonth(int year, int month) {
    constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

void DosStampFromTime(time_t t, uint16_t& date, uint16_t& time) {
    struct tm tm {};
    if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < kFirstYear) {
        date = (1 << 5) | 1;
        time = 0;
        return;
    }
    if (tm.tm_year + 1900 > kLastYear) {
        date = static_cast<uint16_t>(((kLastYear - kFirstYear) << 9) | (12 << 5) | 31);
        time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    // A leap second (60) still fits the field as 30.
    date = static_cast<uint16_t>(((tm.tm_year + 1900 - kFirstYear) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

time_t TimeFromDosStamp(uint16_t date, uint16_t time) {
    // Words read from outside may hold zeros or overlarge fields: take the
    // nearest real value, so that mktime does not roll into another month.
    int year = kFirstYear + (date >> 9);
    int month = std::clamp((date >> 5) & 0x0F, 1, 12);
    int day = std::clamp(date & 0x1F, 1, DaysInMonth(year, month));
    int hour = std::min(time >> 11, 23);
    int minute = std::min((time >> 5) & 0x3F, 59);
    int second = std::min((time & 0x1F) * 2, 59);
    return LocalHostTime(year, month, day, hour, minute, second);
}

time_t LocalHostTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return mktime(&tm);
}
