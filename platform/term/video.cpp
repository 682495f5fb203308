/*
 * Keeps the text screen in memory: the character services find their cell from the stored cursor
 * and read or change screenGrid there. They leave the cursor where it was, so a caller moves it
 * with BiosSetCursorPos before the next cell. FlushScreen then hands over to the backend's flush
 * hook.
 */
#include "platform/term/video.h"

#include "platform/term/backend.h"

std::array<uint8_t, kScreenBytes> screenGrid{};

int backendVideoMode = 3;

namespace {

struct CursorState {
    int row = 0, col = 0;
    int startLine = 6, endLine = 7;
};
CursorState cursor;

// The cell at the BIOS's 0-based (row, col).
uint8_t* CellAt(int row, int col) { return &screenGrid[GridOffset(row + 1, col + 1)]; }

}  // namespace

void ResetVideoState() {
    // Zero bytes, not spaces: each cell becomes character 0 with attribute 0.
    screenGrid = {};
    backendVideoMode = 3;
    cursor = CursorState{};
}

int BiosVideoMode() { return backendVideoMode; }

// A position off the grid is stored as given; the character services then write nothing, and a
// read yields a space in 0x07.
void BiosSetCursorPos(int row, int col) {
    cursor.row = row;
    cursor.col = col;
}

void BiosGetCursor(int& row, int& col, int& startLine, int& endLine) {
    row = cursor.row;
    col = cursor.col;
    startLine = cursor.startLine;
    endLine = cursor.endLine;
}

void BiosSetCursorShape(int startLine, int endLine) {
    cursor.startLine = startLine;
    cursor.endLine = endLine;
}

bool CursorHidden() { return (cursor.startLine & 0x20) != 0; }

void BiosWriteChar(uint8_t ch) {
    if (cursor.row < 0 || cursor.row >= kScreenRows || cursor.col < 0 || cursor.col >= kScreenCols)
        return;
    CellAt(cursor.row, cursor.col)[0] = ch;
}

void BiosWriteCharAttr(uint8_t ch, uint8_t attr) {
    if (cursor.row < 0 || cursor.row >= kScreenRows || cursor.col < 0 || cursor.col >= kScreenCols)
        return;
    uint8_t* cell = CellAt(cursor.row, cursor.col);
    cell[0] = ch;
    cell[1] = attr;
}

void BiosReadCharAttr(uint8_t& ch, uint8_t& attr) {
    if (cursor.row < 0 || cursor.row >= kScreenRows || cursor.col < 0 || cursor.col >= kScreenCols) {
        ch = ' ';
        attr = 0x07;
        return;
    }
    const uint8_t* cell = CellAt(cursor.row, cursor.col);
    ch = cell[0];
    attr = cell[1];
}

void BiosScrollUp(int top, int left, int bottom, int right, uint8_t attr) {
    // Top-down, so each row is copied before it is overwritten: for rows 5 to 7, 5 takes 6, 6
    // takes 7, then 7 is blanked. With top equal to bottom, only the blanking happens.
    for (int row = top; row < bottom; ++row)
        for (int col = left; col <= right; ++col) {
            uint8_t* to = CellAt(row, col);
            const uint8_t* from = CellAt(row + 1, col);
            to[0] = from[0];
            to[1] = from[1];
        }
    for (int col = left; col <= right; ++col) {
        uint8_t* cell = CellAt(bottom, col);
        cell[0] = ' ';
        cell[1] = attr;
    }
}

void FlushScreen() {
    // With no flush hook set, this does nothing.
    if (backendOps.flush) backendOps.flush();
}
