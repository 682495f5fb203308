// The BIOS keyboard: key words (scan code high byte, character low byte),
// the type-ahead buffer and the Insert toggle.
#pragma once

#include <cstdint>

// Key words the program names.
constexpr uint16_t kKeyF1 = 0x3B00;
constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyBackspace = 0x0E08;
constexpr uint16_t kKeyTab = 0x0F09;
constexpr uint16_t kKeyHome = 0x4700, kKeyUp = 0x4800, kKeyPgUp = 0x4900;
constexpr uint16_t kKeyLeft = 0x4B00, kKeyRight = 0x4D00, kKeyEnd = 0x4F00;
constexpr uint16_t kKeyDown = 0x5000, kKeyPgDn = 0x5100, kKeyIns = 0x5200;
constexpr uint16_t kKeyDel = 0x5300;
// F1..F10: scan 0x3B..0x44.
constexpr uint16_t KeyF(int n) { return static_cast<uint16_t>((0x3A + n) << 8); }
// Alt+letter ('A'..'Z'): character 0, the letter key's scan code.
uint16_t KeyAlt(char letter);
// The letter ('A'..'Z') whose key has scan code `scan`, 0 for any other
// key: the one letter table read both ways (Alt+letter words and key codes).
char LetterOfScan(int scan);
// Ctrl+letter ('A'..'Z'): characters 1..26 with the letter key's scan code.
uint16_t KeyCtrl(char letter);
// An ordinary character key as the BIOS reports it (scan code of its key
// where one exists, character in the low byte).
uint16_t KeyChar(uint8_t ch);

// Waits for a key and returns its word. Flushes the screen first.
uint16_t BiosReadKey();
// Removes every waiting key.
void BiosDiscardKeys();
// The shift state's Insert flag, toggled by every Ins key read from the
// terminal (the Ins key itself is still delivered).
bool BiosInsertState();
void BiosSetInsertState(bool on);
