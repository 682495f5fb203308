// The Add screen's file list: search, sort, tag, and hand over to pkzip.
#include "tree/add_file_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archiver/run_archiver.h"
#include "lists/tag_list.h"
#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/dos_search.h"
#include "screen/colours.h"
#include "screen/critical_error.h"
#include "screen/screen.h"
#include "screen/video.h"

namespace {

constexpr uint8_t kLegendAttr = 0x70;   // black on light grey
constexpr const char* kLegend =
    " F1-Help   ENTER-Select   F6-Mask   F8-Clear   F9-Toggle   F10-Add   ESC-Exit";

}  // namespace

void AddFileList(const char* prefix, const char* pattern) {
    ConsoleSetAttr(colours.workAreaAttr);
    DosFind find;
    // GuardedOperation gives 1 for a find, 0 for Abort and a negative value for an ordinary
    // failure, so Abort leaves silently and only a failure shows the message.
    int found = GuardedOperation([&] { return DosFindFirst(pattern, 0, find) == 0; });
    if (found == 0) return;
    if (found < 0) {
        ConsoleWriteAt(5, 38, colours.workAreaAttr, "No files");
        ConsoleReadKey();
        return;
    }

    int n = 0;
    // DosFindFirst has already filled `find`, so each pass stores before it searches on; n is at
    // least 1 afterwards and stops at kMaxNames.
    do {
        std::snprintf(nameList[static_cast<size_t>(n)].data(), 13, "%s", find.name);
        tagArray[static_cast<size_t>(n)] = 0;
        ++n;
    } while (n < kMaxNames && DosFindNext(find) == 0);
    // Only names move here, not their tags: this must come before tagging, while the first n tags
    // are all 0.
    std::sort(nameList.begin(), nameList.begin() + n,
              [](const auto& a, const auto& b) { return std::strcmp(a.data(), b.data()) < 0; });

    DrawLegend(kLegend, kLegendAttr);
    // Takes the last index, not the count: 0 for a single file.
    if (TagList(nameList, 5, 38, 21, 79, n - 1, colours.workAreaAttr, kModeAdd) == 0) return;
    RunArchiver(nameList, n, prefix, kModeAdd);
    ShowCountsLine(0, 0, kModeAdd);
}
