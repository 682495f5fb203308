// The colour scheme: twelve attribute roles, one set for monochrome and one
// for colour displays, chosen once at start-up.
#pragma once

#include <cstdint>

struct ColourScheme {
    uint8_t menuAttr, hotLetterAttr, selectBarAttr, titleLineAttr, workAreaAttr, treeAttr,
        cursorBarAttr, frameAttr, panelAttr, messageAttr, errorBoxAttr, busyBoxAttr;
    bool operator==(const ColourScheme&) const = default;
};

extern ColourScheme colours;
// 1 while the colour set is in use, 0 for the monochrome set.
extern int colourDisplay;
// Where the grid lies on the PC: 0xB000 in mode 7, else 0xB800. Start-up
// sets it with the colour scheme and nothing reads it: here the grid is the
// terminal's (screen/video.h), and the value stays as the record of the
// display the scheme was chosen for.
extern uint16_t videoSegment;

// Sets the video segment, colourDisplay and the roles from the display mode
// (monochrome for modes 2 and 7).
void SelectColourScheme();
