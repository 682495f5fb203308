// KeyCodes: the character for ordinary keys, 256 + the signed scan code for
// keys whose character byte is 0.
#pragma once

#include <cstdint>

enum KeyCode : int {
    kcBackspace = 8,
    kcTab = 9,
    kcEnter = 13,
    kcCtrlY = 25,
    kcEsc = 27,
    kcF1 = 315,
    kcF4 = 318,
    kcF6 = 320,
    kcF8 = 322,
    kcF9 = 323,
    kcF10 = 324,
    kcHome = 327,
    kcUp = 328,
    kcPgUp = 329,
    kcLeft = 331,
    kcRight = 333,
    kcEnd = 335,
    kcDown = 336,
    kcPgDn = 337,
    kcIns = 338,
    kcDel = 339,
    kcAltS = 287,
    kcAltZ = 300,
    kcAltU = 278,
    kcAltV = 303,
};

// The KeyCode rule for a BIOS key word.
constexpr int KeyCodeFromWord(uint16_t word) {
    return (word & 0xFF) != 0 ? (word & 0xFF)
                              : 256 + static_cast<int8_t>(static_cast<uint8_t>(word >> 8));
}
