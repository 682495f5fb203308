// The characters of DOS names: upper-casing and the one table of the
// characters an 8.3 name may hold. Header only, so every layer and every
// program (the archivers, the help compiler, the fuzz targets) shares it.
#pragma once

#include <array>

// `c` in upper case when it is an ASCII letter, else unchanged: DOS names,
// paths, hot letters and help markers are upper-cased byte by byte this way.
constexpr char DosUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

namespace dos_chars_detail {
constexpr std::array<bool, 256> MakeNameChars() {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<size_t>(c)] = true;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = true;
    for (char c : {'!', '#', '$', '%', '&', '\'', '(', ')', '-', '@', '^', '_', '`', '{', '}', '~'})
        table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr std::array<bool, 256> kNameChars = MakeNameChars();
}  // namespace dos_chars_detail

// True for a character an 8.3 name may hold (upper case only): A-Z, 0-9 and
// ! # $ % & ' ( ) - @ ^ _ ` { } ~.
constexpr bool IsDosNameChar(char c) { return dos_chars_detail::kNameChars[static_cast<unsigned char>(c)]; }
