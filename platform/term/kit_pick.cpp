// The text-window kit's pick list, window title and borders. The pick list
// opens its own window over the grid, saves the cells under it and puts them
// back on every way out.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/term/keyboard.h"
#include "platform/term/kit.h"
#include "platform/term/video.h"

namespace {

// Border characters in code page 437, per kit border type 0-4.
struct BorderChars {
    // The entries of kBorders fill these members by position, so their order must match the order
    // in that table.
    uint8_t topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight;
};
constexpr BorderChars kBorders[] = {
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},  // 0 single line
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},  // 1 double line
    {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD},  // 2 double sides, single top and bottom
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE},  // 3 single sides, double top and bottom
    {0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB},  // 4 half blocks
};
// One past the last index of kBorders, so the range test in KitDrawBorder also covers it.
constexpr int kNoBorder = 5;

// The kit window open now: the one KitWindowTitle writes on.
struct OpenKitWindow {
    bool open = false;
    int top = 0, left = 0, bottom = 0, right = 0;
    int border = 0;
};
// KitPickList replaces this while its list is open and puts the former value back, so a list
// opened from within another gives the title line back to the outer one.
OpenKitWindow current;

// Rows and columns count from 1. A cell off the grid is dropped, so callers may draw a window that
// reaches past the screen.
void PutCell(int row, int col, uint8_t ch, uint8_t attr) {
    if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
    size_t at = GridOffset(row, col);
    screenGrid[at] = ch;
    screenGrid[at + 1] = attr;
}

// Saved cells of a rectangle, clipped to the screen.
struct SavedCells {
    int top, left, bottom, right;
    std::vector<uint8_t> cells;
};

// Cells are stored row by row, character before attribute; Restore relies on this order and on the
// clipped corners kept with them.
SavedCells Save(int top, int left, int bottom, int right) {
    SavedCells saved{std::max(top, 1), std::max(left, 1), std::min(bottom, kScreenRows),
                     std::min(right, kScreenCols), {}};
    for (int row = saved.top; row <= saved.bottom; ++row)
        for (int col = saved.left; col <= saved.right; ++col) {
            size_t at = GridOffset(row, col);
            saved.cells.push_back(screenGrid[at]);
            saved.cells.push_back(screenGrid[at + 1]);
        }
    return saved;
}

void Restore(const SavedCells& saved) {
    size_t i = 0;
    for (int row = saved.top; row <= saved.bottom; ++row)
        for (int col = saved.left; col <= saved.right; ++col) {
            size_t at = GridOffset(row, col);
            screenGrid[at] = saved.cells[i++];
            screenGrid[at + 1] = saved.cells[i++];
        }
}

// The pick list's layout and position while it runs.
struct PickState {
    const char* const* texts;
    int count;
    int longest;
    int innerTop, innerLeft, innerWidth, innerHeight;
    int columns;
    int cellWidth;        // the bar's width: the longest text and a space each side
    int leftover;
    int rows;             // rows of texts in all
    int topRow = 0;       // first row of texts shown
    int currentIndex = 0;
    uint8_t winAttr, barAttr;
};

// Spreads the leftover cells over the gaps before, between and after the columns. With an inner
// width of 40 and a longest text of 10 there are 3 columns of 12 and 4 cells left over, so the
// columns start 1, 14 and 27 cells in.
int ColumnStart(const PickState& s, int column) {
    return s.innerLeft + (column + 1) * s.leftover / (s.columns + 1) + column * s.cellWidth;
}

// Texts run across the columns first, then down. Every cell of the bar's width is written, so a
// short text is padded and the bar shows at full width.
void DrawText(const PickState& s, int index) {
    int row = index / s.columns - s.topRow;
    if (row < 0 || row >= s.innerHeight) return;
    int col = ColumnStart(s, index % s.columns);
    uint8_t attr = index == s.currentIndex ? s.barAttr : s.winAttr;
    // In a window too narrow for any padding the text starts at the bar's first cell; otherwise
    // one space comes before it.
    int textStart = s.cellWidth > s.longest ? 1 : 0;
    const char* text = s.texts[index];
    int length = static_cast<int>(std::strlen(text));
    for (int i = 0; i < s.cellWidth; ++i) {
        int at = i - textStart;
        uint8_t ch = at >= 0 && at < length ? static_cast<uint8_t>(text[at]) : ' ';
        PutCell(s.innerTop + row, col + i, ch, attr);
    }
}

void DrawAll(const PickState& s) {
    // Blanking first clears the gaps between columns and the rows a short last page leaves empty.
    for (int row = 0; row < s.innerHeight; ++row)
        for (int col = 0; col < s.innerWidth; ++col) PutCell(s.innerTop + row, s.innerLeft + col, ' ', s.winAttr);
    int first = s.topRow * s.columns;
    int last = std::min(s.count, first + s.columns * s.innerHeight);
    for (int i = first; i < last; ++i) DrawText(s, i);
}

// Moves the bar to `index`, scrolling so that its row is shown.
void MoveTo(PickState& s, int index) {
    // An empty list would give std::clamp an upper bound of -1, below its lower bound, which it
    // does not allow.
    if (s.count == 0) return;
    index = std::clamp(index, 0, s.count - 1);
    int row = index / s.columns;
    int oldTop = s.topRow;
    // Scrolls no further than needed: with 5 rows shown from row 0, a move to row 7 makes row 3
    // the top one.
    if (row < s.topRow) s.topRow = row;
    if (row >= s.topRow + s.innerHeight) s.topRow = row - s.innerHeight + 1;
    int old = s.currentIndex;
    s.currentIndex = index;
    if (s.topRow != oldTop) {
        DrawAll(s);
    } else {
        // The current index has already changed, so the old text is drawn in the window's colours
        // and loses the bar.
        DrawText(s, old);
        DrawText(s, index);
    }
}

// Scrolls by a window's height and moves the bar as many rows, so it keeps its height in the
// window unless an end of the list is reached. With 30 texts in 3 columns and 5 rows shown, page
// down from text 4 gives top row 5 and text 19; the next one stops at text 29.
void MoveByPage(PickState& s, int pages) {
    int maxTop = std::max(0, s.rows - s.innerHeight);
    int oldTop = s.topRow;
    s.topRow = std::clamp(s.topRow + pages * s.innerHeight, 0, maxTop);
    int target = s.currentIndex + pages * s.columns * s.innerHeight;
    // MoveTo compares only with the top row it finds on entry, so a scroll made here must be drawn
    // here.
    if (s.topRow != oldTop) DrawAll(s);
    MoveTo(s, target);
}

// The search begins after the current text and wraps round to it last, so repeating a letter steps
// through its matches. An empty list never enters the loop, which keeps the remainder from
// dividing by zero.
void JumpToLetter(PickState& s, char ch) {
    for (int step = 1; step <= s.count; ++step) {
        int i = (s.currentIndex + step) % s.count;
        if (DosUpper(s.texts[i][0]) == DosUpper(ch)) {
            MoveTo(s, i);
            return;
        }
    }
}

}  // namespace

// Reduces a colour attribute to normal, bright or reverse, keeping blink: 0x1F becomes 0x0F and
// 0x30 becomes 0x70. Mapping a result again leaves it unchanged.
uint8_t KitMonoAttr(uint8_t attr) {
    uint8_t blink = attr & 0x80;
    switch ((attr >> 4) & 0x07) {
        case 2: case 3: case 6: case 7:   // green, cyan, brown, light grey
            return static_cast<uint8_t>(0x70 | blink);
        default:
            // Dark grey is intensity over black: shown as plain light grey.
            if ((attr & 0x0F) == 0x08) return static_cast<uint8_t>(0x07 | blink);
            return static_cast<uint8_t>(0x07 | (attr & 0x08) | blink);
    }
}

// The attribute is used as given; KitPickList maps it for a monochrome screen beforehand.
void KitDrawBorder(int top, int left, int bottom, int right, int border, uint8_t attr) {
    if (border < 0 || border >= kNoBorder) return;
    const BorderChars& b = kBorders[border];
    PutCell(top, left, b.topLeft, attr);
    PutCell(top, right, b.topRight, attr);
    PutCell(bottom, left, b.bottomLeft, attr);
    PutCell(bottom, right, b.bottomRight, attr);
    for (int col = left + 1; col < right; ++col) {
        PutCell(top, col, b.top, attr);
        PutCell(bottom, col, b.bottom, attr);
    }
    for (int row = top + 1; row < bottom; ++row) {
        PutCell(row, left, b.left, attr);
        PutCell(row, right, b.right, attr);
    }
}

void KitWindowTitle(const char* title, int placement, uint8_t attr) {
    if (!current.open || current.border == kNoBorder || title == nullptr) return;
    if (kitVideo.mapMono) attr = KitMonoAttr(attr);
    // The title stays between the corners. With left 10 and right 31 there is room for 20
    // characters, so a title of 7 starts at column 11, at 17 when centred, or at 24 when set
    // right.
    int room = current.right - current.left - 1;
    int length = std::min(static_cast<int>(std::strlen(title)), std::max(room, 0));
    int start = current.left + 1;
    if (placement == 2) start += (room - length) / 2;
    else if (placement == 1) start += room - length;
    for (int i = 0; i < length; ++i) PutCell(current.top, start + i, static_cast<uint8_t>(title[i]), attr);
}

// Returns the index of the chosen text, or -1 with pickError telling a window that does not fit
// from Esc. The texts end at a null pointer or an empty string.
int KitPickList(int top, int left, int bottom, int right, int border, uint8_t borderAttr,
                uint8_t winAttr, uint8_t barAttr, const char* const* texts, int first,
                void (*openRoutine)()) {
    int frame = border == kNoBorder ? 0 : 1;
    PickState s{};
    s.texts = texts;
    while (texts[s.count] != nullptr && texts[s.count][0] != '\0') ++s.count;
    for (int i = 0; i < s.count; ++i) s.longest = std::max(s.longest, static_cast<int>(std::strlen(texts[i])));
    // Fits the window to the longest text, a space each side and the frame: left 10 and a text of
    // 8 with a border give right 21.
    if (right == -1) right = std::min(left + s.longest + 2 + 2 * frame - 1, kScreenCols);
    s.innerTop = top + frame;
    s.innerLeft = left + frame;
    s.innerWidth = right - left + 1 - 2 * frame;
    s.innerHeight = bottom - top + 1 - 2 * frame;
    // Tested before anything is drawn, so this way out has no cells to put back.
    if (s.longest > s.innerWidth || s.innerWidth < 1 || s.innerHeight < 1) {
        pickError = kPickTooWide;
        return -1;
    }
    s.columns = std::max(1, (s.innerWidth - 2) / (s.longest + 2));
    s.cellWidth = std::min(s.longest + 2, s.innerWidth);
    s.leftover = std::max(0, s.innerWidth - s.columns * s.cellWidth);
    // Rounds up, so a partly filled last row counts: 10 texts in 3 columns take 4 rows.
    s.rows = (s.count + s.columns - 1) / s.columns;
    if (kitVideo.mapMono) {
        borderAttr = KitMonoAttr(borderAttr);
        winAttr = KitMonoAttr(winAttr);
        barAttr = KitMonoAttr(barAttr);
    }
    s.winAttr = winAttr;
    s.barAttr = barAttr;

    OpenKitWindow outer = current;
    // Must come before the border is drawn, or the window itself would be saved.
    SavedCells saved = Save(top, left, bottom, right);
    current = OpenKitWindow{true, top, left, bottom, right, border};
    KitDrawBorder(top, left, bottom, right, border, borderAttr);
    for (int row = s.innerTop; row < s.innerTop + s.innerHeight; ++row)
        for (int col = s.innerLeft; col < s.innerLeft + s.innerWidth; ++col) PutCell(row, col, ' ', winAttr);
    // Runs with the window current and its border drawn, so a title written here stays; anything
    // drawn inside the border is covered by DrawAll.
    if (openRoutine != nullptr) openRoutine();
    s.currentIndex = s.count == 0 ? 0 : std::clamp(first, 0, s.count - 1);
    // A first text below the first page is shown on the bottom row.
    s.topRow = std::max(0, s.currentIndex / s.columns - s.innerHeight + 1);
    DrawAll(s);

    int result = -1;
    for (;;) {
        uint16_t word = KitGetKey();
        int ch = word & 0xFF;
        int scan = word >> 8;
        if (ch == 13) {
            // Enter has nothing to choose in an empty list, so only Esc closes it.
            if (s.count == 0) continue;
            result = s.currentIndex;
            pickError = kPickOk;
            break;
        }
        if (ch == 27) {
            pickError = kPickEsc;
            break;
        }
        if (ch != 0) {
            JumpToLetter(s, static_cast<char>(ch));
            continue;
        }
        if (s.count == 0) continue;
        // Left and right run on across rows and stop at the ends of the list. Down into a short
        // last row lands on the last text if none lies below.
        if (scan == (kKeyLeft >> 8)) MoveTo(s, s.currentIndex - 1);
        else if (scan == (kKeyRight >> 8)) MoveTo(s, s.currentIndex + 1);
        else if (scan == (kKeyUp >> 8) && s.currentIndex >= s.columns) MoveTo(s, s.currentIndex - s.columns);
        else if (scan == (kKeyDown >> 8) && s.currentIndex / s.columns < s.rows - 1)
            MoveTo(s, s.currentIndex + s.columns);
        else if (scan == (kKeyHome >> 8)) MoveTo(s, 0);
        else if (scan == (kKeyEnd >> 8)) MoveTo(s, s.count - 1);
        else if (scan == (kKeyPgUp >> 8)) MoveByPage(s, -1);
        else if (scan == (kKeyPgDn >> 8)) MoveByPage(s, 1);
    }
    Restore(saved);
    current = outer;
    return result;
}
