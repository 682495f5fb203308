// The menu bar, its pull-down menus and the archive status panel.
#pragma once

#include <cstdint>

struct MenuItem {
    const char* text;
    int hotLetter;          // index of the hot letter in text
    void (*command)();
};

struct Menu {
    const char* title;
    int hotLetter;
    int itemCount;
    const MenuItem* items;
};

// The program's four menus and their Alt keys, ended by 0.
extern const Menu menuTable[4];
extern const int menuKeyList[5];

// Runs the menu bar: draws it, opens the menu of `firstKey`, lets the user
// choose, runs the command. Returns after a command or a menu switch.
int RunMenuBar(int menuCount, const Menu* menus, int barRow, int firstKey);

// Draws the bar (and the status panel while a ZIP is in use).
void DrawMenuBar(int menuCount, const Menu* menus, int barRow);
void DrawStatusPanel();

// Compression percentage of the status panel: 0 for a zero total, else
// 100 - compressed * 100 / uncompressed with truncating division, exact for
// any totals.
long CompressionPercent(uint32_t totalCompressed, uint32_t totalUncompressed);
