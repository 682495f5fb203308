// The Extract screen: its frame with the output directory row, and the
// archive's members in a tag list on Enter, extracted into the folder.
#include "tree/extract_screen.h"

#include <cstring>

#include "archiver/run_archiver.h"
#include "catalogue/archive.h"
#include "lists/tag_list.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "tree/tree_browser.h"

namespace {

constexpr const char* kOpenLegend =
    "ENTER - Select     F4 - Change Drive     F8 - Update Tree     ESC - Exit";
constexpr const char* kListLegend =
    " F1-Help  ENTER-Select  F6-Mask  F8-Clear  F9-Toggle  F10-Extract  ESC-Exit";

// The members in a tag list on the right; F10 extracts the tagged ones into
// `path`. False when the extraction left nothing to extract.
bool ExtractIntoFolder(const char* path, const char*) {
    DrawLegend(kListLegend, 0x70);
    int count = archive.memberCount;
    for (int i = 0; i < count; ++i)
        std::memcpy(nameList[static_cast<size_t>(i)].data(), memberTable[static_cast<size_t>(i)].name, 13);
    if (TagList(nameList, 5, 38, 21, 79, count - 1, colours.workAreaAttr, kModeExtract) > 0) {
        RunArchiver(nameList, count, path, kModeExtract);
        // The archive was erased (or emptied): nothing left to extract.
        if (archive.memberCount == 0 || archive.zipPath[0] == '\0') return false;
        ShowCountsLine(0, 0, kModeExtract);
    }
    return true;
}

}  // namespace

void ExtractScreen() {
    if (RequireZip(1) != 0) return;
    DrawCommandFrame("E X T R A C T   F I L E S", colours.frameAttr);
    PutCharAt(4, 1, 0xC7);
    PutCharAt(4, 80, 0xB6);
    DrawLegend(kOpenLegend);
    FillRect(4, 2, 4, 79, 0xC4, colours.frameAttr);
    FillRect(5, 36, 21, 36, 0xB3, colours.frameAttr);
    PutCharAt(22, 36, 0xC1);
    PutCharAt(4, 36, 0xC2);
    SaveBeyondPane(kModeExtract);
    ShowCountsLine(0, 0, kModeExtract);
    SetAttrRect(3, 4, 3, 24, colours.panelAttr);
    PutText(3, 4, "OUTPUT DIRECTORY:");
    RunBrowser({kModeExtract, ExtractIntoFolder});
}
