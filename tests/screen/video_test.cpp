// The direct video primitives, in-process on the grid.
#include "screen/video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/term/video.h"

namespace {

// These read the grid itself, so a test sees what a primitive stored without any terminal output
// in between.
uint8_t Ch(int row, int col) { return screenGrid[GridOffset(row, col)]; }
uint8_t At(int row, int col) { return screenGrid[GridOffset(row, col) + 1]; }

// Fills every cell with a pattern that differs from cell to cell, so that a
// primitive touching a wrong cell shows.
class VideoPrimitives : public ::testing::Test {
protected:
    void SetUp() override {
        // The pattern repeats after 256 bytes, or 128 cells. A cell and the one right below it are
        // 160 bytes apart and differ by 96, so text moved by a row cannot pass for unchanged text.
        for (size_t i = 0; i < screenGrid.size(); ++i) screenGrid[i] = static_cast<uint8_t>(i * 7 + 3);
        // Taken after the pattern is written and before a primitive runs; Untouched compares
        // against this copy, so both must always be renewed together.
        before = screenGrid;
    }
    // True when the cell is as SetUp left it.
    bool Untouched(int row, int col) const {
        size_t at = GridOffset(row, col);
        return screenGrid[at] == before[at] && screenGrid[at + 1] == before[at + 1];
    }
    std::array<uint8_t, kScreenBytes> before{};
};

TEST_F(VideoPrimitives, FillRectWholeScreenSetsEveryCell) {
    FillRect(1, 1, 25, 80, 'x', 0x1E);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            // An assertion and not an expectation: if the fill is wrong, the test stops at the
            // first bad cell instead of reporting up to 2000 of them.
            ASSERT_EQ(Ch(row, col), 'x') << row << "," << col;
            ASSERT_EQ(At(row, col), 0x1E) << row << "," << col;
        }
}

TEST_F(VideoPrimitives, FillRectTouchesOnlyItsRectangle) {
    FillRect(3, 10, 5, 12, '#', 0x70);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            bool inside = row >= 3 && row <= 5 && col >= 10 && col <= 12;
            if (inside) {
                EXPECT_EQ(Ch(row, col), '#');
                EXPECT_EQ(At(row, col), 0x70);
            } else {
                EXPECT_TRUE(Untouched(row, col)) << row << "," << col;
            }
        }
}

TEST_F(VideoPrimitives, SetAttrRectKeepsCharactersAndPutTextKeepsColours) {
    // Gives the row one known attribute, so that columns 4 and 10, just outside the five letters,
    // can be checked for 0x07 after the colour change.
    FillRect(4, 1, 4, 80, ' ', 0x07);
    PutText(4, 5, "HELLO");
    SetAttrRect(4, 5, 4, 9, 0x4F);
    for (int col = 5; col <= 9; ++col) {
        EXPECT_EQ(Ch(4, col), static_cast<uint8_t>("HELLO"[col - 5]));
        EXPECT_EQ(At(4, col), 0x4F);
    }
    EXPECT_EQ(At(4, 4), 0x07);
    EXPECT_EQ(At(4, 10), 0x07);
    // Written over cells that already carry 0x4F: the letters must change while the colour stays,
    // which the first PutText could not show.
    PutText(4, 5, "WORLD");
    for (int col = 5; col <= 9; ++col) {
        EXPECT_EQ(Ch(4, col), static_cast<uint8_t>("WORLD"[col - 5]));
        EXPECT_EQ(At(4, col), 0x4F);
    }
}

TEST_F(VideoPrimitives, PutTextOf85CharactersRunsOnIntoTheNextRow) {
    std::string text;
    for (int i = 0; i < 85; ++i) text.push_back(static_cast<char>('A' + i % 26));
    PutText(3, 1, text.c_str());
    for (int i = 0; i < 80; ++i) EXPECT_EQ(Ch(3, 1 + i), static_cast<uint8_t>(text[static_cast<size_t>(i)]));
    // Characters 80 to 84 land in row 4, columns 1 to 5, so index 80 is column 80 - 79 = 1. Column
    // 6 is the first cell that must be untouched, and the overrun keeps the old attributes as
    // well.
    for (int i = 80; i < 85; ++i) EXPECT_EQ(Ch(4, i - 79), static_cast<uint8_t>(text[static_cast<size_t>(i)]));
    EXPECT_TRUE(Untouched(4, 6));
    EXPECT_TRUE(Untouched(2, 80));
    for (int col = 1; col <= 5; ++col) EXPECT_EQ(At(4, col), before[GridOffset(4, col) + 1]);
}

TEST_F(VideoPrimitives, PutTextWritesControlBytesAsCharacters) {
    // Only the zero ends the text. The three control bytes take one cell each and do not move the
    // place of writing, so the fourth character stands in column 13.
    const char text[] = {'\r', '\n', '\t', static_cast<char>(0xB1), '\0'};
    PutText(10, 10, text);
    EXPECT_EQ(Ch(10, 10), '\r');
    EXPECT_EQ(Ch(10, 11), '\n');
    EXPECT_EQ(Ch(10, 12), '\t');
    EXPECT_EQ(Ch(10, 13), 0xB1);
    EXPECT_TRUE(Untouched(10, 14));
}

TEST_F(VideoPrimitives, PutTextStopsAtTheEndOfTheGrid) {
    // Three cells are left from column 78, so A, B and C are stored and the other five are
    // dropped. They must not start again at the top, which the check of row 1, column 1 would
    // show.
    PutText(25, 78, "ABCDEFGH");
    EXPECT_EQ(Ch(25, 78), 'A');
    EXPECT_EQ(Ch(25, 80), 'C');
    EXPECT_TRUE(Untouched(1, 1));
}

TEST_F(VideoPrimitives, SaveThenRestoreBringsBackExactCells) {
    // Four rows of 31 columns at two bytes a cell, 248 bytes. SaveRect gets only a pointer and
    // cannot check the size, so the caller has to work it out from the same corners.
    std::vector<uint8_t> buffer(4 * 31 * 2);
    SaveRect(20, 25, 23, 55, buffer.data());
    FillRect(1, 1, 25, 80, 'z', 0x4E);
    RestoreRect(20, 25, 23, 55, buffer.data());
    for (int row = 20; row <= 23; ++row)
        for (int col = 25; col <= 55; ++col) EXPECT_TRUE(Untouched(row, col)) << row << "," << col;
    EXPECT_EQ(Ch(19, 25), 'z');
    EXPECT_EQ(Ch(20, 24), 'z');
    EXPECT_EQ(Ch(20, 56), 'z');
    EXPECT_EQ(Ch(24, 55), 'z');
}

TEST_F(VideoPrimitives, SaveRectLaysCellsOutRowByRow) {
    std::vector<uint8_t> buffer(2 * 3 * 2, 0);
    SaveRect(7, 78, 8, 80, buffer.data());
    // Runs through the buffer in the order the cells must have: character, attribute, then the
    // next column, with no gap between rows. Row 8 therefore starts at byte 6.
    size_t i = 0;
    for (int row = 7; row <= 8; ++row)
        for (int col = 78; col <= 80; ++col) {
            EXPECT_EQ(buffer[i++], Ch(row, col));
            EXPECT_EQ(buffer[i++], At(row, col));
        }
}

// A frame cell: row, column, character.
struct FrameCell {
    int row, col;
    uint8_t ch;
};

TEST_F(VideoPrimitives, DoubleBoxCellByCell) {
    DrawBox(20, 25, 23, 55, 0, 0x4F);
    std::vector<FrameCell> cells = {{20, 25, 0xC9}, {20, 55, 0xBB}, {23, 25, 0xC8}, {23, 55, 0xBC},
                                    {21, 25, 0xBA}, {22, 25, 0xBA}, {21, 55, 0xBA}, {22, 55, 0xBA}};
    for (int col = 26; col <= 54; ++col) {
        cells.push_back({20, col, 0xCD});
        cells.push_back({23, col, 0xCD});
    }
    for (const FrameCell& cell : cells) {
        EXPECT_EQ(Ch(cell.row, cell.col), cell.ch) << cell.row << "," << cell.col;
        EXPECT_EQ(At(cell.row, cell.col), 0x4F) << cell.row << "," << cell.col;
    }
    // DrawBox writes the frame only; what lies inside keeps its characters and attributes. A
    // caller that wants an empty box has to fill it as well.
    for (int row = 21; row <= 22; ++row)
        for (int col = 26; col <= 54; ++col) EXPECT_TRUE(Untouched(row, col)) << row << "," << col;
    EXPECT_TRUE(Untouched(19, 25));
    EXPECT_TRUE(Untouched(24, 55));
    EXPECT_TRUE(Untouched(21, 24));
    EXPECT_TRUE(Untouched(21, 56));
}

TEST_F(VideoPrimitives, SingleBoxTwoColumnsWideHasCornersSideBySide) {
    // With columns 10 and 11 there is nothing between the corners, so the horizontal line has
    // length zero and must not overwrite either corner.
    DrawBox(5, 10, 7, 11, 1, 0x07);
    const FrameCell cells[] = {{5, 10, 0xDA}, {5, 11, 0xBF}, {6, 10, 0xB3},
                               {6, 11, 0xB3}, {7, 10, 0xC0}, {7, 11, 0xD9}};
    for (const FrameCell& cell : cells) {
        EXPECT_EQ(Ch(cell.row, cell.col), cell.ch) << cell.row << "," << cell.col;
        EXPECT_EQ(At(cell.row, cell.col), 0x07);
    }
    EXPECT_TRUE(Untouched(5, 9));
    EXPECT_TRUE(Untouched(5, 12));
}

}  // namespace

// Rows 5-8, columns 10-20 moved by each count: every cell inside comes from
// `lines` rows below (above when negative) or is a blank in the attribute
// once its source lies outside; nothing outside the rectangle changes.
TEST_F(VideoPrimitives, ScrollRectMovesUpOrDownAndBlanksWhatIsLeft) {
    constexpr int kTop = 5, kLeft = 10, kBottom = 8, kRight = 20;
    // The rectangle is four rows high. A count of 3 leaves one moved row, 4 leaves none, and 9 or
    // -9 reaches past the rectangle and must also only blank it.
    for (int lines : {1, -1, 3, -2, 4, 9, -9}) {
        // The previous count has changed the grid, so the pattern and its copy are renewed;
        // otherwise the later counts would be compared with cells that had already moved.
        SetUp();
        ScrollRect(kTop, kLeft, kBottom, kRight, lines, 0x4E);
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                if (row < kTop || row > kBottom || col < kLeft || col > kRight) {
                    ASSERT_TRUE(Untouched(row, col)) << lines << ": " << row << "," << col;
                    continue;
                }
                // With lines = 1, row 5 takes row 6, and row 8 would need row 9, so it becomes
                // blank. With lines = -2, row 7 takes row 5, and rows 5 and 6 become blank.
                int from = row + lines;
                if (from < kTop || from > kBottom) {
                    ASSERT_EQ(Ch(row, col), ' ') << lines << ": " << row << "," << col;
                    ASSERT_EQ(At(row, col), 0x4E) << lines << ": " << row << "," << col;
                } else {
                    size_t source = GridOffset(from, col);
                    // The source is looked up in the saved copy, because in the grid that row may
                    // itself have been overwritten by the scroll.
                    ASSERT_EQ(Ch(row, col), before[source]) << lines << ": " << row << "," << col;
                    ASSERT_EQ(At(row, col), before[source + 1]) << lines << ": " << row << "," << col;
                }
            }
    }
}
