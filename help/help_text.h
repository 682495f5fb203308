// The help window's text path: prints help lines into the window's inner
// area of the grid, interpreting cross-references (carets), display
// commands (ESC and a letter), BEL, backspace, TAB, CR and LF, wrapping at
// the right edge and scrolling at the bottom. Every cell a cross-reference
// is drawn on is recorded as that link's, after wrapping, moves and
// scrolling, so the menu over the links paints exactly the cells they show
// on; a link scrolled or written over entirely is gone.
//
// Choices the display commands leave open: TAB stops every 8 columns from the inner left
// edge; "C" and "R" count from 1 inside the window and are clamped to it;
// "+" and "-" stop at 0xFF and 0x00; "D" writes through the ordinary path
// (wrapping and scrolling); an unknown letter after ESC is skipped, as is a
// command whose operands the line does not hold; "E W" also homes the
// cursor; a link still open at the end of a line ends there.
#pragma once

#include <array>
#include <cstdint>

#include "help/help_file.h"
#include "platform/term/video.h"

constexpr int kHelpMaxLinks = 128;

struct HelpLink {
    char name[kHelpLineMax + 1];   // the link's shown characters
    int length;
};

struct HelpPrinter {
    // Inner area: screen row and column of its top-left cell, its size.
    int top = 0, left = 0, rows = 0, cols = 0;
    // Position inside the area, 0-based; col == cols means a wrap is due
    // before the next character.
    int row = 0, col = 0;
    uint8_t attr = 0;
    // Maps an attribute before it is written (the kit's monochrome rule),
    // or none. Sounds a BEL, or none.
    uint8_t (*mapAttr)(uint8_t) = nullptr;
    void (*bell)() = nullptr;
    // Link of each cell of the area: 0 none, else link index + 1.
    std::array<uint8_t, kScreenRows * kScreenCols> owner{};
    std::array<HelpLink, kHelpMaxLinks> links{};
    int linkCount = 0;
    int openLink = -1;     // link being printed, or -1
};

// Sets the printer over the inner area (top, left)-(bottom, right) in
// screen coordinates, at its home position, with attribute `attr` and no
// links. Draws nothing.
void HelpPrinterStart(HelpPrinter& p, int top, int left, int bottom, int right, uint8_t attr);
// Fills the whole area with spaces in `attr`, homes the position and drops
// every link.
void HelpClearArea(HelpPrinter& p, uint8_t attr);
// One character through the text path: BEL, backspace, TAB, CR and LF act;
// any other byte is written at the position (wrapping first when due).
void HelpPutChar(HelpPrinter& p, uint8_t ch);
// A plain text (no carets, no commands), '\n' going to the next line start.
void HelpPrintMessage(HelpPrinter& p, const char* text);
// One help line: carets and display commands interpreted.
void HelpPrintLine(HelpPrinter& p, const char* text, int length);

// Clears the area and prints the page starting at `pos` in `attr`: each
// line up to a "*P" line, an "*E" line or the end of the image, each after
// the first on a new line. Returns true when the page ended at a "*P" line,
// so that a later page exists.
bool HelpPrintPage(HelpPrinter& p, const HelpImage& image, size_t pos, uint8_t clearAttr, uint8_t attr);

// True when link `index` still shows on at least one cell.
bool HelpLinkShown(const HelpPrinter& p, int index);
// Sets the attribute (mapped) of every cell link `index` shows on.
void HelpPaintLink(const HelpPrinter& p, int index, uint8_t attr);
