// The headless backend, for tests: no terminal; keys come from a script and
// the clock is virtual, so a two-second wait costs no real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ScriptKey {
    uint16_t word;          // BIOS key word
    uint32_t atMs = 0;      // reaches the type-ahead buffer at this virtual time
    bool snapshot = false;  // record the grid when the program waits for this key
};

// Replaces the remaining script.
void HeadlessSetKeys(const std::vector<ScriptKey>& keys);
// Keys not yet read.
size_t HeadlessKeysLeft();

// Runs when the program waits for a key and the script holds no more; must
// not return (the harness records the screen and ends the test child).
// Without a hook the process aborts with a message.
extern void (*headlessKeysExhausted)();
// Runs in place of process exit under the headless backend; must not return.
extern void (*headlessExitHook)(int code);
// Runs when a key with `snapshot` set is about to be read.
extern void (*headlessSnapshotHook)();
// Runs whenever the program shows the grid (FlushScreen): what a terminal
// would have on it at that moment.
extern void (*headlessFlushHook)();

// The virtual clock, in ms since start; ClockIdle advances it by 10 ms.
uint32_t HeadlessClockMs();
// The local date and time the headless DosNow reports (the real one until set).
void HeadlessSetNow(int year, int month, int day, int hour, int minute, int second);

// Sets the display mode the virtual adapter reports (3 or 7).
void HeadlessSetVideoMode(int mode);
