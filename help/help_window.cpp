// The help window and the help file's copy in memory.
#include "help/help_window.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "help/help_text.h"
#include "platform/term/console.h"
#include "platform/disk/dos_chars.h"
#include "platform/disk/dos_file.h"
#include "platform/term/kit.h"
#include "platform/term/video.h"
#include "screen/keycode.h"
#include "screen/screen.h"
#include "screen/video.h"

namespace {

// Null means that no help file is loaded, which HelpWindow reports differently from a category
// that is not found.
std::unique_ptr<uint8_t[]> fileCopy;
size_t fileSize = 0;
// The window's printer: its cells' owners and its links.
HelpPrinter printer;

constexpr char kTitle[] = "[ Help ]";
constexpr char kPressAKey[] = "\nPress a key to continue.";
// With the window at columns 10 to 71 the mark covers columns 62 to 70, ending just inside the
// right border.
constexpr int kMarkOffset = 52;   // page-end mark: from the window's left column + 52
constexpr int kMarkLength = 9;

// The window of the kit's help definition, kept on the grid.
struct Frame {
    int top, left, bottom, right;
    uint8_t winAttr, textAttr, xrefAttr, barAttr;
    uint8_t horizontal;   // the window's own bottom border character
};

// For what this code draws itself. Attributes handed to the printer go in unmapped, since it
// applies its own `mapAttr`.
uint8_t Shown(uint8_t attr) { return kitVideo.mapMono ? KitMonoAttr(attr) : attr; }

void Bell() {
    if (consoleBell) consoleBell();
}

// Cells off the grid are dropped. The attribute is written as given, so callers map it first.
void PutCell(int row, int col, uint8_t ch, uint8_t attr) {
    if (row < 1 || row > kScreenRows || col < 1 || col > kScreenCols) return;
    size_t at = GridOffset(row, col);
    screenGrid[at] = ch;
    screenGrid[at + 1] = attr;
}

// The bottom and right edges are clamped against the top and left already corrected, so the frame
// is at least one cell in size; a bottom above the top gives a single row.
Frame DefinedFrame() {
    Frame f{};
    f.top = std::clamp(kitHelp.top, 1, kScreenRows);
    f.left = std::clamp(kitHelp.left, 1, kScreenCols);
    f.bottom = std::clamp(kitHelp.bottom, f.top, kScreenRows);
    f.right = std::clamp(kitHelp.right, f.left, kScreenCols);
    f.winAttr = kitHelp.winAttr;
    f.textAttr = kitHelp.textAttr;
    f.xrefAttr = kitHelp.xrefAttr;
    f.barAttr = kitHelp.barAttr;
    return f;
}

// Frame, interior and title in the window attribute.
void DrawFrame(Frame& f) {
    FillRect(f.top, f.left, f.bottom, f.right, ' ', Shown(f.winAttr));
    KitDrawBorder(f.top, f.left, f.bottom, f.right, kitHelp.border, Shown(f.winAttr));
    // Read back from the grid after drawing, so that DrawPageMark can fill with the border's own
    // character whatever style is set.
    f.horizontal = screenGrid[GridOffset(f.bottom, f.left + 1)];
    if (kitHelp.titleFlag != 0) {
        // The columns between the two side borders. For columns 10 to 71 that is 60, so the
        // 8-character title starts at 11 + 26 = 37. A narrower window cuts the title to what fits.
        int room = f.right - f.left - 1;
        int length = std::min(static_cast<int>(sizeof kTitle - 1), std::max(room, 0));
        int start = f.left + 1 + (room - length) / 2;
        for (int i = 0; i < length; ++i) PutCell(f.top, start + i, static_cast<uint8_t>(kTitle[i]), Shown(f.winAttr));
    }
}

// Four cases: earlier and later pages, only earlier, only later, neither.
void DrawPageMark(const Frame& f, bool earlier, bool later) {
    char mark[kMarkLength + 1];
    const char* word = earlier && later ? "PgUp/PgDn" : earlier ? "PgUp" : later ? "PgDn" : "";
    // The word is set to the right and the rest filled with border: "PgUp" gets 5 border
    // characters before it, "PgUp/PgDn" none. Writing all 9 cells also wipes a longer word left by
    // the page before.
    int border = kMarkLength - static_cast<int>(std::strlen(word));
    std::memset(mark, f.horizontal, static_cast<size_t>(border));
    std::memcpy(mark + border, word, std::strlen(word) + 1);
    for (int i = 0; i < kMarkLength; ++i) {
        int col = f.left + kMarkOffset + i;
        // Keeps the right border column, corner included, from being overwritten in a narrow
        // window.
        if (col >= f.right) break;
        PutCell(f.bottom, col, static_cast<uint8_t>(mark[i]), Shown(f.winAttr));
    }
}

// A message in the text attribute, then a key.
void ShowMessage(const Frame& f, HelpPrinter& p, const char* text, const char* detail) {
    // Clearing also drops the links, and the page mark below is written with no word because the
    // message has no other pages.
    HelpClearArea(p, f.winAttr);
    p.attr = f.textAttr;
    HelpPrintMessage(p, text);
    HelpPrintMessage(p, detail);
    HelpPrintMessage(p, kPressAKey);
    DrawPageMark(f, false, false);
    ReadKey();
}

enum ActionKind { kNone, kClose, kPreviousPage, kNextPage, kFollow };
struct Action {
    ActionKind kind;
    // An index into the printer's links for kFollow, -1 for the other kinds.
    int link;
};

// Esc, and PgUp and PgDn where the page has an earlier or a later one;
// kNone for every other key.
Action PageKey(int key, bool earlier, bool later) {
    // A page key with no page to go to gives kNone, so the callers simply wait for another key.
    if (key == kcEsc) return {kClose, -1};
    if (key == kcPgUp && earlier) return {kPreviousPage, -1};
    if (key == kcPgDn && later) return {kNextPage, -1};
    return {kNone, -1};
}

char FirstLetter(const HelpLink& link) {
    const char* s = link.name;
    while (*s == ' ') ++s;
    return DosUpper(*s);
}

// The page's shown links as a menu: the cursor keys move the bar (wrapping
// round), Enter or the first letter chooses (a letter shared by several
// links moves the bar to the next of them instead).
Action LinkMenu(const Frame& f, const HelpPrinter& p, bool earlier, bool later) {
    // Maps menu positions to link indexes. Links with no cell left are skipped, so the bar cannot
    // land on one that is out of sight: if link 1 of three has scrolled away, this holds 0 and 2.
    std::array<int, kHelpMaxLinks> shown{};
    int count = 0;
    for (int i = 0; i < p.linkCount; ++i)
        if (HelpLinkShown(p, i)) shown[static_cast<size_t>(count++)] = i;
    // With no links to choose from, only the page keys and Esc end the wait.
    if (count == 0) {
        for (;;) {
            Action a = PageKey(ReadKey(), earlier, later);
            if (a.kind != kNone) return a;
        }
    }
    for (int i = 0; i < count; ++i) HelpPaintLink(p, shown[static_cast<size_t>(i)], f.xrefAttr);
    int current = 0;
    for (;;) {
        HelpPaintLink(p, shown[static_cast<size_t>(current)], f.barAttr);
        int key = ReadKey();
        int next = current;
        if (key == kcEnter) return {kFollow, shown[static_cast<size_t>(current)]};
        Action a = PageKey(key, earlier, later);
        if (a.kind != kNone) return a;
        // Adding `count` keeps the value from going negative: from position 0 of 3, (0 + 3 - 1) %
        // 3 gives 2, the last link.
        if (key == kcLeft || key == kcUp) next = (current + count - 1) % count;
        else if (key == kcRight || key == kcDown) next = (current + 1) % count;
        else if (key == kcHome) next = 0;
        else if (key == kcEnd) next = count - 1;
        else if (key > ' ' && key < 256) {
            char letter = DosUpper(static_cast<char>(key));
            int matches = 0, first = -1;
            // Starts after the bar and comes to the bar's own link last: at position 1 of 4 the
            // order is 2, 3, 0, 1. Pressing a shared letter again therefore steps through all its
            // links.
            for (int step = 1; step <= count; ++step) {
                int i = (current + step) % count;
                if (FirstLetter(p.links[static_cast<size_t>(shown[static_cast<size_t>(i)])]) != letter) continue;
                if (first < 0) first = i;
                ++matches;
            }
            // A letter that belongs to one link follows it at once, even when the bar is already
            // there.
            if (matches == 1) return {kFollow, shown[static_cast<size_t>(first)]};
            if (matches > 1) next = first;
        }
        // The old link gets its plain link colour back before `current` moves; the top of the loop
        // then paints the bar on the new one.
        if (next != current) {
            HelpPaintLink(p, shown[static_cast<size_t>(current)], f.xrefAttr);
            current = next;
        }
    }
}

// Pages of the category whose text starts at `text`, until Esc.
void Browse(const Frame& f, HelpPrinter& p, const HelpImage& image, size_t text) {
    int page = 0;
    for (;;) {
        size_t pos = text;
        // The page is found by reading from the category's start each time, so only its number has
        // to be kept. A failed search has moved `pos`, which is why it is reset along with the
        // page.
        if (!HelpPageStart(image, text, page, pos)) {
            page = 0;
            pos = text;
        }
        bool later = HelpPrintPage(p, image, pos, f.winAttr, f.textAttr);
        bool earlier = page > 0;
        DrawPageMark(f, earlier, later);
        Action a = LinkMenu(f, p, earlier, later);
        if (a.kind == kClose) return;
        if (a.kind == kPreviousPage) --page;
        if (a.kind == kNextPage) ++page;
        // After a page key `text` is unchanged, so the loop prints another page of the same
        // category.
        if (a.kind != kFollow) continue;
        const char* name = p.links[static_cast<size_t>(a.link)].name;
        size_t found = 0;
        // Following a link replaces `text` and keeps no trail of earlier categories; Esc then
        // leaves the window from wherever the reader is.
        if (HelpFindCategory(image, 0, name, found)) {
            text = found;
        } else {
            // The name lies in the printer's link table, which ShowMessage gives up when it clears
            // the area, so the message works from its own copy.
            char copy[kHelpLineMax + 1];
            std::snprintf(copy, sizeof copy, "%s", name);
            ShowMessage(f, p, "Help category not found:  ", copy);
        }
        // Reached after a failed link too, so the present category is shown again from its first
        // page.
        page = 0;
    }
}

}  // namespace

void ResetHelpState() {
    fileCopy.reset();
    fileSize = 0;
    printer = HelpPrinter{};
}

// The old copy goes first, so a load that fails leaves no file at all and not the previous one.
bool HelpLoadFile(const char* dosPath) {
    fileCopy.reset();
    fileSize = 0;
    DosFilePtr file(DosOpen(dosPath, "rb"));
    if (!file) return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    long length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    size_t wanted = std::min(static_cast<size_t>(length), kHelpMaxBytes);
    // An empty file still gets a buffer, so its image is non-null with size 0 and the window
    // reports a missing category, not a missing file.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[wanted > 0 ? wanted : 1]);
    if (!copy) return false;
    // The size is what was really read, so after a short read the unfilled end of the buffer is
    // not part of the image.
    fileSize = std::fread(copy.get(), 1, wanted, file.get());
    fileCopy = std::move(copy);
    return true;
}

// A view that owns nothing: it is valid until the next HelpLoadFile or ResetHelpState.
HelpImage HelpFileImage() { return HelpImage{fileCopy.get(), fileSize}; }

void HelpInstall() {
    // The result is not looked at. The routine is installed either way, and a missing file is
    // reported when help is opened.
    HelpLoadFile(kitHelp.file);
    kitHelpRoutine = HelpWindow;
}

void HelpWindow(int category) {
    int cursorRow, cursorCol, startLine, endLine;
    // Taken before HideCursor, so that the position and shape put back at the end are the
    // caller's.
    BiosGetCursor(cursorRow, cursorCol, startLine, endLine);
    Frame f = DefinedFrame();
    std::array<uint8_t, kScreenBytes> saved;
    // Must come before DrawFrame, which overwrites these cells.
    SaveRect(f.top, f.left, f.bottom, f.right, saved.data());
    HideCursor();
    DrawFrame(f);
    HelpPrinter& p = printer;
    // Border styles 0 to 4 take one cell on each side; with any other value the text fills the
    // whole rectangle. A bordered window of rows 6 to 21 and columns 10 to 71 leaves 14 rows by 60
    // columns.
    int inset = kitHelp.border >= 0 && kitHelp.border <= 4 ? 1 : 0;
    HelpPrinterStart(p, f.top + inset, f.left + inset, f.bottom - inset, f.right - inset, f.textAttr);
    // The printer outlives the call, so the mapping is chosen afresh each time and follows the
    // current video setting.
    p.mapAttr = kitVideo.mapMono ? KitMonoAttr : nullptr;
    p.bell = Bell;

    HelpImage image = HelpFileImage();
    size_t text = 0;
    char detail[96];
    // Category 0 is dealt with before the file is looked at, so its message appears whether or not
    // a file is loaded.
    if (category == 0) {
        ShowMessage(f, p, "No help category defined.", "");
    } else if (image.data == nullptr) {
        ShowMessage(f, p, "Help file not found:  ", kitHelp.file);
    } else if (!HelpFindCategory(image, category, nullptr, text)) {
        std::snprintf(detail, sizeof detail, "%d", category);
        ShowMessage(f, p, "Help category not found:  ", detail);
    } else {
        Browse(f, p, image, text);
    }

    // All four branches above come back here, so the screen and cursor are restored after a
    // message as well as after browsing.
    RestoreRect(f.top, f.left, f.bottom, f.right, saved.data());
    BiosSetCursorPos(cursorRow, cursorCol);
    BiosSetCursorShape(startLine, endLine);
}
