// The two value sets of the colour scheme and the choice between them.
#include "screen/colours.h"

#include "platform/term/video.h"

ColourScheme colours{};
int colourDisplay = 0;
uint16_t videoSegment = 0xB800;

namespace {

// Roles in declaration order: menu, hot letter, select bar, title line,
// work area, tree, cursor bar, frame, panel, message, error box, busy box.
constexpr ColourScheme kMonochrome{
    0x70, 0x70, 0x07, 0x70, 0x07, 0x07, 0x70, 0x0F, 0x07, 0x07, 0x7F, 0x0F,
};
constexpr ColourScheme kColour{
    0x70, 0x74, 0x4F, 0x70, 0x1F, 0x1F, 0x4F, 0x1E, 0x1F, 0x0F, 0x4F, 0x4F,
};

}  // namespace

void SelectColourScheme() {
    int mode = BiosVideoMode();
    videoSegment = mode == 7 ? 0xB000 : 0xB800;
    bool mono = mode == 2 || mode == 7;
    colourDisplay = mono ? 0 : 1;
    colours = mono ? kMonochrome : kColour;
}
