/*
 * Writes text through the console calls, then reads the cells and the cursor straight back from an
 * 80 by 25 grid. A cell is two bytes, the character first and its attribute after it, and the
 * fixture has a reader for either. The tests share the grid, the cursor, the console attribute and
 * the bell hook, so the fixture resets the first three before a test and the hook after it.
 * Expectations count rows and columns from 1, while the BIOS cursor calls count from 0.
 */
#include "platform/term/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/term/video.h"

namespace {

// The console works on the process's grid; every test starts from a
// cleared screen in attribute 0x07.
class Console : public ::testing::Test {
protected:
    // The attribute comes first because ConsoleClear fills with the current one; the other way
    // round, a test would start on cells in whatever attribute the last test left.
    void SetUp() override {
        ConsoleSetAttr(0x07);
        ConsoleClear();
    }
    void TearDown() override { consoleBell = nullptr; }

    static uint8_t Char(int row, int col) { return screenGrid[GridOffset(row, col)]; }
    static uint8_t Attr(int row, int col) {
        return screenGrid[GridOffset(row, col) + 1];
    }
    // Stays on one row and checks no bounds, so the caller keeps col + length - 1 within 80:
    // Text(1, 75, 6) reads columns 75 to 80.
    static std::string Text(int row, int col, int length) {
        std::string out;
        for (int i = 0; i < length; ++i) out += static_cast<char>(Char(row, col + i));
        return out;
    }
    // Cursor, 1-based.
    static std::pair<int, int> Cursor() {
        int row, col, start, end;
        BiosGetCursor(row, col, start, end);
        return {row + 1, col + 1};
    }
    // Passes the size along, so a NUL byte inside the text is written and does not end it.
    static void Write(const std::string& text) { ConsoleWrite(text.data(), text.size()); }
};

TEST_F(Console, WritesAtTheCursorInTheConsoleAttribute) {
    ConsoleSetAttr(0x1E);
    // Counted from 0, so this is row 5, column 10.
    BiosSetCursorPos(4, 9);
    Write("Hi");
    EXPECT_EQ(Text(5, 10, 2), "Hi");
    EXPECT_EQ(Attr(5, 10), 0x1E);
    EXPECT_EQ(Attr(5, 11), 0x1E);
    EXPECT_EQ(Attr(5, 12), 0x07);  // untouched beyond
    EXPECT_EQ(Cursor(), std::make_pair(5, 12));
}

TEST_F(Console, WrapsAfterColumn80) {
    // A to F take columns 75 to 80, which leaves G to J for columns 1 to 4 of row 2 and the cursor
    // in column 5.
    ConsoleWriteAt(1, 75, 0x07, "ABCDEFGHIJ");
    EXPECT_EQ(Text(1, 75, 6), "ABCDEF");
    EXPECT_EQ(Text(2, 1, 4), "GHIJ");
    EXPECT_EQ(Cursor(), std::make_pair(2, 5));
    // The last column moves the cursor on at once.
    ConsoleWriteAt(3, 80, 0x07, "Z");
    EXPECT_EQ(Cursor(), std::make_pair(4, 1));
}

TEST_F(Console, LineFeedAtTheBottomScrollsUp) {
    ConsoleWriteAt(1, 1, 0x07, "first");
    ConsoleWriteAt(2, 1, 0x07, "second");
    // The positioned writes bring their own 0x07, so 0x4F at the end of row 25 can only come from
    // the scroll filling the new line.
    ConsoleSetAttr(0x4F);
    ConsoleWriteAt(25, 1, 0x07, "bottom");
    Write("\nnew");
    EXPECT_EQ(Text(1, 1, 6), "second");
    EXPECT_EQ(Text(24, 1, 6), "bottom");
    EXPECT_EQ(Text(25, 1, 4), "new ");
    EXPECT_EQ(Attr(25, 80), 0x4F);  // the new line is blank in the console attribute
    EXPECT_EQ(Cursor(), std::make_pair(25, 4));
}

TEST_F(Console, FullBottomLineScrolls) {
    ConsoleWriteAt(1, 1, 0x07, "top");
    // The 80th character moves the cursor past the last row, which scrolls without a line feed and
    // pushes "top" off the grid.
    ConsoleWriteAt(25, 1, 0x07, std::string(80, 'x').c_str());
    EXPECT_EQ(Text(24, 1, 80), std::string(80, 'x'));
    EXPECT_EQ(Text(1, 1, 3), "   ");
    EXPECT_EQ(Cursor(), std::make_pair(25, 1));
}

TEST_F(Console, ControlCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::string row1, row2;  // first 10 cells of rows 1 and 2
        int cursorRow, cursorCol;
    };
    // Tab stops lie at columns 1, 9, 17 and so on. In "a\tb" the tab goes from column 2 to 9.
    // After eight digits the cursor is already on stop 9, so it moves to 17, and the b there lies
    // outside the ten cells compared.
    const Case cases[] = {
        {"CR returns to column 1", "abc\rX", "Xbc       ", "          ", 1, 2},
        {"LF starts the next line", "abc\nX", "abc       ", "X         ", 2, 2},
        {"CR LF", "ab\r\ncd", "ab        ", "cd        ", 2, 3},
        {"BS moves back without erasing", "abc\b", "abc       ", "          ", 1, 3},
        {"BS then overwrite", "abc\bX", "abX       ", "          ", 1, 4},
        {"BS stops at column 1", "\b\bq", "q         ", "          ", 1, 2},
        {"TAB to column 9", "a\tb", "a       b ", "          ", 1, 10},
        {"TAB on a stop moves 8", "12345678\tb", "12345678  ", "          ", 1, 18},
        {"BEL writes nothing", "a\ab", "ab        ", "          ", 1, 3},
    };
    for (const Case& c : cases) {
        ConsoleClear();
        Write(c.text);
        EXPECT_EQ(Text(1, 1, 10), c.row1) << c.name;
        EXPECT_EQ(Text(2, 1, 10), c.row2) << c.name;
        EXPECT_EQ(Cursor(), std::make_pair(c.cursorRow, c.cursorCol)) << c.name;
    }
}

TEST_F(Console, TabFillsInTheAttributeAndWraps) {
    ConsoleSetAttr(0x70);
    // The next stop after column 78 would be 81, so the tab fills the row to its end and X lands
    // at the start of row 2.
    ConsoleWriteAt(1, 78, 0x1F, "\tX");
    EXPECT_EQ(Attr(1, 79), 0x1F);
    EXPECT_EQ(Attr(1, 80), 0x1F);
    EXPECT_EQ(Char(2, 1), 'X');
    EXPECT_EQ(ConsoleAttr(), 0x70);  // a positioned write leaves the console attribute
}

TEST_F(Console, BellSoundsThroughTheHook) {
    // The lambda captures nothing, so it can only reach a counter with static storage. That
    // counter outlives the test, hence the reset when the test is repeated in one process.
    static int rings = 0;
    rings = 0;
    consoleBell = [] { ++rings; };
    Write("\a\a");
    EXPECT_EQ(rings, 2);
}

TEST_F(Console, ClearFillsWithTheAttributeAndHomes) {
    ConsoleWriteAt(10, 10, 0x07, "junk");
    ConsoleSetAttr(0x17);
    ConsoleClear();
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(Char(row, col), ' ');
            ASSERT_EQ(Attr(row, col), 0x17);
        }
    EXPECT_EQ(Cursor(), std::make_pair(1, 1));
}

TEST_F(Console, CursorOffTheScreenStartsInside) {
    // Row -3 is brought up to 0 and column 90 down to 79, the top right cell, so the cursor wraps
    // after the E.
    BiosSetCursorPos(-3, 90);
    Write("E");
    EXPECT_EQ(Char(1, 80), 'E');
    EXPECT_EQ(Cursor(), std::make_pair(2, 1));
}

TEST_F(Console, NulAndGlyphBytesAreCells) {
    Write(std::string("\0\x10\xC9", 3));
    EXPECT_EQ(Char(1, 1), 0x00);
    EXPECT_EQ(Char(1, 2), 0x10);
    EXPECT_EQ(Char(1, 3), 0xC9);
}

}  // namespace
