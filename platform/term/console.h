// Console output into the grid, as the BIOS teletype does: characters in the
// console attribute at the cursor; CR, LF (scrolling up at the bottom), BS,
// TAB (stops every 8) and BEL interpreted. The standard output of the program
// and of child programs lands here.
#pragma once

#include <cstddef>
#include <cstdint>

void ConsoleSetAttr(uint8_t attr);
uint8_t ConsoleAttr();

// Teletype output at the cursor; the cursor ends after the last character.
void ConsoleWrite(const char* text, size_t length);
void ConsolePuts(const char* text);   // NUL-terminated, no newline added
// Positioned console output: moves the cursor to (row, col), 1-based, then
// writes `text` as ConsoleWrite does, in attribute `attr`.
void ConsoleWriteAt(int row, int col, uint8_t attr, const char* text);
// Clears the screen in the console attribute and homes the cursor.
void ConsoleClear();

// Console input without echo: waits for a key and returns its word (no help
// hot key here).
uint16_t ConsoleReadKey();

// Sounds the bell for a BEL written to the console; the terminal backend
// sets it, elsewhere it stays empty and a bell changes nothing.
extern void (*consoleBell)();
