#include "platform/headless.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/backend.h"

void (*headlessKeysExhausted)() = nullptr;
void (*headlessExitHook)(int code) = nullptr;
void (*headlessSnapshotHook)() = nullptr;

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

uint32_t HeadlessClock() { return virtualMs; }
void HeadlessIdle() { virtualMs += 10; }
void Nothing() {}

}  // namespace

void ResetHeadlessState() {
    headlessKeysExhausted = nullptr;
    headlessExitHook = nullptr;
    headlessSnapshotHook = nullptr;
    script.clear();
    virtualMs = 0;
}

void HeadlessSetKeys(const std::vector<ScriptKey>& keys) {
    script.assign(keys.begin(), keys.end());
}

void HeadlessAddKeys(const std::vector<ScriptKey>& keys) {
    script.insert(script.end(), keys.begin(), keys.end());
}

size_t HeadlessKeysLeft() { return script.size() + KeyboardCount(); }

uint32_t HeadlessClockMs() { return virtualMs; }
void HeadlessAdvanceClock(uint32_t ms) { virtualMs += ms; }

void HeadlessSetVideoMode(int mode) { backendVideoMode = mode; }

void HeadlessInit(int videoMode) {
    backendVideoMode = videoMode;
    backendOps = BackendOps{Nothing, HeadlessPoll, HeadlessClock, HeadlessIdle, Nothing, Nothing, Nothing};
}
