// Cursor, single cells, centred text, framed boxes, saved windows, the
// message box, digit grouping and the key read.
#pragma once

#include <cstdint>

#include "screen/keycode.h"

// The first call of either reads the cursor shape in effect and keeps it for
// the rest of the run. HideCursor sets the shape 0x20, 0 (hidden); ShowCursor
// sets the kept shape again.
void HideCursor();
void ShowCursor();
// 1-based position; GetCursor gives the position 1-based and the shape's
// start and end lines as the BIOS reports them.
void SetCursor(int row, int col);
void GetCursor(int& row, int& col, int& startLine, int& endLine);

// Through the BIOS: both move the cursor to (row, col).
void PutCharAt(int row, int col, uint8_t ch);
void PutAttrAt(int row, int col, uint8_t attr);

// The item label drawing of the menus and the comment chooser: PutText
// `text` at (row, col), then PutAttrAt (row, col + hotLetter) with `attr`.
void DrawItemLabel(int row, int col, int hotLetter, uint8_t attr, const char* text);

// PutText at column centre - length / 2 (characters only).
void PutTextCentred(int row, int centre, const char* text);
// The legend on row 25: the row blank in `attr`, then `text` centred on
// column 40. The second form centres `text` over the row as it is (its
// attributes and the cells beside the text stay).
void DrawLegend(const char* text, uint8_t attr);
void DrawLegend(const char* text);
// Fills with spaces in fillAttr, then frames the same rectangle in
// borderAttr: style 0 double line, 1 single line.
void FramedBox(int top, int left, int bottom, int right, uint8_t fillAttr, int style,
               uint8_t borderAttr);
// The frame of a full-screen command (Add, Extract, Delete, View, File
// Comment): rows 1 and 25 blank in the title line's colours with `title`
// centred on row 1, the double-line box over rows 2-24 with its inside blank
// in `insideAttr`, and the rule across row 22, with its tees, over the
// counts line.
void DrawCommandFrame(const char* title, uint8_t insideAttr);

struct ScreenWindow {
    int top, left, bottom, right;
    uint8_t* cells;
};
// Saves the rectangle's cells and draws nothing. When memory cannot be had,
// "Not enough memory to open window\n" goes to the standard output over the
// screen and the process ends with exit code 1.
ScreenWindow* OpenWindow(int top, int left, int bottom, int right);
// Restores and frees; none (nullptr) is harmless. Always returns nullptr.
ScreenWindow* CloseWindow(ScreenWindow* window);

// The notice box on rows 21-23, columns 20-60, with `text` centred on row
// 22. Discards the keys already waiting, shows for about two seconds without
// reading keys (those typed meanwhile stay for the caller), then restores the
// cells and shows the cursor.
void MessageBox(const char* text);

// Decimal with thousands commas, in storage valid until the next call.
const char* GroupDigits(uint64_t value);

// The program's key input: waits through the kit's key read (F1 runs the help
// window for the current category and is never returned) and gives the
// KeyCode of the next other key.
int ReadKey();
// Reads keys (F1 still showing help) until Enter: the wait after a program's
// output on the cleared screen.
void WaitForEnter();
// The end of a program's output on the cleared screen: "\n\nPress <ENTER> to
// continue..." through the console, then WaitForEnter. The cursor is left as
// the caller set it.
void PressEnterToContinue();

// Puts the screen layer's tables back to their start values (colour scheme,
// kept cursor shape, line-editor mode and place, critical-error choice), as
// the process starts with them. For tests, which each start clean.
void ResetScreenState();
