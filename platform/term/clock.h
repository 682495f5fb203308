// Time: a monotonic millisecond clock for timed waits (virtual under the
// headless backend), and the local date and time of day.
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start; never goes back.
uint32_t ClockMs();
// One short pause inside a timed wait (about 10 ms): flushes the screen on the
// terminal; advances the virtual clock under the headless backend.
void ClockIdle();

struct DosDateTime {
    int year, month, day;       // 1980.., 1..12, 1..31
    int hour, minute, second;   // 0..23, 0..59, 0..59
    int hundredths;
};
// Today's date and the time of day, local time.
DosDateTime DosNow();
