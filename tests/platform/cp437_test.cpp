/*
 * Checks the mapping between code page 437 bytes and Unicode characters in both directions, then
 * the conversion of whole strings to UTF-8 and the decoding of one UTF-8 sequence. Tables hold
 * fixed pairs, while a round trip over codes 1 to 255 shows that no two of them share a character.
 * The tests keep no state between them, so their order does not matter.
 */
#include "platform/disk/cp437.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"

namespace {

struct GlyphCase {
    uint8_t code;
    char32_t ch;
};

TEST(Cp437, GlyphsTheScreenReliesOn) {
    const GlyphCase cases[] = {
        {0x00, U' '},      // a NUL cell shows blank
        {0x10, U'►'},      // triangle of selection marks
        {0x1E, U'▲'},      {0x1F, U'▼'},
        {0x41, U'A'},      {0x7F, U'⌂'},
        {0x82, U'é'},      {0xB1, U'▒'},       // shaded background
        {0xB3, U'│'},      {0xC4, U'─'},       {0xDA, U'┌'},  {0xBF, U'┐'},  {0xC0, U'└'},  {0xD9, U'┘'},
        {0xBA, U'║'},      {0xCD, U'═'},       {0xC9, U'╔'},  {0xBB, U'╗'},  {0xC8, U'╚'},  {0xBC, U'╝'},
        {0xCC, U'╠'},      {0xB9, U'╣'},       {0xDB, U'█'},  {0xFE, U'■'},  {0xE1, U'ß'},
        {0xFF, U'\u00A0'},  // no-break space
    };
    // The cast to int makes a failure print the code as a number, since a uint8_t goes to the
    // stream as a character.
    for (const GlyphCase& c : cases) EXPECT_EQ(Cp437ToUnicode(c.code), c.ch) << std::hex << int(c.code);
}

TEST(Cp437, EveryCodeReadsBack) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 1; code < 256; ++code)
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << code;
    // 0x00 shares the blank with the space, which reads back as 0x20.
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(0)), 0x20);
}

TEST(Cp437, ReverseLookUpOfOtherCharacters) {
    EXPECT_EQ(UnicodeToCp437(U'\r'), '\r');        // controls are their own codes
    // Two characters lead to 0x7F, this control and the house glyph in the table above. Beta and
    // the sharp s share 0xE1 in the same way, so the reverse look-up accepts more characters than
    // the forward one yields.
    EXPECT_EQ(UnicodeToCp437(U'\u007F'), 0x7F);
    EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);    // beta as the sharp s
    EXPECT_EQ(UnicodeToCp437(U'€'), -1);
    EXPECT_EQ(UnicodeToCp437(U'ø'), -1);
    EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), -1);
}

TEST(Cp437, Utf8OfCodePageText) {
    EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "╔═╗");
    EXPECT_EQ(Cp437ToUtf8(std::string("a\0b", 3)), "a b");
    EXPECT_EQ(Cp437ToUtf8("caf\x82 \xB1"), "café ▒");
    EXPECT_EQ(Cp437ToUtf8(""), "");
}

TEST(Cp437, Utf8DecodeReportsLengthIncompleteAndMalformed) {
    struct Case {
        const char* name;
        std::string text;
        // Bytes taken by the first character, 0 when the text ends before the sequence is
        // complete, -1 when no further bytes could make it valid. E2 95 gives 0 because a third
        // byte may follow; E2 and then A gives -1.
        int used;
        char32_t ch;  // checked when `used` > 0
    };
    // C0 AF would decode to 0x2F and F4 90 80 80 to 0x110000, so both must be refused although
    // their bit patterns look regular. The literal "\xE2" "A" is split because the hex escape
    // would otherwise take in the A.
    const Case cases[] = {
        {"two bytes", "é!", 2, U'é'},
        {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600'},
        {"cut off", "\xE2\x95", 0, 0},
        {"empty", "", 0, 0},
        {"stray continuation", "\x80", -1, 0},
        {"bad continuation", "\xE2" "A", -1, 0},
        {"invalid lead", "\xFF", -1, 0},
        {"overlong '/'", "\xC0\xAF", -1, 0},
        {"overlong three bytes", "\xE0\x80\xAF", -1, 0},
        {"surrogate", "\xED\xA0\x80", -1, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", -1, 0},
    };
    for (const Case& c : cases) {
        char32_t ch = 0;
        EXPECT_EQ(Utf8Decode(c.text, ch), c.used) << c.name;
        if (c.used > 0) {
            EXPECT_EQ(ch, c.ch) << c.name;
        }
    }
}

}  // namespace
