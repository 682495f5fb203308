// Code page 437 and Unicode, through one table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character the PC shows for a code page 437 byte (0x00 and the
// control range show their PC glyphs; 0x00 shows as a blank).
char32_t Cp437ToUnicode(uint8_t code);
// The code page 437 byte of a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t ch);
// Appends the UTF-8 form of `ch` to `out`.
void AppendUtf8(std::string& out, char32_t ch);

// One UTF-8 character at the start of `text`: returns the bytes it takes
// (1-4) and sets `ch`; 0 when `text` is empty or ends inside a character
// that may still be completed; -1 when the first byte starts no valid
// character (overlong forms, surrogates and stray continuation bytes
// included): skip one byte and go on.
int Utf8Decode(std::string_view text, char32_t& ch);
