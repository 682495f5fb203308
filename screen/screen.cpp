// The cursor through the BIOS video services, single cells, centred text,
// framed boxes, saved windows, the message box, digit grouping and the key
// read.
#include "screen/screen.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/term/clock.h"
#include "platform/term/console.h"
#include "platform/term/keyboard.h"
#include "platform/term/kit.h"
#include "platform/term/platform.h"
#include "platform/term/video.h"
#include "screen/colours.h"
#include "screen/critical_error.h"
#include "screen/line_editor.h"
#include "screen/video.h"

namespace {

// The cursor shape in effect at the first HideCursor or ShowCursor of the
// run; -1 until then.
int savedStartLine = -1;
int savedEndLine = -1;

// Bit 5 of the start line turns the cursor off in the BIOS cursor-shape call, so the end line sent
// with it does not matter.
constexpr int kHiddenStartLine = 0x20;

constexpr const char* kNoWindowMemory = "Not enough memory to open window\n";

// The message box: rows 21-23, columns 20-60, shown for about two seconds.
constexpr int kBoxTop = 21, kBoxLeft = 20, kBoxBottom = 23, kBoxRight = 60;
// Both edges count, so 3 rows by 41 columns give 123 cells, and a saved copy takes 246 bytes.
constexpr int kBoxCells = (kBoxBottom - kBoxTop + 1) * (kBoxRight - kBoxLeft + 1);
constexpr uint32_t kMessageMs = 2000;

// Must run before any change of shape: were the hidden shape read first, ShowCursor would set it
// again and the cursor would stay invisible. The start line doubles as the "not yet read" mark.
void RememberShape() {
    if (savedStartLine != -1) return;
    int row, col;
    BiosGetCursor(row, col, savedStartLine, savedEndLine);
}

}  // namespace

void HideCursor() {
    RememberShape();
    BiosSetCursorShape(kHiddenStartLine, 0);
}

void ShowCursor() {
    RememberShape();
    BiosSetCursorShape(savedStartLine, savedEndLine);
}

// The BIOS counts rows and columns from 0, so (1, 1) here is its (0, 0).
void SetCursor(int row, int col) { BiosSetCursorPos(row - 1, col - 1); }

void GetCursor(int& row, int& col, int& startLine, int& endLine) {
    BiosGetCursor(row, col, startLine, endLine);
    ++row;
    ++col;
}

void PutCharAt(int row, int col, uint8_t ch) {
    SetCursor(row, col);
    BiosWriteChar(ch);
}

// A cell is written as a pair here, so the character is read first and put back with the new
// attribute.
void PutAttrAt(int row, int col, uint8_t attr) {
    SetCursor(row, col);
    uint8_t ch, oldAttr;
    BiosReadCharAttr(ch, oldAttr);
    BiosWriteCharAttr(ch, attr);
}

void DrawItemLabel(int row, int col, int hotLetter, uint8_t attr, const char* text) {
    PutText(row, col, text);
    PutAttrAt(row, col + hotLetter, attr);
}

// The halving rounds down: around column 40, five characters start at 38 and fill 38-42, while
// four fill 38-41, one cell left of even. At that centre a text may have at most 79 characters, or
// it would start before column 1.
void PutTextCentred(int row, int centre, const char* text) {
    int length = static_cast<int>(std::strlen(text));
    PutText(row, centre - length / 2, text);
}

void DrawLegend(const char* text, uint8_t attr) {
    FillRect(25, 1, 25, 80, ' ', attr);
    DrawLegend(text);
}

void DrawLegend(const char* text) { PutTextCentred(25, 40, text); }

void FramedBox(int top, int left, int bottom, int right, uint8_t fillAttr, int style,
               uint8_t borderAttr) {
    // The fill covers the border cells too, so it has to come before the frame.
    FillRect(top, left, bottom, right, ' ', fillAttr);
    DrawBox(top, left, bottom, right, style == 1 ? 1 : 0, borderAttr);
}

void DrawCommandFrame(const char* title, uint8_t insideAttr) {
    FillRect(1, 1, 1, 80, ' ', colours.titleLineAttr);
    FillRect(25, 1, 25, 80, ' ', colours.titleLineAttr);
    PutTextCentred(1, 40, title);
    FramedBox(2, 1, 24, 80, insideAttr, 0, colours.frameAttr);
    // The rule stops short of columns 1 and 80, where the box's vertical lines are; the two tees
    // then replace those lines on this row.
    FillRect(22, 2, 22, 79, 0xC4, colours.frameAttr);
    PutCharAt(22, 1, 0xC7);
    PutCharAt(22, 80, 0xB6);
}

// The caller owns the window and gives it back through CloseWindow. Overlapping windows must be
// closed in reverse order of opening, since each puts back the cells as they stood when it was
// opened.
ScreenWindow* OpenWindow(int top, int left, int bottom, int right) {
    ScreenWindow* window = new (std::nothrow) ScreenWindow;
    if (window == nullptr) FatalExit(kNoWindowMemory);
    window->top = top;
    window->left = left;
    window->bottom = bottom;
    window->right = right;
    size_t bytes = static_cast<size_t>((right - left + 1) * 2 * (bottom - top + 1));
    window->cells = new (std::nothrow) uint8_t[bytes];
    if (window->cells == nullptr) FatalExit(kNoWindowMemory);
    SaveRect(top, left, bottom, right, window->cells);
    return window;
}

ScreenWindow* CloseWindow(ScreenWindow* window) {
    if (window != nullptr) {
        RestoreRect(window->top, window->left, window->bottom, window->right, window->cells);
        delete[] window->cells;
        delete window;
    }
    // Lets a caller write window = CloseWindow(window), after which a second close does nothing,
    // as the menu loop does.
    return nullptr;
}

void MessageBox(const char* text) {
    // The cells are kept on the stack, so showing a message needs no heap memory and cannot end in
    // OpenWindow's fatal exit.
    uint8_t saved[kBoxCells * 2];
    HideCursor();
    BiosDiscardKeys();
    SaveRect(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight, saved);
    FillRect(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight, ' ', colours.messageAttr);
    DrawBox(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight, 1, colourDisplay == 1 ? 0x01 : 0x0F);
    // The rectangle includes the border, so frame and inside end in the same attribute;
    // PutTextCentred then changes characters only and the text takes it as well.
    SetAttrRect(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight, colourDisplay == 1 ? 0x4F : 0x0F);
    PutTextCentred(22, 40, text);
    // Keys typed meanwhile are left in the buffer for the caller's screen.
    FlushScreen();
    uint32_t start = ClockMs();
    while (ClockMs() - start < kMessageMs) ClockIdle();
    RestoreRect(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight, saved);
    ShowCursor();
}

const char* GroupDigits(uint64_t value) {
    // 18,446,744,073,709,551,615 is the longest: 26 characters.
    static std::array<char, 28> grouped;
    char digits[24];
    int count = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    size_t out = 0;
    for (int i = 0; i < count; ++i) {
        grouped[out++] = digits[i];
        // A comma follows a digit when the digits still to come are a non-zero multiple of three.
        // For 1234567, six are left after the 1 and three after the 4, giving 1,234,567; after the
        // 7 none are left, so no comma trails.
        int left = count - 1 - i;
        if (left > 0 && left % 3 == 0) grouped[out++] = ',';
    }
    grouped[out] = '\0';
    return grouped.data();
}

int ReadKey() { return KeyCodeFromWord(KitGetKey()); }

void WaitForEnter() {
    while (ReadKey() != kcEnter) {
    }
}

void PressEnterToContinue() {
    ConsolePuts("\n\nPress <ENTER> to continue...");
    WaitForEnter();
}

void ResetScreenState() {
    // With -1 back in place, the next HideCursor or ShowCursor reads the shape afresh.
    savedStartLine = savedEndLine = -1;
    colours = ColourScheme{};
    colourDisplay = 0;
    videoSegment = 0xB800;
    criticalErrorChoice = 0;
    editMode = 2;
    lineEditScroll = lineEditPos = 0;
    lineEditCleared = false;
}
