/*
 * Feeds the key decoder byte strings as a terminal would send them and compares the key words that
 * come out. The tables go through DecodeKeyString, which gives each string a fresh decoder and
 * ends it with a timeout. The later tests drive a KeyDecoder by hand, because they look at what it
 * holds between two reads. Both rest on the decoder carrying an unfinished sequence from one feed
 * to the next and appending finished keys to the caller's vector.
 */
#include "platform/term/key_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/term/keyboard.h"

namespace {

using Keys = std::vector<uint16_t>;

// Turns keys into text so that a failed comparison prints readable words: {0x1E01, 0x3920} gives
// "1E01 3920 ". The trailing space does no harm, since both sides of a comparison are built here.
std::string Hex(const Keys& keys) {
    std::string out;
    char buf[8];
    for (uint16_t k : keys) {
        std::snprintf(buf, sizeof buf, "%04X ", k);
        out += buf;
    }
    return out.empty() ? "(none)" : out;
}

// The key words of a whole byte string, as typed with a pause longer than
// the Esc delay after it: a fresh decoder fed the bytes, then timed out.
Keys DecodeKeyString(std::string_view bytes) {
    KeyDecoder decoder;
    Keys keys;
    KeyDecodeFeed(decoder, bytes, keys);
    // Without the timeout a lone Esc would stay held back and "\x1b" would yield no key, as it
    // could still begin a sequence.
    KeyDecodeTimeout(decoder, keys);
    return keys;
}

struct DecodeCase {
    const char* name;
    // Filled from a literal, this ends at the first NUL, so a row cannot test a NUL byte that way.
    std::string bytes;
    Keys keys;
};

TEST(KeyDecode, TerminalSequences) {
    // The numbers before ~ have gaps: 15 is F5 but 17 is F6, so no single offset maps them.
    // Modifiers are read and dropped, so "21;5" gives the same word as "21".
    const DecodeCase cases[] = {
        // function keys: xterm SS3, VT220 ~ forms, Linux console, modified
        {"F1 SS3", "\x1bOP", {KeyF(1)}},
        {"F4 SS3", "\x1bOS", {KeyF(4)}},
        {"F1 tilde", "\x1b[11~", {KeyF(1)}},
        {"F1 linux", "\x1b[[A", {KeyF(1)}},
        {"F5 linux", "\x1b[[E", {KeyF(5)}},
        {"F5", "\x1b[15~", {KeyF(5)}},
        {"F6", "\x1b[17~", {KeyF(6)}},
        {"F10", "\x1b[21~", {KeyF(10)}},
        {"Shift+F1 xterm", "\x1b[1;2P", {KeyF(1)}},
        {"Ctrl+F10", "\x1b[21;5~", {KeyF(10)}},
        // F11 and F12 make no key: as BIOS words they would read as characters
        {"F11", "\x1b[23~", {}},
        {"F12", "\x1b[24~", {}},
        {"F12 then a", "\x1b[24~a", {KeyChar('a')}},
        // cursor keys in normal and application mode, with modifiers
        {"Up CSI", "\x1b[A", {kKeyUp}},
        {"Down CSI", "\x1b[B", {kKeyDown}},
        {"Right CSI", "\x1b[C", {kKeyRight}},
        {"Left CSI", "\x1b[D", {kKeyLeft}},
        {"Up SS3", "\x1bOA", {kKeyUp}},
        {"Left SS3", "\x1bOD", {kKeyLeft}},
        {"Ctrl+Right", "\x1b[1;5C", {kKeyRight}},
        {"rxvt Shift+Up", "\x1b[a", {kKeyUp}},
        {"rxvt Ctrl+Left", "\x1bOd", {kKeyLeft}},
        // Home and End in all their forms
        {"Home CSI H", "\x1b[H", {kKeyHome}},
        {"Home SS3 H", "\x1bOH", {kKeyHome}},
        {"Home 1~", "\x1b[1~", {kKeyHome}},
        {"Home 7~", "\x1b[7~", {kKeyHome}},
        {"End CSI F", "\x1b[F", {kKeyEnd}},
        {"End SS3 F", "\x1bOF", {kKeyEnd}},
        {"End 4~", "\x1b[4~", {kKeyEnd}},
        {"End 8~", "\x1b[8~", {kKeyEnd}},
        {"rxvt Shift+End", "\x1b[8$", {kKeyEnd}},
        {"Ins", "\x1b[2~", {kKeyIns}},
        {"Del", "\x1b[3~", {kKeyDel}},
        {"Ctrl+Del", "\x1b[3;5~", {kKeyDel}},
        {"PgUp", "\x1b[5~", {kKeyPgUp}},
        {"PgDn", "\x1b[6~", {kKeyPgDn}},
        {"rxvt Ctrl+PgDn", "\x1b[6^", {kKeyPgDn}},
        {"keypad Enter", "\x1bOM", {kKeyEnter}},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(Hex(DecodeKeyString(c.bytes)), Hex(c.keys)) << c.name;
}

TEST(KeyDecode, CharactersAndControls) {
    // A typed character with no key of its own has a zero high byte and its code page 437 code
    // below, as 0x0082 for e acute. Characters without such a code, and malformed bytes, vanish
    // without disturbing their neighbours.
    const DecodeCase cases[] = {
        {"Enter CR", "\r", {kKeyEnter}},
        {"Enter LF", "\n", {kKeyEnter}},
        {"Backspace DEL", "\x7f", {kKeyBackspace}},
        {"Backspace BS", "\x08", {kKeyBackspace}},
        {"Tab", "\t", {kKeyTab}},
        {"Ctrl+Y", "\x19", {KeyCtrl('Y')}},
        {"Ctrl+C stays a key", "\x03", {KeyCtrl('C')}},
        {"Ctrl+A", "\x01", {0x1E01}},
        {"letters", "aZ", {KeyChar('a'), KeyChar('Z')}},
        {"space digit", " 7", {0x3920, KeyChar('7')}},
        {"UTF-8 e acute", "\xC3\xA9", {0x0082}},
        {"UTF-8 box", "═", {0x00CD}},
        {"no code page 437 code", "a€b", {KeyChar('a'), KeyChar('b')}},
        {"malformed UTF-8", "\xFF" "a\x80", {KeyChar('a')}},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(Hex(DecodeKeyString(c.bytes)), Hex(c.keys)) << c.name;
}

TEST(KeyDecode, EscapeAndAlt) {
    // The trailing x or q shows where a swallowed sequence ends: a byte too few or too many would
    // change the keys. "\x1b" "5x" is split because a hex escape takes every hex digit that
    // follows it.
    const DecodeCase cases[] = {
        {"Alt+S", "\x1bs", {KeyAlt('S')}},
        {"Alt+Shift+X", "\x1bX", {KeyAlt('X')}},
        {"Alt+O alone", "\x1bO", {KeyAlt('O')}},
        {"lone Esc", "\x1b", {kKeyEsc}},
        {"Esc Esc", "\x1b\x1b", {kKeyEsc, kKeyEsc}},
        {"Esc then a sequence", "\x1b\x1b[A", {kKeyEsc, kKeyUp}},
        {"Alt+digit has no key", "\x1b" "5x", {KeyChar('x')}},
        {"unknown CSI", "\x1b[99~x", {KeyChar('x')}},
        {"unknown final", "\x1b[1;5Yx", {KeyChar('x')}},
        {"mouse report", "\x1b[<0;12;5Mx", {KeyChar('x')}},
        {"focus report", "\x1b[Ix", {KeyChar('x')}},
        {"unfinished CSI dropped", "\x1b[1;", {}},
        {"CSI cut by Enter", "\x1b[1\r", {kKeyEnter}},
        {"overlong sequence", "\x1b[" + std::string(60, '1') + "~q", {KeyChar('q')}},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(Hex(DecodeKeyString(c.bytes)), Hex(c.keys)) << c.name;
}

// Every way of splitting a sequence over two reads decodes as one read.
TEST(KeyDecode, SequencesSplitAcrossReads) {
    // Every proper prefix of an input here must be incomplete, or the pending check below fails.
    const std::string inputs[] = {"\x1b[21~", "\x1b[1;5A", "\x1bOP", "\x1b[[B", "\xE2\x95\x90", "\x1bs"};
    for (const std::string& whole : inputs) {
        Keys expected = DecodeKeyString(whole);
        // Both parts stay non-empty: the five bytes of "\x1b[21~" are cut at 1 to 4.
        for (size_t cut = 1; cut < whole.size(); ++cut) {
            KeyDecoder decoder;
            Keys keys;
            KeyDecodeFeed(decoder, whole.substr(0, cut), keys);
            EXPECT_TRUE(KeyDecodePending(decoder)) << Hex(expected) << " cut " << cut;
            KeyDecodeFeed(decoder, whole.substr(cut), keys);
            // No timeout is sent, so the last byte alone must complete the key.
            EXPECT_EQ(Hex(keys), Hex(expected)) << "cut " << cut;
        }
    }
}

TEST(KeyDecode, PendingEscWaitsForTheDelay) {
    KeyDecoder decoder;
    Keys keys;
    KeyDecodeFeed(decoder, "x\x1b", keys);
    EXPECT_EQ(Hex(keys), Hex({KeyChar('x')}));
    EXPECT_TRUE(KeyDecodePending(decoder));
    KeyDecodeTimeout(decoder, keys);
    EXPECT_EQ(Hex(keys), Hex({KeyChar('x'), kKeyEsc}));
    EXPECT_FALSE(KeyDecodePending(decoder));
    // After the timeout a letter is a plain letter again.
    KeyDecodeFeed(decoder, "s", keys);
    // Were the Esc still held, this would come out as Alt+S.
    EXPECT_EQ(keys.back(), KeyChar('s'));
}

TEST(KeyDecode, SkippedSequenceEndsAtItsFinalByte) {
    KeyDecoder decoder;
    Keys keys;
    // The sequence is 82 bytes long before its final byte and spans reads, so the skipping must
    // outlast a feed.
    KeyDecodeFeed(decoder, "\x1b[" + std::string(40, ';'), keys);
    KeyDecodeFeed(decoder, std::string(40, '2'), keys);
    EXPECT_TRUE(KeyDecodePending(decoder));
    KeyDecodeFeed(decoder, "~ab", keys);
    EXPECT_EQ(Hex(keys), Hex({KeyChar('a'), KeyChar('b')}));
}

}  // namespace
