#include "shell/menu.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "catalogue/archive.h"
#include "catalogue/contents_view.h"
#include "catalogue/select_zip.h"
#include "platform/disk/dos_names.h"
#include "platform/term/keyboard.h"
#include "platform/term/kit.h"
#include "platform/term/platform.h"
#include "screen/colours.h"
#include "screen/keycode.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "shell/commands.h"
#include "shell/startup.h"
#include "screen/help_topics.h"

namespace {

constexpr MenuItem selectItems[] = {
    {"Select ZIP", 0, SelectZip},
    {"Exit", 0, ExitCommand},
};
constexpr MenuItem zipItems[] = {
    {"Add", 0, AddCommand},
    {"Comment", 0, CommentCommand},
};
constexpr MenuItem unzipItems[] = {
    {"Extract", 0, ExtractCommand},
    {"Delete", 0, DeleteCommand},
};
constexpr MenuItem viewItems[] = {
    {"Files", 0, ViewZipContents},
    {"ZIP Comment", 0, ZipCommentCommand},
};

// The menu whose pull-down stays on screen while its command runs.
constexpr int kStayOpenMenu = 1;

// Rebuilt on every drawing of the bar: where each title starts and each
// menu's hot letter in upper case (one per menu, then NUL).
int* titleColumns = nullptr;
char* hotLetters = nullptr;

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

// Index of the menu whose Alt key letter is `letter`, or -1.
int MenuOfLetter(int menuCount, char letter) {
    for (int i = 0; i < menuCount; ++i)
        if (hotLetters[i] == letter) return i;
    return -1;
}

bool IsMenuKey(int key) {
    for (int i = 0; menuKeyList[i] != 0; ++i)
        if (menuKeyList[i] == key) return true;
    return false;
}

// Geometry of an open pull-down: title column c, title length t, right
// column r = c + widest text + 1.
struct PullDown {
    int c, t, r;
};

PullDown Measure(const Menu& menu, int column) {
    int widest = TextLength(menu.title);
    for (int i = 0; i < menu.itemCount; ++i)
        if (TextLength(menu.items[i].text) > widest) widest = TextLength(menu.items[i].text);
    return {column, TextLength(menu.title), column + widest + 1};
}

// Opens the pull-down of `menu`: the window saves the bar cells the title
// marks change and everything the box covers.
ScreenWindow* OpenPullDown(const Menu& menu, const PullDown& at, int barRow) {
    int bottom = barRow + menu.itemCount + 2;
    ScreenWindow* window = OpenWindow(barRow, at.c - 2, bottom, at.r);
    FramedBox(barRow + 1, at.c - 2, bottom, at.r, colours.menuAttr, 1, colours.menuAttr);
    PutCharAt(barRow, at.c - 1, 0xB3);
    PutCharAt(barRow, at.c + at.t, 0xB3);
    PutCharAt(barRow + 1, at.c - 1, 0xC1);
    PutCharAt(barRow + 1, at.c + at.t, 0xC1);
    for (int i = 0; i < menu.itemCount; ++i)
        DrawItemLabel(barRow + 2 + i, at.c, menu.items[i].hotLetter, colours.hotLetterAttr,
                      menu.items[i].text);
    return window;
}

// First item whose hot letter matches `ch` (both upper-cased), or -1.
int ItemOfLetter(const Menu& menu, int ch) {
    char wanted = DosUpper(static_cast<char>(ch));
    for (int i = 0; i < menu.itemCount; ++i)
        if (DosUpper(menu.items[i].text[menu.items[i].hotLetter]) == wanted) return i;
    return -1;
}

}  // namespace

const Menu menuTable[4] = {
    {"Select", 0, 2, selectItems},
    {"Zip", 0, 2, zipItems},
    {"Unzip", 0, 2, unzipItems},
    {"View", 0, 2, viewItems},
};

const int menuKeyList[5] = {kcAltS, kcAltZ, kcAltU, kcAltV, 0};

char AltKeyLetter(int keyCode) {
    // Key codes of extended keys are 256 plus the scan code.
    return keyCode > 256 && keyCode < 512 ? LetterOfScan(keyCode - 256) : 0;
}

long CompressionPercent(uint64_t totalCompressed, uint64_t totalUncompressed) {
    if (totalUncompressed == 0) return 0;
    // The totals stay below 2^41 (500 members of under 4 GiB), so the
    // product needs at most 48 bits; in 32 bits it would wrap once the
    // compressed total passed about 43 MB.
    int64_t ratio = static_cast<int64_t>(totalCompressed) * 100 / static_cast<int64_t>(totalUncompressed);
    return static_cast<long>(100 - ratio);
}

void DrawStatusPanel() {
    long percent = CompressionPercent(archive.totalLength, archive.totalSize);
    FillRect(18, 1, 18, 80, 0xC4, colours.frameAttr);
    FillRect(19, 1, 24, 80, ' ', colours.panelAttr);
    PutText(19, 3, "ZIP IN USE");
    PutText(22, 3, "FILES               SIZE                LENGTH              COMPRESSION");
    FillRect(20, 1, 20, 80, ' ', colours.frameAttr);
    FillRect(23, 1, 23, 80, ' ', colours.frameAttr);
    PutText(20, 3, archive.zipPath);

    char number[24];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(archive.memberCount));
    PutText(23, 3, number);
    PutText(23, 23, GroupDigits(archive.totalSize));
    PutText(23, 43, GroupDigits(archive.totalLength));
    std::snprintf(number, sizeof number, "%ld", percent);
    PutText(23, 63, number);
    // The sign goes at column 65; a longer number (100, or a negative one)
    // would lose its last character under it, so the sign follows it there.
    int signCol = 63 + TextLength(number);
    PutText(23, signCol > 65 ? signCol : 65, "%");
    FillRect(24, 1, 24, 80, 0xC4, colours.frameAttr);
}

void DrawMenuBar(int menuCount, const Menu* menus, int barRow) {
    HideCursor();
    int keptRow, keptCol, startLine, endLine;
    GetCursor(keptRow, keptCol, startLine, endLine);
    FillRect(barRow, 1, barRow, 80, ' ', colours.menuAttr);

    delete[] titleColumns;
    delete[] hotLetters;
    titleColumns = new (std::nothrow) int[static_cast<size_t>(menuCount)];
    hotLetters = new (std::nothrow) char[static_cast<size_t>(menuCount) + 1];
    if (titleColumns == nullptr || hotLetters == nullptr) FatalExit("Out of memory\n");

    int column = 3;
    for (int i = 0; i < menuCount; ++i) {
        const Menu& menu = menus[i];
        titleColumns[i] = column;
        hotLetters[i] = DosUpper(menu.title[menu.hotLetter]);
        DrawItemLabel(barRow, column, menu.hotLetter, colours.hotLetterAttr, menu.title);
        column += TextLength(menu.title) + 3;
    }
    hotLetters[menuCount] = '\0';

    DrawLegend("F1 - Help");
    if (archive.zipPath[0] != '\0') DrawStatusPanel();
    SetCursor(keptRow, keptCol);
}

MenuResult RunMenuBar(int menuCount, const Menu* menus, int barRow, int firstKey) {
    DrawMenuBar(menuCount, menus, barRow);
    int current = MenuOfLetter(menuCount, AltKeyLetter(firstKey));
    if (current < 0) return kMenuNone;
    HideCursor();

    for (;;) {
        const Menu& menu = menus[current];
        PullDown at = Measure(menu, titleColumns[current]);
        ScreenWindow* pullDown = OpenPullDown(menu, at, barRow);
        int highlighted = 0;
        int chosen = -1;

        // Until the user leaves this menu sideways (chosen stays -1) or picks
        // an item.
        for (;;) {
            int row = barRow + 2 + highlighted;
            KitSetHelpCategory(kMenuTopics[static_cast<size_t>(current)]);
            ScreenWindow* highlight = OpenWindow(row, at.c - 1, row, at.r - 1);
            SetAttrRect(row, at.c - 1, row, at.r - 1, colours.selectBarAttr);

            int key = ReadKey();
            if (IsMenuKey(key)) {
                lastMenuKey = key;
                CloseWindow(highlight);
                CloseWindow(pullDown);
                return kMenuSwitched;
            }
            CloseWindow(highlight);

            if (key == kcEnter) {
                lastMenuKey = menuKeyList[current];
                const MenuItem& item = menu.items[highlighted];
                key = static_cast<unsigned char>(item.text[item.hotLetter]);
            }
            if (key == kcUp) {
                highlighted = highlighted == 0 ? menu.itemCount - 1 : highlighted - 1;
            } else if (key == kcDown) {
                highlighted = highlighted == menu.itemCount - 1 ? 0 : highlighted + 1;
            } else if (key == kcLeft || key == kcRight) {
                pullDown = CloseWindow(pullDown);
                current = (current + (key == kcLeft ? menuCount - 1 : 1)) % menuCount;
                break;
            } else if (key >= 32 && key <= 127) {
                chosen = ItemOfLetter(menu, key);
                if (chosen >= 0) break;
            }
        }
        if (chosen < 0) continue;

        if (current == kStayOpenMenu) {
            // The highlight row is the one the user was on, even when the
            // letter typed names another item.
            int row = barRow + 2 + highlighted;
            SetAttrRect(row, at.c - 1, row, at.r - 1, colours.selectBarAttr);
        } else {
            pullDown = CloseWindow(pullDown);
        }
        menu.items[chosen].command();
        pullDown = CloseWindow(pullDown);
        // The bar puts the cursor back where the command left it.
        DrawMenuBar(menuCount, menus, barRow);
        return kMenuRan;
    }
}
