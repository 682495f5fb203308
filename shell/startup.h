// Program entry, the main loop and the Exit command.
#pragma once

#include "screen/keycode.h"

// Drive and directory of the program's file, ending in a backslash.
extern char programDir[81];
// The current drive at start-up (0 = A), selected again at exit.
extern int savedDrive;
// The Alt key of the menu the menu bar opens next; starts as Alt-S.
extern int lastMenuKey;

// Start-up (kit video state, colour scheme, programDir, critical-error
// handler, help definition), the title screen, then the main loop for ever.
// `programPath` is the program's own file as a DOS path.
[[noreturn]] void ProgramMain(const char* programPath);

// Start-up without the title screen: kit video state, colour scheme,
// programDir, critical-error handler and help definition (tests drive
// screens after it).
void StartUp(const char* programPath);

// One pass of the main loop: reset CriticalErrorChoice, background, bottom
// line, menu bar.
void MainLoopPass();

// Paints rows top..bottom, columns left..right with the main loop's
// background: 0xB1 in 0x09 on colour displays, 0xB1 in 0x00 (black on
// black, so it looks blank) on monochrome ones.
void PaintBackground(int top, int left, int bottom, int right);

// The shell's values before StartUp sets them, as the process starts. For
// tests, which each start clean.
void ResetShellState();

// The Exit command of the Select menu.
[[noreturn]] void ExitCommand();
