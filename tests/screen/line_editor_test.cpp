// The line editor, run headless: one table of key scripts against the code,
// buffer, position, scroll offset and cursor they end with.
#include "screen/line_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/term/console.h"

namespace {

// Where the field starts on screen. The expected cursor columns are written as kCol plus an
// offset, which is position minus scroll: position 45 with scroll 6 gives kCol + 39. A character
// that fills the last place and ends the edit is the exception: scroll has gone up by one, but the
// cursor column has not followed.
constexpr int kRow = 5, kCol = 4;

// One row of the table: first what the run is given, then what it must leave behind. The rows are
// filled by position, so a new member belongs at the end with a default; put anywhere else it
// would shift the values of the rows. A row that sets a late member has to spell out the ones
// before it, hence the "", 3, -1 in front of some flags.
struct EditCase {
    const char* label;
    int mode;
    std::string buffer;
    // width counts the cells visible on screen, length the characters the buffer holds. Where
    // length is larger, as in 40 of 80, the text can scroll. Neither may pass 80 here, because the
    // test's buffer has 81 bytes.
    int width, length;
    bool insert;
    std::vector<ScriptKey> keys;
    int code;
    std::string result;   // the buffer on return, padded to L
    int pos, scroll;
    int cursorCol;        // absolute screen column
    std::string shown{};  // the field's cells on screen, when not empty
    int videoMode = 3;
    int fieldAttr = -1;   // attribute of the field's cells, when not -1
    bool cursorVisible = true;
    bool keepFull = false;   // the full field stays open (the mask box)
};

// Fills up with blanks on the right: Pad("*.*", 12) adds nine. The text must not be longer than
// length, since the unsigned subtraction would wrap to a huge count and the string constructor
// would throw.
std::string Pad(const std::string& text, int length) {
    return text + std::string(static_cast<size_t>(length) - text.size(), ' ');
}

// Makes script keys from plain key words, for keys that are not text. The result is a vector, so a
// row can join it with TypeKeys by + and mix movement and typing in one script.
std::vector<ScriptKey> Keys(std::initializer_list<uint16_t> words) {
    std::vector<ScriptKey> keys;
    for (uint16_t w : words) keys.push_back(K(w));
    return keys;
}

const ScriptKey kEnter = K(kKeyEnter);

std::vector<EditCase> Cases() {
    std::string letters45;
    // Five characters more than the 40-cell field shows, so typing them must scroll. The letters
    // start again at 'a' after 26, which makes the last one, index 44, an 's'.
    for (int i = 0; i < 45; ++i) letters45.push_back(static_cast<char>('a' + i % 26));
    std::string upper45 = letters45;
    // Mode 2 stores what is typed in upper case, so the rows that type letters45 expect this copy.
    // The mode 3 rows use it as starting text, where case is left alone.
    for (char& ch : upper45) ch = static_cast<char>(ch - 'a' + 'A');
    std::string upper44 = upper45;
    // What is left of upper45 once Backspace has been pressed at position 6: the character before
    // the cursor, index 5, is gone and the rest has moved up.
    upper44.erase(5, 1);
    // From position 45 with scroll 6, 39 steps left lead to position 6, the first visible cell,
    // without moving the window. Backspace from there gives position 5 while scroll stays 6, so
    // the cursor is expected at kCol - 1, one cell left of the field.
    std::vector<ScriptKey> lefts(39, K(kKeyLeft));
    // The rows pin down the return codes: 0 for Enter or for a last place filled, -1 for Backspace
    // at position 0, -2 for Esc, and in mode 3 -4 for Up and -8 for F8. They also pin down
    // scrolling: 45 characters in 40 cells put the position at 45, the cursor on offset 39 and the
    // scroll at 45 - 39 = 6. In mode 2 a typed first key replaces the old text, while a movement
    // key before it keeps the text for editing.
    return {
        {"start after the text", 2, "*.*", 12, 12, false, {kEnter}, 0, Pad("*.*", 12), 3, 0, kCol + 3},
        {"first key replaces", 2, "*.*", 12, 12, false, TypeKeys("a") + std::vector{kEnter}, 0, Pad("A", 12), 1, 0,
         kCol + 1, Pad("A", 12)},
        {"Left then typing edits in place", 2, "*.*", 12, 12, false, Keys({kKeyLeft}) + TypeKeys("z\r"), 0,
         Pad("*.Z", 12), 3, 0, kCol + 3},
        {"Esc in mode 2 blanks", 2, "*.*", 12, 12, false, Keys({kKeyEsc}), -2, Pad("", 12), 3, 0, kCol + 3},
        {"Esc in mode 3 keeps", 3, "abc", 6, 6, false, TypeKeys("x\x1b"), -2, Pad("xbc", 6), 1, 0, kCol + 1},
        {"Esc in mode 4 keeps", 4, "abc", 6, 6, false, TypeKeys("xy\x1b"), -2, Pad("xyc", 6), 2, 0, kCol + 2},
        {"Backspace at 0, mode 2", 2, "*.*", 12, 12, false, Keys({kKeyHome, kKeyBackspace}), -1, Pad("*.*", 12), 0,
         0, kCol},
        {"Backspace at 0, mode 3", 3, "abc", 6, 6, false, Keys({kKeyBackspace}), -1, Pad("abc", 6), 0, 0, kCol},
        {"Backspace at 0, mode 4", 4, "abc", 6, 6, false, Keys({kKeyBackspace}), -1, Pad("abc", 6), 0, 0, kCol},
        {"Backspace at 0, mode 5", 5, " ", 1, 1, false, Keys({kKeyBackspace}), -1, " ", 0, 0, kCol},
        {"Up ignored in mode 2", 2, "AB", 6, 6, false, Keys({kKeyUp, kKeyDown, kKeyPgUp, KeyF(10), kKeyEnter}), 0,
         Pad("AB", 6), 2, 0, kCol + 2},
        {"Up in mode 3", 3, "ab", 6, 6, false, Keys({kKeyUp}), -4, Pad("ab", 6), 0, 0, kCol},
        {"Up in mode 4", 4, "ab", 6, 6, false, Keys({kKeyUp}), -4, Pad("ab", 6), 0, 0, kCol},
        {"Up in mode 5", 5, " ", 1, 1, false, Keys({kKeyUp}), -4, " ", 0, 0, kCol},
        {"navigation codes", 3, "", 6, 6, false, Keys({KeyF(8)}), -8, Pad("", 6), 0, 0, kCol},
        {"typing into L-1 ends the edit", 3, "ABCDE", 6, 6, false, Keys({kKeyEnd}) + TypeKeys("x"), 0, "ABCDEx", 5, 1,
         kCol + 5, "ABCDEx"},
        {"mode 5 ends on the first key", 5, " ", 1, 1, false, TypeKeys("q"), 0, "Q", 0, 1, kCol, "Q"},
        {"Insert on", 3, "ABCD", 6, 6, true, Keys({kKeyRight, kKeyRight}) + TypeKeys("x\r"), 0, "ABxCD ", 3, 0,
         kCol + 3, "ABxCD "},
        {"Insert on drops the last of a full buffer", 3, "ABCDEF", 6, 6, true,
         Keys({kKeyRight, kKeyRight}) + TypeKeys("x\r"), 0, "ABxCDE", 3, 0, kCol + 3},
        {"Insert off", 3, "ABCD", 6, 6, false, Keys({kKeyRight, kKeyRight}) + TypeKeys("x\r"), 0, "ABxD  ", 3, 0,
         kCol + 3, "ABxD  "},
        {"45 characters scroll a 40-cell field", 2, "", 40, 80, false, TypeKeys(letters45 + "\r"), 0,
         Pad(upper45, 80), 45, 6, kCol + 39, Pad(upper45.substr(6), 40)},
        {"End on a long text scrolls", 3, upper45, 40, 80, false, Keys({kKeyEnd, kKeyEnter}), 0, Pad(upper45, 80),
         45, 6, kCol + 39, Pad(upper45.substr(6), 40)},
        {"Backspace on the last cell of a scrolled field", 2, "", 40, 80, false,
         TypeKeys(letters45) + Keys({kKeyBackspace, kKeyEnter}), 0, Pad(upper45.substr(0, 44), 80), 44, 5,
         kCol + 39, Pad(upper45.substr(5, 39), 40)},
        // End leaves P on the last character when the field ends short of
        // it, and one cell past the field when it ends on it.
        {"End short of the field stays on the last character", 2, "", 40, 80, false,
         TypeKeys(letters45.substr(0, 41)) + Keys({kKeyEnd, kKeyEnter}), 0, Pad(upper45.substr(0, 41), 80), 40, 2,
         kCol + 38, Pad(upper45.substr(2, 39), 40)},
        {"End with the text filling the field", 3, upper45.substr(0, 40), 40, 80, false, Keys({kKeyEnd, kKeyEnter}),
         0, Pad(upper45.substr(0, 40), 80), 40, 0, kCol + 40},
        {"Right at P = W - 1 of a scrolled field does nothing", 2, "", 40, 80, false,
         TypeKeys(letters45) + std::vector<ScriptKey>(6, K(kKeyLeft)) + Keys({kKeyRight, kKeyEnter}), 0,
         Pad(upper45, 80), 39, 6, kCol + 33},
        {"Backspace on the first cell of a scrolled field", 2, "", 40, 80, false,
         TypeKeys(letters45) + lefts + Keys({kKeyBackspace, kKeyEnter}), 0, Pad(upper44, 80), 5, 6, kCol - 1,
         Pad(upper44.substr(6), 40)},
        {"mode 2 upper-cases the text on Enter", 2, "abc", 12, 12, false, {kEnter}, 0, Pad("ABC", 12), 3, 0, kCol + 3},
        {"Right at L-1 does nothing", 3, "ABCDEF", 6, 6, false, Keys({kKeyEnd, kKeyRight, kKeyEnter}), 0, "ABCDEF",
         5, 0, kCol + 5},
        {"Right stops after the text", 3, "AB", 6, 6, false, Keys({kKeyRight, kKeyRight, kKeyRight, kKeyEnter}), 0,
         Pad("AB", 6), 2, 0, kCol + 2},
        {"Left at 0 does nothing", 3, "ABC", 6, 6, false, Keys({kKeyLeft, kKeyEnter}), 0, Pad("ABC", 6), 0, 0, kCol},
        {"Backspace on the last cell of a full field", 3, "ABCDEF", 6, 6, false,
         Keys({kKeyEnd, kKeyBackspace, kKeyEnter}), 0, "ABCDF ", 4, 0, kCol + 4, "ABCDF "},
        {"Backspace inside removes the character before", 3, "ABCD", 6, 6, false,
         Keys({kKeyRight, kKeyRight, kKeyBackspace, kKeyEnter}), 0, "ACD   ", 1, 0, kCol + 1, "ACD   "},
        {"Del removes the character under the cursor", 3, "ABCD", 6, 6, false,
         Keys({kKeyRight, kKeyDel, kKeyEnter}), 0, "ACD   ", 1, 0, kCol + 1, "ACD   "},
        {"Ctrl-Y blanks the buffer", 4, "ABCD", 6, 6, false, Keys({kKeyRight, KeyCtrl('Y'), kKeyEnter}), 0,
         Pad("", 6), 0, 0, kCol, Pad("", 6)},
        {"Home after scrolling", 3, upper45, 40, 80, false, Keys({kKeyEnd, kKeyHome, kKeyEnter}), 0, Pad(upper45, 80),
         0, 0, kCol, upper45.substr(0, 40)},
        {"mode 3 keeps lower case", 3, "", 6, 6, false, TypeKeys("ab\r"), 0, Pad("ab", 6), 2, 0, kCol + 2},
        {"Tab is typed", 3, "", 6, 6, false, TypeKeys("\t\r"), 0, Pad("\t", 6), 1, 0, kCol + 1},
        {"colour field attribute", 2, "", 12, 12, false, {kEnter}, 0, Pad("", 12), 0, 0, kCol, "", 3, 0x4F},
        {"monochrome field attribute", 2, "", 12, 12, false, {kEnter}, 0, Pad("", 12), 0, 0, kCol, "", 7, 0x07},
        {"mode 4 colour attribute", 4, "", 6, 6, false, {kEnter}, 0, Pad("", 6), 0, 0, kCol, "", 3, 0x1F},
        {"mode 5 monochrome attribute, cursor hidden", 5, " ", 1, 1, false, Keys({kKeyEsc}), -2, " ", 0, 0, kCol, "",
         7, 0x70, false},
        {"mode 5 monochrome, Backspace shows the cursor", 5, " ", 1, 1, false, Keys({kKeyBackspace}), -1, " ", 0, 0,
         kCol, "", 7, 0x70, true},
        {"mode 5 monochrome, typed key shows the cursor", 5, " ", 1, 1, false, TypeKeys("y"), 0, "Y", 0, 1, kCol, "",
         7, 0x70, true},
        // A full field kept open: what is typed past it is ignored, the
        // cursor stays on the last character, editing goes on until Enter.
        {"kept full: more characters ignored", 2, "*.*", 12, 12, false, TypeKeys("thumbn~1.pngx\r"), 0,
         "THUMBN~1.PNG", 11, 0, kCol + 11, "THUMBN~1.PNG", 3, -1, true, true},
        {"kept full, insert on: nothing pushed out", 2, "*.*", 12, 12, true,
         TypeKeys("THUMBN~1.PNG") + Keys({kKeyHome}) + TypeKeys("x\r"), 0, "THUMBN~1.PNG", 0, 0, kCol,
         "THUMBN~1.PNG", 3, -1, true, true},
        {"kept full, insert off: typing over inside", 2, "*.*", 12, 12, false,
         TypeKeys("THUMBN~1.PNG") + Keys({kKeyHome}) + TypeKeys("x\r"), 0, "XHUMBN~1.PNG", 1, 0, kCol + 1,
         "XHUMBN~1.PNG", 3, -1, true, true},
        {"kept full: Del makes room again", 2, "*.*", 12, 12, false,
         TypeKeys("THUMBN~1.PNG") + Keys({kKeyLeft, kKeyDel, kKeyEnd}) + TypeKeys("xy\r"), 0, "THUMBN~1.PGX", 11, 0,
         kCol + 11, "THUMBN~1.PGX", 3, -1, true, true},
        {"kept full: Esc", 2, "*.*", 12, 12, false, TypeKeys("THUMBN~1.PNG\x1b"), -2, Pad("", 12), 11, 0, kCol + 11,
         "", 3, -1, true, true},
        {"kept full in a scrolled field keeps its window", 3, "", 6, 8, false, TypeKeys("ABCDEFGHX\r"), 0, "ABCDEFGH",
         7, 2, kCol + 5, "CDEFGH", 3, -1, true, true},
    };
}

TEST(LineEditor, KeyScripts) {
    for (const EditCase& c : Cases()) {
        // Adds the row's label to each failure below; the checks themselves do not say which row
        // they belong to.
        SCOPED_TRACE(c.label);
        HarnessSetup setup;
        setup.keys = c.keys;
        setup.insert = c.insert;
        setup.videoMode = c.videoMode;
        HarnessResult r = RunHeadless(setup, [&] {
            // Room for the longest length in the table, 80, and a closing zero. The zero fill
            // matters: memcpy brings no terminator along, and the %s report needs one after the
            // padded text.
            char buffer[81] = {};
            std::memcpy(buffer, c.buffer.data(), c.buffer.size());
            // The mode goes in through a global that LineEditor also changes, so it must be set
            // before each call and cannot be carried over from the last one.
            editMode = c.mode;
            // The last argument says whether a full field ends the edit. With true, typing into
            // the last place returns code 0 without Enter; with false, the editor stays open and
            // ignores further characters.
            int code = LineEditor(kRow, kCol, buffer, c.width, c.length, !c.keepFull);
            Report("%d", code);
            Report("%s", buffer);
            // Position and scroll are globals too, and are read after the call for the values it
            // ended with.
            Report("%d %d", lineEditPos, lineEditScroll);
        });
        // If the editor did not return, the report and the cursor say nothing useful, so the whole
        // test stops at this row and prints the error text and the screen.
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr << r.screen.Dump();
        // Each Report call makes one line, so the expected text has three. For the first row they
        // are "0", then "*.*" with nine blanks, then "3 0".
        std::string expected =
            std::to_string(c.code) + "\n" + c.result + "\n" + std::to_string(c.pos) + " " + std::to_string(c.scroll) + "\n";
        EXPECT_EQ(r.report, expected) << r.screen.Dump();
        EXPECT_EQ(r.screen.cursorRow, kRow);
        EXPECT_EQ(r.screen.cursorCol, c.cursorCol) << r.screen.Dump();
        EXPECT_EQ(r.screen.CursorVisible(), c.cursorVisible);
        // The comparison covers exactly width cells, so shown has to be padded to the width and
        // not to the buffer's length: the scrolled rows give 40 characters for a buffer of 80.
        if (!c.shown.empty()) {
            EXPECT_EQ(r.screen.Text(kRow, kCol, c.width), c.shown) << r.screen.Dump();
        }
        // The test for -1 sits in the loop condition, so a row without an expected attribute never
        // enters the loop. Otherwise each cell of the field is checked, blank ones included.
        for (int col = kCol; c.fieldAttr >= 0 && col < kCol + c.width; ++col) {
            EXPECT_EQ(r.screen.Attr(kRow, col), c.fieldAttr);
        }
    }
}

// The mode word after the call: 3 and 4 become 2, a movement key ending the
// replace state makes 2 a 0, the first typed key replacing the text a 1;
// Ctrl-Y leaves the replace state on.
TEST(LineEditor, ModeWordAfterTheCall) {
    // Del counts with the movement keys here: it too turns 2 into 0. Since Ctrl-Y leaves 2 in
    // place, the "a" typed after it still acts as a first key and gives 1. Mode 5 comes back
    // unchanged.
    struct {
        int mode;
        std::vector<ScriptKey> keys;
        int after;
    } cases[] = {
        {2, {kEnter}, 2},
        {2, Keys({kKeyLeft, kKeyEnter}), 0},
        {2, Keys({kKeyDel, kKeyEnter}), 0},
        {2, TypeKeys("a\r"), 1},
        {2, Keys({KeyCtrl('Y'), kKeyEnter}), 2},
        {2, Keys({KeyCtrl('Y')}) + TypeKeys("a\r"), 1},
        {3, {kEnter}, 2},
        {4, Keys({kKeyEsc}), 2},
        {5, Keys({kKeyUp}), 5},
    };
    for (const auto& c : cases) {
        HarnessSetup setup;
        setup.keys = c.keys;
        HarnessResult r = RunHeadless(setup, [&] {
            char buffer[13] = "*.*";
            editMode = c.mode;
            LineEditor(kRow, kCol, buffer, 12, 12);
            // Reported from inside the run, because the value wanted is the one the call left in
            // the global, not the one the row put there.
            Report("%d", editMode);
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, std::to_string(c.after) + "\n") << "mode " << c.mode;
    }
}

// On a monochrome display the editor sets the console attribute to
// messageAttr (0x07 there); on a colour display it leaves it alone.
TEST(LineEditor, ConsoleAttributeOnMonochrome) {
    for (int mode : {7, 3}) {
        HarnessSetup setup;
        setup.videoMode = mode;
        setup.keys = {kEnter};
        HarnessResult r = RunHeadless(setup, [] {
            // A value that differs from the 0x07 expected on monochrome, so that the report shows
            // whether the editor replaced it (07) or left it (1E).
            ConsoleSetAttr(0x1E);
            char buffer[13] = "X";
            editMode = 2;
            LineEditor(kRow, kCol, buffer, 12, 12);
            Report("%02X", ConsoleAttr());
        });
        ASSERT_EQ(r.how, HarnessResult::Returned) << r.stdErr;
        EXPECT_EQ(r.report, mode == 7 ? "07\n" : "1E\n");
    }
}

}  // namespace
