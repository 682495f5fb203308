// Code page 437 and Unicode, through one table.
#pragma once

#include <cstdint>
#include <string>

// The Unicode character the PC shows for a code page 437 byte (0x00 and the
// control range show their PC glyphs; 0x00 shows as a blank).
char32_t Cp437ToUnicode(uint8_t code);
// The code page 437 byte of a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t ch);
// UTF-8 text of a run of code page 437 bytes.
std::string Cp437ToUtf8(const std::string& bytes);
