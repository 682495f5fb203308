// The menu bar on row 1, its pull-down menus and the archive status panel on
// rows 18 to 24.
#pragma once

#include <cstdint>

// One pull-down item: its text, the index of its hot letter in the text, and
// the command routine that runs when the item is chosen.
struct MenuItem {
    const char* text;
    int hotLetter;          // index of the hot letter in text
    void (*command)();
};

// One menu of the bar: title, hot-letter index in the title (the letter
// names the menu's Alt key), and its items.
struct Menu {
    const char* title;
    int hotLetter;
    int itemCount;
    const MenuItem* items;
};

// The program's four menus in bar order (Select, Zip, Unzip, View) and their
// Alt keys in the same order, ended by 0.
extern const Menu menuTable[4];
extern const int menuKeyList[5];

// The item label drawing, DrawItemLabel, is in screen/screen.h.

// The letter of an Alt-letter KeyCode (Alt-Q 272 .. Alt-M 306), upper case;
// 0 for every other KeyCode.
char AltKeyLetter(int keyCode);

// Runs the menu bar: draws it (DrawMenuBar), opens the menu whose Alt key is
// `firstKey`, and lets the user move about the menus until a command has run
// or an Alt key of menuKeyList was pressed (which becomes lastMenuKey, so the
// next call opens that menu). Enter sets lastMenuKey to the open menu's Alt
// key; a typed hot letter does not. The pull-down of the second menu stays on
// screen while its command runs; every other menu closes first. After a
// command the bar is drawn again. Leaves no ScreenWindow open and the cursor
// hidden at the position it had before the bar was drawn.
enum MenuResult : int {
    kMenuNone = 0,       // `firstKey` names no menu: only the bar was drawn
    kMenuRan = 1,        // a command ran
    kMenuSwitched = 2,   // an Alt key switched menus
};
MenuResult RunMenuBar(int menuCount, const Menu* menus, int barRow, int firstKey);

// Draws the bar on `barRow` in menuAttr with the titles from column 3 (hot
// letters in hotLetterAttr), "F1 - Help" centred on row 25 and, while a ZIP is
// in use, the status panel. Rebuilds the kept title columns and hot letters;
// "Out of memory\n" and exit code 1 when their storage cannot be had. Hides
// the cursor and puts it back where it was.
void DrawMenuBar(int menuCount, const Menu* menus, int barRow);

// Draws the status panel of the ZIP in use on rows 18 to 24: path, member
// count, total uncompressed and compressed sizes, compression percentage.
void DrawStatusPanel();

// Compression percentage of the status panel: 0 for a zero uncompressed
// total, else 100 - compressed * 100 / uncompressed with truncating division,
// exact for any totals (negative when the compressed total is the larger).
long CompressionPercent(uint64_t totalCompressed, uint64_t totalUncompressed);
