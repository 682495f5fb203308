// The Add screen's file list: search, sort, tag, and hand over to pkzip.
#include "tree/add_file_list.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "archiver/run_archiver.h"
#include "lists/tag_list.h"
#include "platform/term/console.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_search.h"
#include "screen/colours.h"
#include "screen/critical_error.h"
#include "screen/screen.h"
#include "screen/video.h"

namespace {

constexpr uint8_t kLegendAttr = 0x70;   // black on light grey
constexpr const char* kLegend =
    " F1-Help   ENTER-Select   F6-Mask   F8-Clear   F9-Toggle   F10-Add   ESC-Exit";

// What each listed name stood for when the folder was read.
SourceIds sourceIds;

// The folder's first 1000 ordinary files into nameList (tags cleared) and
// sourceIds, sorted by name; the number listed, or 0 when there is nothing
// to list ("No files" shown and a key waited for, or Abort chosen).
int ReadFolder(const char* pattern) {
    ConsoleSetAttr(colours.workAreaAttr);
    DosFind find;
    GuardOutcome found = GuardedOperation([&] { return DosFindFirst(pattern, 0, find) == 0; });
    if (found == kGuardAborted) return 0;
    if (found == kGuardFailed) {
        ConsoleWriteAt(5, 38, colours.workAreaAttr, "No files");
        ConsoleReadKey();
        return 0;
    }
    struct Listed {
        std::array<char, 13> name;
        DosFileId id;
    };
    static std::array<Listed, kMaxNames> listed;
    int n = 0;
    do {
        Listed& entry = listed[static_cast<size_t>(n)];
        std::snprintf(entry.name.data(), entry.name.size(), "%s", find.name);
        entry.id = DosFileId{find.device, find.inode};
        ++n;
    } while (n < kMaxNames && DosFindNext(find) == 0);
    std::sort(listed.begin(), listed.begin() + n,
              [](const Listed& a, const Listed& b) { return std::strcmp(a.name.data(), b.name.data()) < 0; });
    for (int i = 0; i < n; ++i) {
        const size_t at = static_cast<size_t>(i);
        nameList[at] = listed[at].name;
        sourceIds[at] = listed[at].id;
        tagArray[at] = kUntagged;
    }
    return n;
}

}  // namespace

void AddFileList(const char* prefix, const char* pattern) {
    // Read again after a run refused because a tagged name came to name
    // another file: the user tags what the folder holds now.
    for (;;) {
        int n = ReadFolder(pattern);
        if (n == 0) return;
        DrawLegend(kLegend, kLegendAttr);
        if (TagList(nameList, 5, 38, 21, 79, n - 1, colours.workAreaAttr, kModeAdd) == 0) return;
        if (RunArchiver(nameList, n, prefix, kModeAdd, &sourceIds) != kRunSourcesChanged) break;
        FillRect(5, 37, 21, 79, ' ', colours.workAreaAttr);
        ShowCountsLine(0, 0, kModeAdd);
    }
    ShowCountsLine(0, 0, kModeAdd);
}
