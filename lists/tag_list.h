// The tag list over the NameList, its counts line, and the member test.
#pragma once

#include <array>
#include <cstdint>

#include "platform/disk/dos_names.h"

constexpr int kMaxNames = 1000;

// File names of at most 12 characters (8.3) with their NUL; the caller fills
// entries 0..n-1 before each list.
extern std::array<std::array<char, 13>, kMaxNames> nameList;
// 0 untagged; 1 tagged, target does not exist (and every Delete tag);
// 2 tagged, target exists.
extern std::array<uint16_t, kMaxNames> tagArray;
constexpr uint16_t kUntagged = 0, kTaggedNew = 1, kTaggedExisting = 2;
// 1 while the running list shows its tagged items only; 0 at every start,
// kept after the list returns.
extern int taggedOnlyView;
// Directory of the list's files, ending in a backslash (a root may be given
// as drive and colon only; TagList completes it).
extern char dirPrefix[kDosMaxPath + 1];

// Empty NameList and tags, the full view and no directory, as the process
// starts. For tests, which each start clean.
void ResetListState();

// ListMode characters.
constexpr char kModeAdd = 'a', kModeExtract = 'e', kModeDelete = 'd', kModeView = 'v';

// Runs one tag list over `list` entries 0..lastIndex in the rectangle
// (top, left, bottom, right) where the names go; the marks stand in column
// left - 1 of each 15-column slot. Clears the tags first. The caller has
// drawn the frame, the counts line with zeros and row 25. Enter toggles,
// F6 tags by mask, F8 clears, F9 switches the tagged-only view (row 25 is
// put back when the list ends inside it), F10 ends, Esc cancels (in Add
// mode after showing zero counts). Returns 0 on Esc, the number of tagged
// items on F10 (possibly 0). The tags stay in tagArray.
int TagList(std::array<std::array<char, 13>, kMaxNames>& list, int top, int left, int bottom,
            int right, int lastIndex, uint8_t listAttr, char mode);
// Draws one page from item `first`, slot by slot down the columns, every
// slot in `listAttr` (which also clears a highlight). In the tagged-only
// view untagged items take no slot; slots past the items are blank.
void DrawTagPage(std::array<std::array<char, 13>, kMaxNames>& list, int top, int left,
                 int bottom, int right, int first, int lastIndex, uint8_t listAttr);
// Writes the counts line of `mode` on row 23 in panelAttr (zipName,
// memberCount and the counters); fixed-width fields, nothing cleared.
void ShowCountsLine(int newCount, int existingCount, char mode);
// The ZIP in use as the lists see it, handed in once by the layer above
// (StartUp passes the catalogue's), so that lists/ needs nothing of
// catalogue/. With nothing handed in (a null routine) the lists see no
// ZIP in use: no name, no members, no limit.
struct ListArchive {
    const char* zipName = "";                    // live text: the counts line's ZIP name
    int (*memberCount)() = nullptr;              // members of the ZIP in use now
    int (*isMember)(const char* name) = nullptr; // 1 when `name` names a member, letter case aside
    int maxMembers = 0;                          // most members an archive may hold; 0: no limit
};
extern ListArchive listArchive;
// The handed-in answers: 0 members and no member without a routine.
int ListMemberCount();
bool ListIsMember(const char* name);
// True when the member `name` would replace a file in dirPrefix: an entry of
// that DOS name (letter case aside, an alias included) that is no folder,
// hidden and system ones too, which are never created over. The one rule
// of Enter and the mask in Extract mode.
bool ExtractTargetExists(const char* name);
// True when adding `newCount` more members would reach the archive's limit.
bool ListArchiveFull(int newCount);
