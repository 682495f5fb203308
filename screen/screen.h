// Cursor, single cells, centred text, framed boxes, saved windows, the
// message box, digit grouping and the key read.
#pragma once

#include <cstdint>

#include "screen/keycode.h"

void HideCursor();
void ShowCursor();
void SetCursor(int row, int col);
void GetCursor(int& row, int& col, int& startLine, int& endLine);

// Through the BIOS: both move the cursor to (row, col).
void PutCharAt(int row, int col, uint8_t ch);
void PutAttrAt(int row, int col, uint8_t attr);

void PutTextCentred(int row, int centre, const char* text);
// Style 0 double line, 1 single line.
void FramedBox(int top, int left, int bottom, int right, uint8_t fillAttr, int style,
               uint8_t borderAttr);

struct ScreenWindow {
    int top, left, bottom, right;
    uint8_t* cells;
};
// Saves the rectangle; fatal "Not enough memory to open window\n" when
// allocation fails.
ScreenWindow* OpenWindow(int top, int left, int bottom, int right);
// Restores and frees; none (nullptr) is harmless. Always returns nullptr.
ScreenWindow* CloseWindow(ScreenWindow* window);

// The two-second notice on rows 21-23.
void MessageBox(const char* text);

// Decimal with thousands commas, in storage valid until the next call.
const char* GroupDigits(uint32_t value);

// The program's key input: help on F1, then a KeyCode.
int ReadKey();
