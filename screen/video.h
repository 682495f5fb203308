// The seven direct video primitives over the screen grid. 1-based (row,
// column); rectangles (top, left, bottom, right) inclusive. No checks, no
// failures.
#pragma once

#include <cstdint>

void FillRect(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr);
void SetAttrRect(int top, int left, int bottom, int right, uint8_t attr);
// Buffer: rows x cols x 2 bytes, row by row, cells as in the grid.
void SaveRect(int top, int left, int bottom, int right, uint8_t* buffer);
void RestoreRect(int top, int left, int bottom, int right, const uint8_t* buffer);
// Frame on the border cells only; single line when `singleLine` is not 0.
void DrawBox(int top, int left, int bottom, int right, int singleLine, uint8_t attr);
// Characters only, continuing on the next row past column 80; stops at NUL
// (not written) and at the end of the grid.
void PutText(int row, int col, const char* text);
// Moves the cells of the rectangle by `lines` rows, up when positive, down
// when negative (the video BIOS's scroll); the rows left behind are blanks
// in `attr`. Lines beyond the rectangle's height blank it whole.
void ScrollRect(int top, int left, int bottom, int right, int lines, uint8_t attr);
