#include "platform/term/keyboard.h"

#include <array>
#include <cctype>

#include "platform/term/backend.h"
#include "platform/disk/dos_chars.h"
#include "platform/term/video.h"

namespace {

struct Slot {
    uint16_t word;
    bool snapshot;
};

// Large enough for a pasted line; older keys are kept, newer ones dropped,
// as the BIOS buffer does when full.
constexpr size_t kBufferSize = 256;
std::array<Slot, kBufferSize> buffer;
size_t head = 0, count = 0;
bool insertState = false;

// Scan codes of the letter keys, 'A'..'Z'.
constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,  // A-I
    0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,  // J-R
    0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,        // S-Z
};

void Poll(int waitMs) {
    if (backendOps.pollKeys) backendOps.pollKeys(waitMs);
}

}  // namespace

void ResetKeyboardState() {
    buffer = {};
    head = count = 0;
    insertState = false;
}

uint16_t KeyAlt(char letter) {
    int i = DosUpper(letter) - 'A';
    if (i < 0 || i >= 26) return 0;
    return static_cast<uint16_t>(kLetterScan[static_cast<size_t>(i)] << 8);
}

char LetterOfScan(int scan) {
    for (size_t i = 0; i < kLetterScan.size(); ++i)
        if (kLetterScan[i] == scan) return static_cast<char>('A' + i);
    return 0;
}

uint16_t KeyCtrl(char letter) {
    int i = DosUpper(letter) - 'A';
    if (i < 0 || i >= 26) return 0;
    return static_cast<uint16_t>((kLetterScan[static_cast<size_t>(i)] << 8) | (i + 1));
}

uint16_t KeyChar(uint8_t ch) {
    switch (ch) {
        case '\r': return kKeyEnter;
        case 27: return kKeyEsc;
        case 8: return kKeyBackspace;
        case '\t': return kKeyTab;
        case ' ': return 0x3920;
        default: break;
    }
    if (std::isalpha(ch) && ch < 128)
        return static_cast<uint16_t>((kLetterScan[static_cast<size_t>(DosUpper(static_cast<char>(ch)) - 'A')] << 8) | ch);
    if (ch >= '1' && ch <= '9') return static_cast<uint16_t>(((ch - '1' + 2) << 8) | ch);
    if (ch == '0') return 0x0B30;
    return ch;  // no scan code of its own (typed by code)
}

void KeyboardPush(uint16_t word, bool snapshot) {
    if (word == kKeyIns) insertState = !insertState;
    if (count == kBufferSize) return;
    buffer[(head + count) % kBufferSize] = Slot{word, snapshot};
    ++count;
}

uint16_t BiosReadKey() {
    FlushScreen();
    while (count == 0) Poll(-1);
    Slot slot = buffer[head];
    head = (head + 1) % kBufferSize;
    --count;
    if (slot.snapshot && backendOps.keySnapshot) backendOps.keySnapshot();
    return slot.word;
}

void BiosDiscardKeys() {
    // A backend hands over only as many keys as the buffer has room for
    // (the headless script stops at 200): go on until nothing more arrives.
    for (int round = 0; round < 64; ++round) {
        Poll(0);
        if (count == 0) break;
        head = 0;
        count = 0;
    }
}

bool BiosInsertState() { return insertState; }
void BiosSetInsertState(bool on) { insertState = on; }

size_t KeyboardCount() { return count; }
