// The six direct video primitives. They write the grid in place, one cell
// or one row at a time, and keep no state of their own.
#include "screen/video.h"

#include <cstring>

#include "platform/term/video.h"

namespace {


// A cell is two bytes and both columns are included, so columns 1 to 80 give 160.
size_t RowBytes(int left, int right) { return static_cast<size_t>((right - left + 1) * 2); }

// Code page 437 frame characters: single line, then double line.
struct FrameChars {
    uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr FrameChars kSingleFrame{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr FrameChars kDoubleFrame{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

// The character is the first byte of a cell and its attribute the second; the other routines here
// rely on this order when they step through the grid by bytes.
void PutCell(int row, int col, uint8_t ch, uint8_t attr) {
    uint8_t* cell = &screenGrid[GridOffset(row, col)];
    cell[0] = ch;
    cell[1] = attr;
}

}  // namespace

// A bottom above top, or a right before left, fills nothing.
void FillRect(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) {
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) PutCell(row, col, ch, attr);
}

void SetAttrRect(int top, int left, int bottom, int right, uint8_t attr) {
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) screenGrid[GridOffset(row, col) + 1] = attr;
}

// Rows are packed without gaps, so the buffer must hold RowBytes times the number of rows, and
// RestoreRect needs the same rectangle to put each row back in its place.
void SaveRect(int top, int left, int bottom, int right, uint8_t* buffer) {
    size_t width = RowBytes(left, right);
    for (int row = top; row <= bottom; ++row, buffer += width)
        std::memcpy(buffer, &screenGrid[GridOffset(row, left)], width);
}

void RestoreRect(int top, int left, int bottom, int right, const uint8_t* buffer) {
    size_t width = RowBytes(left, right);
    for (int row = top; row <= bottom; ++row, buffer += width)
        std::memcpy(&screenGrid[GridOffset(row, left)], buffer, width);
}

// The corners are set singly and the edges run strictly between them: for columns 20 to 60 the
// horizontal lines fill 21 to 59. Cells inside the frame are left alone.
void DrawBox(int top, int left, int bottom, int right, int singleLine, uint8_t attr) {
    const FrameChars& frame = singleLine != 0 ? kSingleFrame : kDoubleFrame;
    PutCell(top, left, frame.topLeft, attr);
    for (int col = left + 1; col < right; ++col) PutCell(top, col, frame.horizontal, attr);
    PutCell(top, right, frame.topRight, attr);
    for (int row = top + 1; row < bottom; ++row) {
        PutCell(row, left, frame.vertical, attr);
        PutCell(row, right, frame.vertical, attr);
    }
    PutCell(bottom, left, frame.bottomLeft, attr);
    for (int col = left + 1; col < right; ++col) PutCell(bottom, col, frame.horizontal, attr);
    PutCell(bottom, right, frame.bottomRight, attr);
}

void PutText(int row, int col, const char* text) {
    // The text may come from outside (names, comments); it runs on into the
    // next rows but never past the last cell of the grid.
    for (size_t at = GridOffset(row, col); *text != '\0' && at < screenGrid.size(); ++text, at += 2)
        screenGrid[at] = static_cast<uint8_t>(*text);
}

void ScrollRect(int top, int left, int bottom, int right, int lines, uint8_t attr) {
    int height = bottom - top + 1;
    int shift = lines < 0 ? -lines : lines;
    // At a shift equal to the height no row is moved and the fill covers exactly the rectangle; a
    // larger shift would let the fill run outside it.
    if (shift > height) shift = height;
    size_t width = RowBytes(left, right);
    if (lines > 0) {
        for (int row = top; row + shift <= bottom; ++row)
            std::memmove(&screenGrid[GridOffset(row, left)], &screenGrid[GridOffset(row + shift, left)], width);
        FillRect(bottom - shift + 1, left, bottom, right, ' ', attr);
    } else if (lines < 0) {
        // Moving down needs the opposite order, or rows would be overwritten before they were
        // copied. With rows 2-10 and lines -3, row 7 goes to 10 first and row 2 to 5 last, then
        // rows 2-4 are blanked.
        for (int row = bottom; row - shift >= top; --row)
            std::memmove(&screenGrid[GridOffset(row, left)], &screenGrid[GridOffset(row - shift, left)], width);
        FillRect(top, left, top + shift - 1, right, ' ', attr);
    }
}
