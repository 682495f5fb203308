#include "platform/term/console.h"

#include <cstring>

#include "platform/term/backend.h"
#include "platform/term/keyboard.h"
#include "platform/term/video.h"

void (*consoleBell)() = nullptr;

namespace {

uint8_t consoleAttr = 0x07;

// Moves to the start of the next line, scrolling the whole screen up when
// the cursor is on the bottom line.
void NewLine(int& row, int& col, uint8_t attr) {
    col = 0;
    if (row < kScreenRows - 1) {
        ++row;
        return;
    }
    BiosScrollUp(0, 0, kScreenRows - 1, kScreenCols - 1, attr);
    row = kScreenRows - 1;
}

// Writes one printable cell and advances; a character in the last column
// moves the cursor on to the next line at once, as the BIOS teletype does.
void PutCell(int& row, int& col, uint8_t ch, uint8_t attr) {
    BiosSetCursorPos(row, col);
    BiosWriteCharAttr(ch, attr);
    if (++col == kScreenCols) NewLine(row, col, attr);
}

void Write(const char* text, size_t length, uint8_t attr) {
    int row, col, startLine, endLine;
    BiosGetCursor(row, col, startLine, endLine);
    // A cursor left off the screen by a caller starts over inside it.
    if (row < 0) row = 0;
    if (row >= kScreenRows) row = kScreenRows - 1;
    if (col < 0) col = 0;
    if (col >= kScreenCols) col = kScreenCols - 1;
    for (size_t i = 0; i < length; ++i) {
        auto ch = static_cast<uint8_t>(text[i]);
        switch (ch) {
            case '\r':
                col = 0;
                break;
            case '\n':
                // Host programs end lines with LF alone: it is the text-mode
                // newline, a carriage return included.
                NewLine(row, col, attr);
                break;
            case '\b':
                if (col > 0) --col;
                break;
            case '\t':
                do PutCell(row, col, ' ', attr);
                while (col % 8 != 0);
                break;
            case '\a':
                if (consoleBell) consoleBell();
                break;
            default:
                PutCell(row, col, ch, attr);
                break;
        }
    }
    BiosSetCursorPos(row, col);
}

}  // namespace

void ResetConsoleState() {
    consoleBell = nullptr;
    consoleAttr = 0x07;
}

void ConsoleSetAttr(uint8_t attr) { consoleAttr = attr; }
uint8_t ConsoleAttr() { return consoleAttr; }

void ConsoleWrite(const char* text, size_t length) { Write(text, length, consoleAttr); }

void ConsolePuts(const char* text) { Write(text, std::strlen(text), consoleAttr); }

void ConsoleWriteAt(int row, int col, uint8_t attr, const char* text) {
    BiosSetCursorPos(row - 1, col - 1);
    Write(text, std::strlen(text), attr);
}

void ConsoleClear() {
    for (size_t i = 0; i < screenGrid.size(); i += 2) {
        screenGrid[i] = ' ';
        screenGrid[i + 1] = consoleAttr;
    }
    BiosSetCursorPos(0, 0);
}

uint16_t ConsoleReadKey() { return BiosReadKey(); }
