// The counts line on row 23: the ZIP in use, its member count and the tag
// list's two counters, in the form of the list mode.
#include <cstdio>

#include "lists/tag_list.h"
#include "platform/term/console.h"
#include "screen/colours.h"

void ShowCountsLine(int newCount, int existingCount, char mode) {
    // Every field has a fixed width, so the line is never cleared first.
    char line[100];
    const char* name = listArchive.zipName != nullptr ? listArchive.zipName : "";
    int members = ListMemberCount();
    int col;
    switch (mode) {
    case kModeAdd:
        col = 4;
        std::snprintf(line, sizeof line,
                      "ZIP:  %-12.12s      Current:  %-5d    %c Add:  %-5d    > Update:  %-5d", name,
                      members, 0x10, newCount, existingCount);
        break;
    case kModeDelete:
        col = 12;
        std::snprintf(line, sizeof line, "ZIP:  %-12.12s      Current:  %-5d      Delete:  %-5d", name,
                      members, existingCount);
        break;
    case kModeView:
        col = 22;
        std::snprintf(line, sizeof line, "ZIP:  %-12.12s         Files:  %-5d", name, members);
        break;
    default:
        col = 3;
        std::snprintf(line, sizeof line,
                      "ZIP:  %-12.12s   Current:  %-5d   %c Create:  %-5d   > Overwrite:  %-5d", name,
                      members, 0x10, newCount, existingCount);
        break;
    }
    ConsoleWriteAt(23, col, colours.panelAttr, line);
}
