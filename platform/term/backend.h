// Inside the platform: the record of routines through which the generic
// services reach the backend in force (terminal or headless).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

struct BackendOps {
    // Shows the grid and cursor.
    void (*flush)();
    // Moves keys from the device into the type-ahead buffer (KeyboardPush).
    // Waits up to `waitMs` for the first one (-1: until one arrives).
    void (*pollKeys)(int waitMs);
    // Monotonic milliseconds.
    uint32_t (*clockMs)();
    // One pause of a timed wait.
    void (*idle)();
    // Restores the device before the process ends.
    void (*shutdown)();
    // Child programs: leave the device to a child / take it back.
    void (*suspend)();
    void (*resume)();
    // The rest may be null.
    // A key marked for a snapshot is about to be read.
    void (*keySnapshot)();
    // The local time when the backend keeps one of its own (true, with the
    // host time and hundredths); false: the host's clock is the time.
    bool (*localNow)(time_t& t, int& hundredths);
    // Runs first when the process ends with `code`; may end it itself.
    void (*beforeExit)(int code);
};
extern BackendOps backendOps;

// Type-ahead buffer. A pushed Ins key toggles the Insert state.
void KeyboardPush(uint16_t word, bool snapshot = false);
size_t KeyboardCount();

// Backend set-up; 0 or 1 with a message.
int TerminalInit(std::string& error);
void HeadlessInit(int videoMode);
// Display mode the backend reports.
extern int backendVideoMode;

// Each unit's part of ResetPlatformState: its tables back to their start values
// (the disk units declare theirs in their own headers).
void ResetKeyboardState();
void ResetHeadlessState();
void ResetConsoleState();
void ResetKitState();
void ResetVideoState();
