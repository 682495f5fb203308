// The help window's text path over the grid.
#include "help/help_text.h"

#include <algorithm>

#include "platform/disk/dos_chars.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCaret = '^';

// The printer's own `attr` stays unmapped and the mapping is applied only as a cell is written, so
// the display commands calculate on the plain attribute.
uint8_t Shown(const HelpPrinter& p, uint8_t attr) { return p.mapAttr ? p.mapAttr(attr) : attr; }

// Rows are packed `cols` apart, not a screen width apart, so the owner table holds good only for
// the area size it was filled with.
size_t OwnerAt(const HelpPrinter& p, int row, int col) { return static_cast<size_t>(row * p.cols + col); }

// Cell (row, col) of the area, 0-based.
void PutCell(HelpPrinter& p, int row, int col, uint8_t ch, uint8_t owner) {
    size_t at = GridOffset(p.top + row, p.left + col);
    screenGrid[at] = ch;
    screenGrid[at + 1] = Shown(p, p.attr);
    p.owner[OwnerAt(p, row, col)] = owner;
}

// Columns run from `fromCol` up to but not including `toCol`. Zeroing the owner takes the cell
// away from its link, so a later HelpPaintLink leaves it alone.
void ClearCells(HelpPrinter& p, int row, int fromCol, int toCol, uint8_t attr) {
    for (int col = fromCol; col < toCol; ++col) {
        size_t at = GridOffset(p.top + row, p.left + col);
        screenGrid[at] = ' ';
        screenGrid[at + 1] = Shown(p, attr);
        p.owner[OwnerAt(p, row, col)] = 0;
    }
}

// Owners move together with the characters, so a link is still painted where its text now stands.
// Going from the top down reads each row before it is overwritten. With a single row nothing is
// copied and the row is just cleared.
void ScrollUp(HelpPrinter& p) {
    for (int row = 0; row + 1 < p.rows; ++row) {
        for (int col = 0; col < p.cols; ++col) {
            size_t to = GridOffset(p.top + row, p.left + col), from = GridOffset(p.top + row + 1, p.left + col);
            screenGrid[to] = screenGrid[from];
            screenGrid[to + 1] = screenGrid[from + 1];
            p.owner[OwnerAt(p, row, col)] = p.owner[OwnerAt(p, row + 1, col)];
        }
    }
    ClearCells(p, p.rows - 1, 0, p.cols, p.attr);
}

// The column is kept; callers wanting the start of the next line send a CR first.
void LineFeed(HelpPrinter& p) {
    if (p.row + 1 < p.rows)
        ++p.row;
    else
        ScrollUp(p);
}

// Link indexes 0 to 127 become 1 to 128, which fits the byte and leaves 0 for cells outside any
// link.
uint8_t Owner(const HelpPrinter& p) { return static_cast<uint8_t>(p.openLink >= 0 ? p.openLink + 1 : 0); }

void PutVisible(HelpPrinter& p, uint8_t ch) {
    // The wrap waits for the next visible character. A line exactly as wide as the area therefore
    // leaves no blank row when CR and LF follow it.
    if (p.col >= p.cols) {
        p.col = 0;
        LineFeed(p);
    }
    PutCell(p, p.row, p.col, ch, Owner(p));
    ++p.col;
}

// Turns an operand counted from 1 into a 0-based position: in 60 columns, 0 and 1 both give 0, and
// 200 gives 59.
int Clamp(int value, int count) { return std::clamp(value, 1, count) - 1; }

void Clear(HelpPrinter& p, uint8_t what) {
    switch (DosUpper(what)) {
    case 'L':
        ClearCells(p, p.row, std::min(p.col, p.cols), p.cols, p.attr);
        break;
    case 'S':
        ClearCells(p, p.row, std::min(p.col, p.cols), p.cols, p.attr);
        for (int row = p.row + 1; row < p.rows; ++row) ClearCells(p, row, 0, p.cols, p.attr);
        break;
    case 'W':
        for (int row = 0; row < p.rows; ++row) ClearCells(p, row, 0, p.cols, p.attr);
        p.row = p.col = 0;
        break;
    default:
        break;
    }
}

// The display command whose letter is at text[i]; returns the index after
// it and its operands.
int Command(HelpPrinter& p, const uint8_t* text, int length, int i) {
    // `i` is the index of the command letter, so in a line of length 5 a letter at index 3 has
    // room for one operand but not for two.
    auto operands = [&](int count) { return i + count < length; };
    uint8_t a = p.attr;
    switch (DosUpper(text[i])) {
    case '+':
        if (a < 0xFF) p.attr = static_cast<uint8_t>(a + 1);
        return i + 1;
    case '-':
        if (a > 0x00) p.attr = static_cast<uint8_t>(a - 1);
        return i + 1;
    case 'I':
        // Flips a single bit, as 'L' does below, so giving the command twice restores the
        // attribute.
        p.attr = a ^ 0x08;
        return i + 1;
    case 'L':
        p.attr = a ^ 0x80;
        return i + 1;
    case 'X':
        // Swaps the two three-bit colours and leaves bits 0x80 and 0x08 where they are: 0x1E
        // becomes 0x69, and a second 'X' brings 0x1E back.
        p.attr = static_cast<uint8_t>((a & 0x88) | (a & 0x07) << 4 | (a >> 4 & 0x07));
        return i + 1;
    case 'A':
    case 'B':
    case 'F':
    case 'C':
    case 'R':
    case 'E': {
        // Returning `length` ends the loop in HelpPrintLine, so nothing more of this line is
        // printed.
        if (!operands(1)) return length;
        uint8_t x = text[i + 1];
        switch (DosUpper(text[i])) {
        case 'A': p.attr = x; break;
        case 'B': p.attr = static_cast<uint8_t>((a & 0x8F) | (x & 0x70)); break;
        case 'F': p.attr = static_cast<uint8_t>((a & 0xF8) | (x & 0x07)); break;
        case 'C': p.col = Clamp(x, p.cols); break;
        case 'R': p.row = Clamp(x, p.rows); break;
        default: Clear(p, x); break;
        }
        return i + 2;
    }
    case 'D':
        if (!operands(2)) return length;
        // The count is a raw byte, so 0 draws nothing and 255 is the most. Inside an open link the
        // repeated cells belong to the link, but the characters are not added to its name.
        for (int n = 0; n < text[i + 2]; ++n) HelpPutChar(p, text[i + 1]);
        return i + 3;
    default:
        return i + 1;
    }
}

void ToggleLink(HelpPrinter& p) {
    if (p.openLink >= 0) {
        p.openLink = -1;
    } else if (p.linkCount < kHelpMaxLinks) {
        // The slot is emptied because HelpClearArea resets only the count and leaves old names in
        // the table. Once all 128 slots are used, carets open nothing and the text prints as
        // ordinary text.
        p.openLink = p.linkCount++;
        p.links[static_cast<size_t>(p.openLink)] = HelpLink{};
    }
}

void AddToName(HelpPrinter& p, uint8_t ch) {
    // Control bytes still act on the screen but stay out of the name, which Browse later compares
    // with the index records.
    if (p.openLink < 0 || ch < 0x20) return;
    HelpLink& link = p.links[static_cast<size_t>(p.openLink)];
    if (link.length < kHelpLineMax) link.name[link.length++] = static_cast<char>(ch);
    link.name[link.length] = '\0';
}

}  // namespace

void HelpPrinterStart(HelpPrinter& p, int top, int left, int bottom, int right, uint8_t attr) {
    // Kept on the grid whatever the window definition says.
    p.top = std::clamp(top, 1, kScreenRows);
    p.left = std::clamp(left, 1, kScreenCols);
    // Both ends are inclusive: top 7 and bottom 20 give 14 rows. A bottom above the top gives 0,
    // and HelpPutChar then draws nothing. `mapAttr` and `bell` are not set here, so the caller
    // must do that.
    p.rows = std::clamp(std::min(bottom, kScreenRows) - p.top + 1, 0, kScreenRows);
    p.cols = std::clamp(std::min(right, kScreenCols) - p.left + 1, 0, kScreenCols);
    p.row = p.col = 0;
    p.attr = attr;
    p.owner.fill(0);
    p.linkCount = 0;
    p.openLink = -1;
}

// `attr` colours the cells only; the printer's own attribute is unchanged, so callers set it
// afterwards for the text to come.
void HelpClearArea(HelpPrinter& p, uint8_t attr) {
    for (int row = 0; row < p.rows; ++row) ClearCells(p, row, 0, p.cols, attr);
    p.row = p.col = 0;
    p.linkCount = 0;
    p.openLink = -1;
}

void HelpPutChar(HelpPrinter& p, uint8_t ch) {
    if (p.rows == 0 || p.cols == 0) return;
    switch (ch) {
    case 0x07:
        if (p.bell) p.bell();
        break;
    case 0x08:
        // Moves without erasing. When a wrap is due, `col` equals `cols` and this steps back onto
        // the last column.
        if (p.col > 0) p.col = std::min(p.col, p.cols) - 1;
        break;
    case 0x09:
        // Moves without writing: column 3 goes to 8 and column 8 to 16. A stop past the right edge
        // becomes `cols`, so the next visible character wraps.
        p.col = std::min((p.col / kHelpTabWidth + 1) * kHelpTabWidth, p.cols);
        break;
    case 0x0D:
        p.col = 0;
        break;
    case 0x0A:
        LineFeed(p);
        break;
    default:
        PutVisible(p, ch);
        break;
    }
}

void HelpPrintMessage(HelpPrinter& p, const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '\n') {
            HelpPutChar(p, 0x0D);
            HelpPutChar(p, 0x0A);
        } else {
            HelpPutChar(p, static_cast<uint8_t>(*text));
        }
    }
}

void HelpPrintLine(HelpPrinter& p, const char* text, int length) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    for (int i = 0; i < length;) {
        uint8_t ch = bytes[i];
        // The pair must be tested before the single caret, or "^^" would open and close an empty
        // link instead of printing one caret.
        if (ch == kCaret && i + 1 < length && bytes[i + 1] == kCaret) {
            AddToName(p, kCaret);
            HelpPutChar(p, kCaret);
            i += 2;
        } else if (ch == kCaret) {
            ToggleLink(p);
            ++i;
        } else if (ch == kEsc) {
            i = i + 1 < length ? Command(p, bytes, length, i + 1) : length;
        } else {
            AddToName(p, ch);
            HelpPutChar(p, ch);
            ++i;
        }
    }
    p.openLink = -1;
}

bool HelpPrintPage(HelpPrinter& p, const HelpImage& image, size_t pos, uint8_t clearAttr, uint8_t attr) {
    HelpClearArea(p, clearAttr);
    // Set once for the page, not for each line, so an attribute changed by a display command
    // carries on into the following lines.
    p.attr = attr;
    HelpLine line;
    bool first = true;
    while (HelpReadLine(image, pos, line)) {
        HelpLineKind kind = HelpKindOf(line);
        if (kind == kHelpPageEnd) return true;
        if (kind == kHelpCategoryEnd) return false;
        // The new line comes before each later line, not after each one, so a page that exactly
        // fills the area does not scroll its top row away.
        if (!first) {
            HelpPutChar(p, 0x0D);
            HelpPutChar(p, 0x0A);
        }
        first = false;
        HelpPrintLine(p, line.text, line.length);
    }
    return false;
}

// Searches the cells, because the link table still lists links whose text has been scrolled off or
// written over.
bool HelpLinkShown(const HelpPrinter& p, int index) {
    uint8_t mark = static_cast<uint8_t>(index + 1);
    for (int i = 0; i < p.rows * p.cols; ++i)
        if (p.owner[static_cast<size_t>(i)] == mark) return true;
    return false;
}

// Only the attribute byte changes. It replaces any colours that display commands gave the link's
// text.
void HelpPaintLink(const HelpPrinter& p, int index, uint8_t attr) {
    uint8_t mark = static_cast<uint8_t>(index + 1);
    for (int row = 0; row < p.rows; ++row)
        for (int col = 0; col < p.cols; ++col)
            if (p.owner[OwnerAt(p, row, col)] == mark) screenGrid[GridOffset(p.top + row, p.left + col) + 1] = Shown(p, attr);
}
