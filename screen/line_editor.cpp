// The single-line editor: one field of W cells over a buffer of L characters,
// scrolling sideways when W < L.
#include "screen/line_editor.h"

#include <cstring>

#include "platform/term/console.h"
#include "platform/disk/dos_names.h"
#include "platform/term/keyboard.h"
#include "screen/colours.h"
#include "screen/keycode.h"
#include "screen/screen.h"
#include "screen/video.h"

int editMode = 2;
int lineEditScroll = 0;
int lineEditPos = 0;
bool lineEditCleared = false;

namespace {

// Per-mode behaviour: field attributes (colour, monochrome), whether the
// vertical, page and F8/F10 keys end the edit, whether typing upper-cases.
struct ModeRule {
    int mode;
    uint8_t colourAttr;  // 0 = the scheme's cursorBarAttr
    uint8_t monoAttr;
    bool navReturn;
    bool upperCase;
};

constexpr ModeRule kModes[] = {
    {2, 0x00, 0x07, false, true},   // replace-on-first-key value
    {3, 0x74, 0x07, true, false},   // member comment line
    {4, 0x1F, 0x07, true, false},   // archive comment line
    {5, 0x77, 0x70, true, true},    // one-key wait, one cell
};

// One run of the editor: where the field is and what it edits.
struct Field {
    int row, col;
    char* buffer;
    int width;
    int length;
};

// Positions of the visible window: S and P live in the globals so that a
// caller (or a test) can see where the last run ended.
int& scroll = lineEditScroll;
int& pos = lineEditPos;

void Redraw(const Field& f) {
    char shown[81];
    int from = f.width == f.length ? 0 : scroll;
    int n = 0;
    while (n < f.width && n < 80 && f.buffer[from + n] != '\0') {
        shown[n] = f.buffer[from + n];
        ++n;
    }
    shown[n] = '\0';
    PutText(f.row, f.col, shown);
}

void CursorToPos(const Field& f) { SetCursor(f.row, f.col + pos - scroll); }

void UpperCase(const Field& f) {
    for (int i = 0; i < f.length; ++i) f.buffer[i] = DosUpper(f.buffer[i]);
}

void Blank(const Field& f) { std::memset(f.buffer, ' ', static_cast<size_t>(f.length)); }

bool AllBlank(const Field& f) {
    for (int i = 0; i < f.length; ++i)
        if (f.buffer[i] != ' ') return false;
    return true;
}

// Removes the character at `at`; the tail moves left and the last position
// becomes a space.
void RemoveAt(const Field& f, int at) {
    std::memmove(f.buffer + at, f.buffer + at + 1, static_cast<size_t>(f.length - 1 - at));
    f.buffer[f.length - 1] = ' ';
}

bool IsText(char ch) { return ch != ' ' && ch != '\0'; }

// Ends the replace state; a mode-2 caller's word records how it ended.
void EndReplace(bool& replace, int how) {
    if (replace) editMode = how;
    replace = false;
}

void KeyEnd(const Field& f) {
    int p = -1;
    for (int i = f.length - 2; i >= 0; --i)
        if (IsText(f.buffer[i])) {
            p = i;
            break;
        }
    if (p > f.width) {
        scroll = p - f.width + 2;
        Redraw(f);
        pos = p + 1;
    } else {
        pos = f.width - scroll > p ? p + 1 : p;
    }
    CursorToPos(f);
}

void KeyLeft(const Field& f) {
    if (pos - scroll < 1 && scroll > 0) {
        --scroll;
        Redraw(f);
    }
    if (pos > 0) {
        --pos;
        CursorToPos(f);
    }
}

void KeyRight(const Field& f) {
    int t = 0;
    for (int i = f.length - 1; i >= 1; --i)
        if (IsText(f.buffer[i])) {
            t = i;
            break;
        }
    if (pos > t || pos == f.length - 1) return;
    if (pos - scroll >= f.width - 1) {
        ++scroll;
        ++pos;
        Redraw(f);
    } else if (pos != f.width - 1) {
        ++pos;
        PutCharAt(f.row, f.col + pos - scroll, static_cast<uint8_t>(f.buffer[pos]));
    }
}

void KeyDel(const Field& f) {
    RemoveAt(f, pos);
    HideCursor();
    Redraw(f);
    CursorToPos(f);
    ShowCursor();
}

// Backspace once P > 0. On the field's last cell the character under the
// cursor moves left and its cell is blanked; elsewhere the character before
// the cursor is removed.
void KeyBackspace(const Field& f) {
    if (pos - scroll == f.width - 1) {
        f.buffer[pos - 1] = f.buffer[pos];
        f.buffer[pos] = ' ';
        if (scroll > 0) {
            --scroll;
            --pos;
            Redraw(f);
        } else {
            --pos;
            PutCharAt(f.row, f.col + pos + 1 - scroll, ' ');
            PutCharAt(f.row, f.col + pos - scroll, static_cast<uint8_t>(f.buffer[pos]));
        }
        return;
    }
    --pos;
    RemoveAt(f, pos);
    Redraw(f);
    CursorToPos(f);
    ShowCursor();
}

// Types `ch` at P; true when the field is now full. A full field that
// stays open (`keepOpen`) keeps its window and the cursor on the last
// character.
bool KeyTyped(const Field& f, uint8_t ch, bool& replace, bool upperCase, bool keepOpen) {
    if (replace) {
        Blank(f);
        Redraw(f);
        pos = 0;
        SetCursor(f.row, f.col);
        EndReplace(replace, 1);
    }
    HideCursor();
    if (BiosInsertState())
        std::memmove(f.buffer + pos + 1, f.buffer + pos, static_cast<size_t>(f.length - 1 - pos));
    f.buffer[pos] = static_cast<char>(ch);
    if (upperCase) UpperCase(f);
    bool full = pos == f.length - 1;
    if (pos - scroll >= f.width - 1 && !(full && keepOpen)) ++scroll;
    if (!full) {
        ++pos;
        CursorToPos(f);
    }
    Redraw(f);
    if (full && keepOpen) CursorToPos(f);
    ShowCursor();
    return full;
}

int NavigationCode(int key) {
    switch (key) {
        case kcDown: return kEditDown;
        case kcUp: return kEditUp;
        case kcPgUp: return kEditPgUp;
        case kcPgDn: return kEditPgDn;
        case kcF10: return kEditF10;
        case kcF8: return kEditF8;
        default: return kEditEnter;
    }
}

}  // namespace

int LineEditor(int row, int col, char* buffer, int width, int maxLength, bool endWhenFull) {
    ModeRule rule = kModes[0];
    for (const ModeRule& m : kModes)
        if (m.mode == editMode) rule = m;
    bool replace = editMode == 2;
    if (editMode == 3 || editMode == 4) editMode = 2;
    bool mono = colourDisplay == 0;
    uint8_t attr = mono ? rule.monoAttr : rule.colourAttr != 0 ? rule.colourAttr : colours.cursorBarAttr;

    Field f{row, col, buffer, width, maxLength};
    scroll = 0;
    SetAttrRect(row, col, row, col + width - 1, attr);
    HideCursor();
    int used = static_cast<int>(strnlen(buffer, static_cast<size_t>(maxLength)));
    std::memset(buffer + used, ' ', static_cast<size_t>(maxLength - used));
    buffer[maxLength] = '\0';
    if (mono) ConsoleSetAttr(colours.messageAttr);
    Redraw(f);

    pos = 0;
    if (!rule.navReturn) {
        for (int i = width - 1; i >= 0; --i)
            if (buffer[i] != ' ') {
                pos = i + 1 < maxLength - 1 ? i + 1 : maxLength - 1;
                break;
            }
    }
    SetCursor(row, col + pos);

    lineEditCleared = false;
    const bool beganWithText = !AllBlank(f);
    for (;;) {
        if (beganWithText && AllBlank(f)) lineEditCleared = true;
        if (!(mono && maxLength == 1)) ShowCursor();
        int key = ReadKey();
        if (key == kcEnter) break;
        if (key == kcEsc) {
            if (!rule.navReturn) Blank(f);
            return kEditEsc;
        }
        if (int code = NavigationCode(key); code != kEditEnter) {
            if (rule.navReturn) return code;
            continue;
        }
        switch (key) {
            case kcCtrlY:
                HideCursor();
                Blank(f);
                lineEditCleared = true;
                scroll = 0;
                Redraw(f);
                pos = 0;
                SetCursor(row, col);
                continue;
            case kcHome:
                EndReplace(replace, 0);
                pos = 0;
                if (scroll > 0) {
                    scroll = 0;
                    Redraw(f);
                }
                SetCursor(row, col);
                continue;
            case kcEnd:
                EndReplace(replace, 0);
                KeyEnd(f);
                continue;
            case kcLeft:
                EndReplace(replace, 0);
                KeyLeft(f);
                continue;
            case kcRight:
                EndReplace(replace, 0);
                KeyRight(f);
                continue;
            case kcDel:
                EndReplace(replace, 0);
                KeyDel(f);
                continue;
            case kcBackspace:
                HideCursor();
                EndReplace(replace, 0);
                if (pos == 0) {
                    ShowCursor();
                    return kEditBackspaceAtStart;
                }
                KeyBackspace(f);
                continue;
            default:
                break;
        }
        if (key >= 256 || key < 1) continue;
        // A full field kept open takes no more characters: one typed in
        // would push the last out (insert) or replace it under the cursor.
        if (!endWhenFull && !replace && IsText(buffer[maxLength - 1]) &&
            (BiosInsertState() || pos == maxLength - 1))
            continue;
        if (KeyTyped(f, static_cast<uint8_t>(key), replace, rule.upperCase, !endWhenFull) && endWhenFull) break;
    }
    if (beganWithText && AllBlank(f)) lineEditCleared = true;
    if (rule.upperCase) UpperCase(f);
    return kEditEnter;
}
