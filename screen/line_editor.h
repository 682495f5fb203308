// The single-line editor over a caller's buffer of L characters + NUL.
#pragma once

// Set by the caller before every call: 2 replace-on-first-key value, 3 member
// comment line, 4 archive comment line, 5 one-key wait.
extern int editMode;
// Scroll offset and cursor position of the last run (left as they ended).
extern int lineEditScroll;
extern int lineEditPos;

// Edits `buffer` in a field of `width` cells at (row, col); `maxLength` L.
// Returns 0 (Enter or full field), -1 Backspace at 0, -2 Esc, -3 Down,
// -4 Up, -5 PgUp, -6 PgDn, -7 F10, -8 F8.
int LineEditor(int row, int col, char* buffer, int width, int maxLength);
