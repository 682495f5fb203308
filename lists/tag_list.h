// The tag list over the NameList, its counts line, and the member test.
#pragma once

#include <array>
#include <cstdint>

constexpr int kMaxNames = 1000;

extern std::array<std::array<char, 13>, kMaxNames> nameList;
// 0 untagged; 1 tagged, target does not exist (and every Delete tag);
// 2 tagged, target exists.
extern std::array<uint16_t, kMaxNames> tagArray;
extern int taggedOnlyView;
// Directory of the list's files, ending in a backslash (a root may be given
// as drive and colon only; TagList completes it).
extern char dirPrefix[81];

// ListMode characters.
constexpr char kModeAdd = 'a', kModeExtract = 'e', kModeDelete = 'd', kModeView = 'v';

// Returns 0 on Esc, the number of tagged items on F10.
int TagList(std::array<std::array<char, 13>, kMaxNames>& list, int top, int left, int bottom,
            int right, int lastIndex, uint8_t listAttr, char mode);
void DrawTagPage(std::array<std::array<char, 13>, kMaxNames>& list, int top, int left,
                 int bottom, int right, int first, int lastIndex, uint8_t listAttr);
void ShowCountsLine(int newCount, int existingCount, char mode);
int IsArchiveMember(const char* name);
