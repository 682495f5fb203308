#include "platform/disk/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// What the PC shows for each byte of code page 437, 16 glyphs a line.
constexpr std::array<char32_t, 256> kCp437 = {
    // 0x00-0x0F: the control range shows its PC glyphs; 0x00 is a blank
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    // 0x10-0x1F: triangles and arrows
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20-0x7F: ASCII, with the house glyph in place of DEL
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80-0x9F: accented letters and currency
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    // 0xA0-0xAF: more letters, ordinals, fractions, guillemets
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // 0xB0-0xBF: shades, then single and double box lines
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    // 0xC0-0xCF: box lines
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    // 0xD0-0xDF: box lines, then block halves
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0-0xEF: Greek letters and mathematics
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    // 0xF0-0xFF: mathematics, the square and the no-break space
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// A row short of 16 would leave zeros at the end of the table.
constexpr bool Complete() {
    for (char32_t ch : kCp437)
        if (ch == 0) return false;
    return kCp437[0xC9] == U'╔' && kCp437[0xFF] == U'\u00A0';
}
static_assert(Complete(), "256 glyphs, in order");

// Characters that type or print the same as a PC glyph but are other code
// points: the control characters themselves, DEL, and look-alike letters.
constexpr std::array<std::pair<char32_t, uint8_t>, 6> kAliases = {{
    {U'\u007F', 0x7F},  // DEL
    {U'\u03B2', 0xE1},  // Greek beta, drawn as the sharp s
    {U'\u03BC', 0xE6},  // Greek mu, the micro sign's twin
    {U'\u2126', 0xEA},  // ohm sign
    {U'\u2211', 0xE4},  // n-ary summation
    {U'\u2208', 0xEE},  // element of, drawn as epsilon
}};

struct ReverseEntry {
    char32_t ch;
    uint8_t code;
};

// Sorted by character for a binary search; where two bytes share a glyph
// (only the blank of 0x00 and 0x20), the lower-numbered entry is dropped so
// that a space reads back as 0x20.
constexpr size_t kReverseSize = 255 + kAliases.size();
constexpr std::array<ReverseEntry, kReverseSize> BuildReverse() {
    std::array<ReverseEntry, kReverseSize> table{};
    size_t n = 0;
    for (int code = 1; code < 256; ++code)
        table[n++] = ReverseEntry{kCp437[static_cast<size_t>(code)], static_cast<uint8_t>(code)};
    for (const auto& alias : kAliases) table[n++] = ReverseEntry{alias.first, alias.second};
    std::sort(table.begin(), table.end(),
              [](const ReverseEntry& a, const ReverseEntry& b) { return a.ch < b.ch; });
    return table;
}
constexpr std::array<ReverseEntry, kReverseSize> kReverse = BuildReverse();

constexpr bool Unique() {
    for (size_t i = 1; i < kReverse.size(); ++i)
        if (kReverse[i - 1].ch == kReverse[i].ch) return false;
    return true;
}
static_assert(Unique(), "every character names one code");

}  // namespace

void AppendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

char32_t Cp437ToUnicode(uint8_t code) { return kCp437[code]; }

int UnicodeToCp437(char32_t ch) {
    // ASCII, the C0 controls included, is its own code, as a byte stream
    // carries it.
    if (ch < 0x7F) return static_cast<int>(ch);
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ch,
                               [](const ReverseEntry& e, char32_t c) { return e.ch < c; });
    if (it == kReverse.end() || it->ch != ch) return -1;
    return it->code;
}

int Utf8Decode(std::string_view text, char32_t& ch) {
    if (text.empty()) return 0;
    auto lead = static_cast<uint8_t>(text[0]);
    int length;
    char32_t value;
    char32_t least;  // smallest value of this length: longer forms are malformed
    if (lead < 0x80) {
        ch = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= text.size()) return 0;
        auto next = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
        if ((next & 0xC0) != 0x80) return -1;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
    ch = value;
    return length;
}
