// Cursor, single cells, centred text, windows and digit grouping, in-process;
// the fatal path of OpenWindow in a headless child.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "harness/harness.h"
#include "platform/term/video.h"
#include "screen/video.h"

namespace {

// A cell takes two bytes in the grid, the character first and its attribute right after.
// GridOffset takes rows and columns counted from 1 and gives the character's byte, which is why At
// adds one.
uint8_t Ch(int row, int col) { return screenGrid[GridOffset(row, col)]; }
uint8_t At(int row, int col) { return screenGrid[GridOffset(row, col) + 1]; }

TEST(GroupDigits, CommasAfterEveryThirdDigitFromTheRight) {
    struct Case {
        uint32_t value;
        const char* text;
    };
    // The values sit on both sides of the places where a comma appears, such as 999 and 1000, and
    // end with the largest 32-bit number, which needs three commas.
    const Case cases[] = {
        {0, "0"},           {7, "7"},         {999, "999"},         {1000, "1,000"},
        {10000, "10,000"},  {100000, "100,000"}, {1234567, "1,234,567"}, {1000000, "1,000,000"},
        {4294967295u, "4,294,967,295"},
    };
    for (const Case& c : cases) EXPECT_STREQ(GroupDigits(c.value), c.text) << c.value;
}

TEST(PutTextCentred, StartsHalfTheLengthLeftOfTheCentre) {
    struct Case {
        const char* text;
        int firstCol, lastCol;
    };
    // The first column is 40 minus half the length, rounded down: 9 characters start at 40 - 4 =
    // 36, 10 at 40 - 5 = 35, and a single one at 40 itself.
    const Case cases[] = {
        {"F1 - Help", 36, 44},          // odd length 9
        {"0123456789", 35, 44},         // even length 10
        {"T U L V E X   1.0", 32, 48},  // the title
        {"X", 40, 40},
    };
    for (const Case& c : cases) {
        // Dots and not blanks, because the title contains blanks of its own: a cell cleared by
        // mistake beside the text would show.
        FillRect(25, 1, 25, 80, '.', 0x70);
        PutTextCentred(25, 40, c.text);
        std::string row;
        for (int col = 1; col <= 80; ++col) row.push_back(static_cast<char>(Ch(25, col)));
        std::string expected(80, '.');
        expected.replace(static_cast<size_t>(c.firstCol - 1), std::string(c.text).size(), c.text);
        EXPECT_EQ(row, expected) << c.text;
        for (int col = 1; col <= 80; ++col) EXPECT_EQ(At(25, col), 0x70);
    }
}

TEST(DrawLegend, BlanksRow25InItsAttributeOnlyWhenGivenOne) {
    std::string row24(80, '-');
    auto Row = [](int row) {
        std::string text;
        for (int col = 1; col <= 80; ++col) text.push_back(static_cast<char>(Ch(row, col)));
        return text;
    };
    // Seven characters centred on column 40 start at 40 - 3 = 37, so 36 blanks come before them
    // and 37 after, 80 in all.
    std::string expected = std::string(36, ' ') + "F1-Help" + std::string(37, ' ');

    FillRect(24, 1, 25, 80, '-', 0x1E);
    DrawLegend("F1-Help", 0x70);
    EXPECT_EQ(Row(25), expected);
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(At(25, col), 0x70) << col;
    EXPECT_EQ(Row(24), row24);

    // The first call left the row blank in 0x70, so it is filled again before the call without an
    // attribute.
    FillRect(25, 1, 25, 80, '-', 0x1E);
    DrawLegend("F1-Help");
    // Without an attribute the row is not cleared, so the dashes stay around the text. The text
    // holds no blank, so only the padding is changed here.
    std::replace(expected.begin(), expected.end(), ' ', '-');
    EXPECT_EQ(Row(25), expected);
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(At(25, col), 0x1E) << col;
}

TEST(Cursor, GetCursorIsOneBasedOverTheBios) {
    SetCursor(12, 40);
    int row = 0, col = 0, start = 0, end = 0;
    GetCursor(row, col, start, end);
    EXPECT_EQ(row, 12);
    EXPECT_EQ(col, 40);
    int biosRow, biosCol;
    BiosGetCursor(biosRow, biosCol, start, end);
    EXPECT_EQ(biosRow, 11);
    EXPECT_EQ(biosCol, 39);
}

TEST(SingleCells, PutCharAtKeepsAttributeAndPutAttrAtKeepsCharacter) {
    FillRect(22, 30, 22, 50, 'r', 0x4F);
    PutCharAt(22, 34, 'R');
    EXPECT_EQ(Ch(22, 34), 'R');
    EXPECT_EQ(At(22, 34), 0x4F);
    // Only one cell may change, hence the checks on columns 42 and 44. The call also leaves the
    // cursor on that cell, so a caller that needs it elsewhere must set it afterwards.
    PutAttrAt(22, 43, 0x4E);
    EXPECT_EQ(Ch(22, 43), 'r');
    EXPECT_EQ(At(22, 43), 0x4E);
    EXPECT_EQ(At(22, 42), 0x4F);
    EXPECT_EQ(At(22, 44), 0x4F);
    int row, col, start, end;
    GetCursor(row, col, start, end);
    EXPECT_EQ(row, 22);
    EXPECT_EQ(col, 43);
}

TEST(FramedBox, FillsThenFramesInItsOwnAttributes) {
    FillRect(1, 1, 25, 80, 'z', 0x00);
    // The first attribute is for the inside and the last for the frame. The number between them
    // picks the lines: 0 gives double ones, 1 single ones, as the corner characters below show.
    FramedBox(7, 15, 17, 65, 0x1F, 0, 0x1E);
    EXPECT_EQ(Ch(7, 15), 0xC9);
    EXPECT_EQ(At(7, 15), 0x1E);
    EXPECT_EQ(Ch(17, 65), 0xBC);
    EXPECT_EQ(Ch(12, 40), ' ');
    EXPECT_EQ(At(12, 40), 0x1F);
    EXPECT_EQ(Ch(6, 15), 'z');
    FramedBox(2, 1, 5, 14, 0x70, 1, 0x70);
    EXPECT_EQ(Ch(2, 1), 0xDA);
    EXPECT_EQ(Ch(5, 14), 0xD9);
    EXPECT_EQ(Ch(3, 1), 0xB3);
}

TEST(ScreenWindow, CloseRestoresTheCellsOfOpeningTime) {
    // Neighbouring bytes differ, and so do cells one above the other: 160 bytes on, the value is
    // 32 higher modulo 256. A restore shifted by a column or a row would not match.
    for (size_t i = 0; i < screenGrid.size(); ++i) screenGrid[i] = static_cast<uint8_t>(i * 13 + 1);
    auto before = screenGrid;
    ScreenWindow* window = OpenWindow(1, 1, 5, 14);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(screenGrid, before);  // opening draws nothing
    FillRect(1, 1, 25, 80, ' ', 0x70);
    // Opened after the screen was blanked, so it saves blanks. Closing it must bring those back
    // and not the pattern, which the outer window holds; the windows are closed in reverse order
    // for that reason.
    ScreenWindow* inner = OpenWindow(3, 2, 3, 13);
    FillRect(3, 2, 3, 13, 'x', 0x4F);
    inner = CloseWindow(inner);
    EXPECT_EQ(inner, nullptr);
    EXPECT_EQ(Ch(3, 2), ' ');
    window = CloseWindow(window);
    EXPECT_EQ(window, nullptr);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            size_t at = GridOffset(row, col);
            bool inside = row <= 5 && col <= 14;
            if (inside) {
                ASSERT_EQ(screenGrid[at], before[at]) << row << "," << col;
                ASSERT_EQ(screenGrid[at + 1], before[at + 1]) << row << "," << col;
            } else {
                ASSERT_EQ(screenGrid[at], ' ') << row << "," << col;
            }
        }
}

TEST(ScreenWindow, ClosingNoneChangesNothing) {
    FillRect(1, 1, 25, 80, 'q', 0x17);
    auto before = screenGrid;
    EXPECT_EQ(CloseWindow(nullptr), nullptr);
    EXPECT_EQ(screenGrid, before);
}

TEST(ScreenWindow, NoMemoryIsFatalWithTheMessageOverTheScreen) {
    SKIP_WITHOUT_MEMORY_LIMITS();
    HarnessResult result = RunHeadless({}, [] {
        FillRect(1, 1, 25, 80, 0xB1, 0x09);
        SetCursor(10, 1);
        HideCursor();
        // Comes after the drawing and right before OpenWindow, so that the window's own request
        // for memory is the one that fails. The empty report then proves that OpenWindow did not
        // return.
        UseUpMemory();
        OpenWindow(2, 1, 5, 14);
        Report("returned");
    });
    ASSERT_EQ(result.how, HarnessResult::Exited) << result.stdErr;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.report, "");
    const ScreenShot& s = result.screen;
    // The message is 32 characters long and starts where the cursor stood, so column 33 is the
    // first cell that must still show the background.
    EXPECT_EQ(s.Text(10, 1, 32), "Not enough memory to open window") << s.Dump();
    // Not cleared first, and the cursor is not shown again.
    EXPECT_EQ(s.Char(10, 33), 0xB1) << s.Dump();
    EXPECT_EQ(s.Char(9, 1), 0xB1);
    EXPECT_EQ(s.Char(11, 1), 0xB1);
    EXPECT_EQ(s.Attr(11, 1), 0x09);
    EXPECT_FALSE(s.CursorVisible());
    EXPECT_EQ(s.cursorRow, 11);
    EXPECT_EQ(s.cursorCol, 1);
}

}  // namespace
