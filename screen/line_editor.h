// The single-line editor over a caller's buffer of L characters + NUL.
#pragma once

// Set by the caller before every call: 2 replace-on-first-key value, 3 member
// comment line, 4 archive comment line, 5 one-key wait.
extern int editMode;
// Scroll offset and cursor position of the last run (left as they ended).
extern int lineEditScroll;
extern int lineEditPos;
// Whether the last run cleared its field: Ctrl-Y, or an edit that left every
// cell blank when the field began with text, whatever was typed after it.
extern bool lineEditCleared;

// How an edit ended; the values are the editor's results.
enum LineEditResult : int {
    kEditEnter = 0,          // Enter, or the field filled up
    kEditBackspaceAtStart = -1,
    kEditEsc = -2,
    kEditDown = -3,
    kEditUp = -4,
    kEditPgUp = -5,
    kEditPgDn = -6,
    kEditF10 = -7,
    kEditF8 = -8,
};

// Edits `buffer` in a field of `width` cells at (row, col); `maxLength` L.
// Filling the last position ends the edit as Enter does; with `endWhenFull`
// false the full field stays open (editing keys work, further characters
// are ignored) until Enter or Esc. Returns a LineEditResult.
int LineEditor(int row, int col, char* buffer, int width, int maxLength, bool endWhenFull = true);
