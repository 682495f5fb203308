#include "platform/cp437.h"

#include <gtest/gtest.h>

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
    for (const GlyphCase& c : cases) EXPECT_EQ(Cp437ToUnicode(c.code), c.ch) << std::hex << int(c.code);
}

TEST(Cp437, EveryCodeReadsBack) {
    for (int code = 1; code < 256; ++code)
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << code;
    // 0x00 shares the blank with the space, which reads back as 0x20.
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(0)), 0x20);
}

TEST(Cp437, ReverseLookUpOfOtherCharacters) {
    EXPECT_EQ(UnicodeToCp437(U'\r'), '\r');        // controls are their own codes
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

TEST(Cp437, Utf8ToCodePage) {
    EXPECT_EQ(Utf8ToCp437("╔═╗ café"), "\xC9\xCD\xBB caf\x82");
    EXPECT_EQ(Utf8ToCp437("5 €"), "5 ?");                  // no code
    EXPECT_EQ(Utf8ToCp437("a\xFF" "b"), "a?b");             // malformed byte
    EXPECT_EQ(Utf8ToCp437("\xC0\xAF"), "??");               // overlong '/'
    EXPECT_EQ(Utf8ToCp437("\xED\xA0\x80"), "???");          // surrogate
    EXPECT_EQ(Utf8ToCp437("ab\xE2\x95"), "ab?");            // cut off at the end
}

TEST(Cp437, Utf8DecodeReportsLengthAndIncomplete) {
    char32_t ch = 0;
    EXPECT_EQ(Utf8Decode("é!", ch), 2);
    EXPECT_EQ(ch, U'é');
    EXPECT_EQ(Utf8Decode("\xF0\x9F\x98\x80", ch), 4);
    EXPECT_EQ(ch, U'\U0001F600');
    EXPECT_EQ(Utf8Decode("\xE2\x95", ch), 0);
    EXPECT_EQ(Utf8Decode("", ch), 0);
    EXPECT_EQ(Utf8Decode("\x80", ch), -1);
    EXPECT_EQ(Utf8Decode("\xE2" "A", ch), -1);
}

}  // namespace
