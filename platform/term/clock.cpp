#include "platform/term/clock.h"

#include <chrono>
#include <ctime>

#include "platform/term/backend.h"
#include "platform/disk/dos_time.h"

uint32_t ClockMs() { return backendOps.clockMs ? backendOps.clockMs() : 0; }

void ClockIdle() {
    if (backendOps.idle) backendOps.idle();
}

DosDateTime DosNow() {
    time_t t;
    int hundredths;
    if (!backendOps.localNow || !backendOps.localNow(t, hundredths)) {
        auto now = std::chrono::system_clock::now();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        t = static_cast<time_t>(ms / 1000);
        hundredths = static_cast<int>((ms % 1000) / 10);
    }
    std::tm tm{};
    localtime_r(&t, &tm);
    // A leap second reads as the last ordinary one.
    return DosDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec > 59 ? 59 : tm.tm_sec, hundredths};
}
