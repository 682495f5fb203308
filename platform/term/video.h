// The PC text screen: a 25 x 80 grid of (character, attribute) cells laid out
// exactly as the PC text buffer, the hardware cursor (position and shape),
// and the BIOS video services the screen layer uses. Nothing here checks
// coordinates; callers keep to the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;
constexpr int kScreenBytes = kScreenRows * kScreenCols * 2;

// The grid, character then attribute for each cell, row by row. The program
// writes it directly.
extern std::array<uint8_t, kScreenBytes> screenGrid;
// Byte offset in the grid of cell (row, col), 1-based as every screen
// coordinate: its character; the attribute follows.
constexpr size_t GridOffset(int row, int col) {
    return static_cast<size_t>(((row - 1) * kScreenCols + (col - 1)) * 2);
}

// Display mode the adapter reports: 3 (colour text) or 7 (monochrome).
int BiosVideoMode();

// Cursor, 0-based as the BIOS gives it. Shape: start and end scan lines;
// bit 5 of the start line hides the cursor. Initial shape 6, 7.
void BiosSetCursorPos(int row, int col);
void BiosGetCursor(int& row, int& col, int& startLine, int& endLine);
void BiosSetCursorShape(int startLine, int endLine);
bool CursorHidden();

// Character services at the cursor (page 0).
void BiosWriteChar(uint8_t ch);              // keeps the cell's attribute
void BiosWriteCharAttr(uint8_t ch, uint8_t attr);
void BiosReadCharAttr(uint8_t& ch, uint8_t& attr);

// Scrolls rows top..bottom (0-based, inclusive) of columns left..right up
// by one line; the new bottom line is blanks in `attr`.
void BiosScrollUp(int top, int left, int bottom, int right, uint8_t attr);

// Shows the grid and the cursor on the backend. Called before every wait for
// a key, during timed waits and around child programs; never per drawing.
void FlushScreen();
