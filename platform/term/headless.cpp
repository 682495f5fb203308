#include "platform/term/headless.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/term/backend.h"
#include "platform/disk/dos_time.h"

void (*headlessKeysExhausted)() = nullptr;
void (*headlessExitHook)(int code) = nullptr;
void (*headlessSnapshotHook)() = nullptr;
void (*headlessFlushHook)() = nullptr;

namespace {

std::deque<ScriptKey> script;
uint32_t virtualMs = 0;

// Moves the scripted keys whose time has come into the type-ahead buffer, as
// far as it has room; the rest wait in the script, so long scripts lose
// nothing.
constexpr size_t kDeliverLimit = 200;

void Deliver() {
    while (!script.empty() && script.front().atMs <= virtualMs && KeyboardCount() < kDeliverLimit) {
        KeyboardPush(script.front().word, script.front().snapshot);
        script.pop_front();
    }
}

void HeadlessPoll(int waitMs) {
    Deliver();
    if (waitMs == 0 || KeyboardCount() != 0) return;
    if (script.empty()) {
        if (waitMs > 0) {
            virtualMs += static_cast<uint32_t>(waitMs);
            return;
        }
        if (headlessKeysExhausted) headlessKeysExhausted();
        std::fputs("headless: the key script ran out\n", stderr);
        std::abort();
    }
    // Waiting: time passes until the next key is typed.
    uint32_t due = script.front().atMs;
    if (waitMs > 0 && due > virtualMs + static_cast<uint32_t>(waitMs)) {
        virtualMs += static_cast<uint32_t>(waitMs);
        return;
    }
    if (due > virtualMs) virtualMs = due;
    Deliver();
}

// The local time set by HeadlessSetNow, running on with the virtual clock.
bool nowSet = false;
time_t nowBase = 0;      // the set local time, as a host time
uint32_t nowBaseMs = 0;  // virtual clock when it was set

bool HeadlessLocalNow(time_t& t, int& hundredths) {
    if (!nowSet) return false;
    uint32_t elapsed = virtualMs - nowBaseMs;
    t = nowBase + static_cast<time_t>(elapsed / 1000);
    hundredths = static_cast<int>((elapsed % 1000) / 10);
    return true;
}

void HeadlessFlush() {
    if (headlessFlushHook) headlessFlushHook();
}

void HeadlessSnapshot() {
    if (headlessSnapshotHook) headlessSnapshotHook();
}

void HeadlessBeforeExit(int code) {
    if (headlessExitHook) headlessExitHook(code);
}

uint32_t HeadlessClock() { return virtualMs; }
void HeadlessIdle() { virtualMs += 10; }
void Nothing() {}

}  // namespace

void ResetHeadlessState() {
    headlessKeysExhausted = nullptr;
    headlessExitHook = nullptr;
    headlessSnapshotHook = nullptr;
    headlessFlushHook = nullptr;
    script.clear();
    virtualMs = 0;
    nowSet = false;
    nowBase = 0;
    nowBaseMs = 0;
}

void HeadlessSetNow(int year, int month, int day, int hour, int minute, int second) {
    nowBase = LocalHostTime(year, month, day, hour, minute, second);
    nowBaseMs = virtualMs;
    nowSet = true;
}

void HeadlessSetKeys(const std::vector<ScriptKey>& keys) {
    script.assign(keys.begin(), keys.end());
}

size_t HeadlessKeysLeft() { return script.size() + KeyboardCount(); }

uint32_t HeadlessClockMs() { return virtualMs; }

void HeadlessSetVideoMode(int mode) { backendVideoMode = mode; }

void HeadlessInit(int videoMode) {
    backendVideoMode = videoMode;
    backendOps = BackendOps{HeadlessFlush, HeadlessPoll,     HeadlessClock,    HeadlessIdle,      Nothing,
                            Nothing,  Nothing,          HeadlessSnapshot, HeadlessLocalNow,  HeadlessBeforeExit};
}
