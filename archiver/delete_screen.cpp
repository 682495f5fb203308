// The Delete screen: a five-column tag list of the members over a loop of
// pkzip -d runs.
#include "archiver/delete_screen.h"

#include <cstdio>

#include "archiver/run_archiver.h"
#include "catalogue/archive.h"
#include "lists/tag_list.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/video.h"

namespace {

constexpr uint8_t kLegendAttr = 0x70;   // black on light grey
constexpr const char* kLegend =
    " F1-Help  ENTER-Select  F6-Mask  F8-Clear  F9-Toggle  F10-Delete  ESC-Exit";

}  // namespace

void DeleteScreen() {
    if (RequireZip(1) != 0) return;
    DrawCommandFrame("D E L E T E   F I L E S", colours.frameAttr);
    ShowCountsLine(0, 0, kModeDelete);
    DrawLegend(kLegend, kLegendAttr);
    while (archive.memberCount != 0) {
        int count = archive.memberCount;
        for (int i = 0; i < count; ++i)
            std::snprintf(nameList[static_cast<size_t>(i)].data(), 13, "%s", memberTable[static_cast<size_t>(i)].name);
        FillRect(3, 2, 21, 78, ' ', colours.panelAttr);
        if (TagList(nameList, 3, 4, 21, 75, count - 1, colours.panelAttr, kModeDelete) == 0) return;
        RunArchiver(nameList, count, "", kModeDelete);
        ShowCountsLine(0, 0, kModeDelete);
    }
}
