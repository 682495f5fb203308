// The text-window kit: video state, help definition and category, the key
// read with its hot-key list, the pick list and the window title. It draws
// into the same grid as the screen layer, so saved rectangles restore it.
#pragma once

#include <cstdint>

#include "platform/disk/dos_names.h"

// Video state read from the display at initialisation.
struct KitVideo {
    int mode;           // BIOS display mode
    int rows;           // 25, 43, 50 or 60 (else 25)
    int cols;           // 80
    uint16_t segment;   // 0xB000 in mode 7, else 0xB800
    bool mapMono;       // windows map attributes for a monochrome display
};
extern KitVideo kitVideo;
void KitInitVideo();

// Help definition (the shell's start-up) and the help category in force.
struct KitHelpDef {
    char file[kDosMaxPath + 1];   // the help file's DOS path
    uint16_t key;           // hot key word, 0x3B00 (F1)
    uint8_t winAttr, textAttr, xrefAttr, barAttr;
    void (*openRoutine)();
    int top, left, bottom, right;   // help window, screen coordinates
    int border;                     // kit border type
    int titleFlag;
};
extern KitHelpDef kitHelp;
void KitDefineHelp(const char* file, uint16_t key, uint8_t winAttr, uint8_t textAttr,
                   uint8_t xrefAttr, uint8_t barAttr, void (*openRoutine)());
void KitHelpWindow(int top, int left, int bottom, int right, int border, int titleFlag);
void KitSetHelpCategory(int category);
int KitHelpCategory();

// The help window routine run for the hot key. The help subsystem installs
// its own; until then it shows nothing and returns.
extern void (*kitHelpRoutine)(int category);

// Waits for a key word. The help hot key saves the cursor, runs
// kitHelpRoutine with the current category, restores the cursor and waits
// again: it is never returned.
uint16_t KitGetKey();

// The kit's error code: 0 success; the pick list sets 1 (Esc) and 8 (a text
// wider than the window); the file picker adds 2, 24, 26.
extern int pickError;
enum PickErrorCode : int {
    kPickOk = 0,
    kPickEsc = 1,
    kPickNoMemory = 2,
    kPickTooWide = 8,
    kPickNothingToList = 24,
    kPickNoDirectory = 26,
};

// The attribute a kit window shows on a monochrome adapter
// (kitVideo.mapMono): a green, cyan, brown or light-grey background gives
// black on light grey, any other light grey on black; blink is kept, and
// intensity on light grey on black (dark grey becomes light grey).
uint8_t KitMonoAttr(uint8_t attr);

// Kit border types: 0 single, 1 double, 2 double sides with single top and
// bottom, 3 single sides with double top and bottom, 4 half blocks, 5 none.
// Border cells of type `border` around (top, left, bottom, right).
void KitDrawBorder(int top, int left, int bottom, int right, int border, uint8_t attr);

// The pick list: a bordered window over the texts (array ended by an empty
// text "" or nullptr) in columns; `right` -1 makes the window just wide
// enough. Calls `openRoutine` once after the window is open, before the texts
// are drawn. Returns the chosen index (Enter, pickError 0), or -1 with
// pickError 1 (Esc) or 8 (a text wider than the window; nothing opened).
// The window's cells are restored on return.
int KitPickList(int top, int left, int bottom, int right, int border, uint8_t borderAttr,
                uint8_t winAttr, uint8_t barAttr, const char* const* texts, int first,
                void (*openRoutine)());

// Sets the title of the kit window open now (the pick list's, inside its open
// routine): placement 2 centres it on the top border; cut to the room
// between the corners.
void KitWindowTitle(const char* title, int placement, uint8_t attr);
