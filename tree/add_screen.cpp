// The Add screen: its frame with the divider and the path row's rule, and
// the folder's file list on Enter.
#include "tree/add_screen.h"

#include <cstdio>
#include <cstring>

#include "catalogue/archive.h"
#include "lists/tag_list.h"
#include "platform/disk/dos_names.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "tree/add_file_list.h"
#include "tree/tree_browser.h"

namespace {

// The folder the browser hands over, as the prefix of its files' names:
// its path ending in a backslash ("C:\" for a root, which has it already).
bool ListFolderFiles(const char* path, const char* pattern) {
    char prefix[kDosMaxPath + 1];
    size_t length = std::strlen(path);
    bool hasSlash = length > 0 && path[length - 1] == '\\';
    std::snprintf(prefix, sizeof prefix, "%s%s", path, hasSlash ? "" : "\\");
    AddFileList(prefix, pattern);
    return true;
}

}  // namespace

void AddScreen() {
    if (RequireZip(0) != 0) return;
    DrawCommandFrame("A D D   F I L E S", colours.frameAttr);
    DrawBrowseLegend();
    FillRect(4, 36, 4, 79, 0xC4, colours.frameAttr);
    FillRect(2, 36, 21, 36, 0xB3, colours.frameAttr);
    PutCharAt(2, 36, 0xD1);
    PutCharAt(4, 36, 0xC3);
    PutCharAt(4, 80, 0xB6);
    PutCharAt(22, 36, 0xC1);
    SaveBeyondPane(kModeAdd);
    ShowCountsLine(0, 0, kModeAdd);
    RunBrowser({kModeAdd, ListFolderFiles});
}
