// DOS date and time words (date: day 0-4, month 5-8, year-1980 9-15; time:
// seconds/2 0-4, minute 5-10, hour 11-15) to and from host times.
#pragma once

#include <cstdint>
#include <ctime>

// Local time of `t` as DOS words; years before 1980 clamp to 1 Jan 1980,
// after 2107 to 31 Dec 2107 23:59:58.
void DosStampFromTime(time_t t, uint16_t& date, uint16_t& time);
// Local time of DOS words as a host time.
time_t TimeFromDosStamp(uint16_t date, uint16_t time);
// The host time of a local date and time (fields may run past their range;
// they carry over as mktime carries them).
time_t LocalHostTime(int year, int month, int day, int hour, int minute, int second);
