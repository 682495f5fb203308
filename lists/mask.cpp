// Tagging by wildcard mask: the mask box, the directory-search pass and the
// pass of the program's own 8.3 matcher.
#include "lists/mask.h"

#include <cstring>
#include <string>

#include "lists/tag_list.h"
#include "platform/disk/dos_attr.h"
#include "platform/disk/dos_chars.h"
#include "platform/disk/dos_search.h"
#include "platform/term/kit.h"
#include "screen/line_editor.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/help_topics.h"

namespace {

constexpr uint8_t kMaskBoxAttr = 0x70;

// The same name, letter case aside (the program's own upper-casing, as the
// member look-up and the directory search do).
bool SameName(const char* a, const char* b) {
    for (size_t i = 0; i < 13; ++i) {
        if (DosUpper(a[i]) != DosUpper(b[i])) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

// Finds the files of dirPrefix matching the mask and tags the list items of
// the same names (letter case aside): 2 when the name is a member, else 1.
// Extract finds hidden and system files too: they are existing files, which
// the extraction does not create. Returns 0 when the 500-member limit
// stopped it.
int TagFoundFiles(std::array<std::array<char, 13>, kMaxNames>& list, int lastIndex, const char* mask,
                  int& newCount, int& existingCount, char mode) {
    std::string pattern = std::string(dirPrefix) + mask;
    uint8_t attrMask = mode == kModeExtract ? static_cast<uint8_t>(kAttrHidden | kAttrSystem) : 0;
    DosFind find;
    for (int rc = DosFindFirst(pattern.c_str(), attrMask, find); rc == 0; rc = DosFindNext(find)) {
        int item = -1;
        for (int i = 0; i <= lastIndex; ++i)
            if (SameName(list[static_cast<size_t>(i)].data(), find.name)) {
                item = i;
                break;
            }
        if (item < 0) continue;
        uint16_t value = ListIsMember(find.name) ? kTaggedExisting : kTaggedNew;
        uint16_t& tag = tagArray[static_cast<size_t>(item)];
        if (tag != kUntagged) continue;
        if (mode == kModeAdd && value == kTaggedNew && ListArchiveFull(newCount)) {
            MessageBox("MAXIMUM FILES IN ZIP REACHED!");
            return 0;
        }
        if (value == kTaggedExisting)
            ++existingCount;
        else
            ++newCount;
        tag = value;
    }
    return 1;
}

// The remaining names the mask matches. Extract counts each by the rule
// Enter uses (ExtractTargetExists), so that a file the search did not find
// under the member's own spelling is still an existing one.
void TagMatchingNames(std::array<std::array<char, 13>, kMaxNames>& list, int lastIndex,
                      const char* mask, int& newCount, int& existingCount, char mode) {
    for (int i = 0; i <= lastIndex; ++i) {
        uint16_t& tag = tagArray[static_cast<size_t>(i)];
        const char* name = list[static_cast<size_t>(i)].data();
        if (tag != kUntagged || !MaskMatches(name, mask)) continue;
        if (mode == kModeExtract && ExtractTargetExists(name)) {
            ++existingCount;
            tag = kTaggedExisting;
            continue;
        }
        if (mode == kModeExtract)
            ++newCount;
        else
            ++existingCount;
        tag = kTaggedNew;   // and every Delete tag
    }
}

}  // namespace

void SelectByMask(std::array<std::array<char, 13>, kMaxNames>& list, int lastIndex, int& newCount,
                  int& existingCount, char mode) {
    KitSetHelpCategory(kTopicMask);
    uint8_t saved[3 * 21 * 2];
    SaveRect(10, 30, 12, 50, saved);
    DrawBox(10, 30, 12, 49, 0, kMaskBoxAttr);
    FillRect(11, 31, 11, 48, ' ', kMaskBoxAttr);
    PutText(10, 34, " Enter Mask ");

    char mask[13] = "*.*";
    editMode = 2;
    // A 12-character mask stays in the box until Enter: the Enter typed
    // after it must not land on the list and tag the item under the bar.
    if (LineEditor(11, 34, mask, 12, 12, false) == kEditEsc) {
        RestoreRect(10, 30, 12, 50, saved);
        return;
    }
    HideCursor();
    mask[12] = '\0';
    for (size_t end = std::strlen(mask); end > 0 && mask[end - 1] == ' '; --end) mask[end - 1] = '\0';
    if (lastIndex >= kMaxNames) lastIndex = kMaxNames - 1;

    int goOn = 1;
    if (mode == kModeAdd || mode == kModeExtract)
        goOn = TagFoundFiles(list, lastIndex, mask, newCount, existingCount, mode);
    if (goOn && (mode == kModeExtract || mode == kModeDelete))
        TagMatchingNames(list, lastIndex, mask, newCount, existingCount, mode);
    RestoreRect(10, 30, 12, 50, saved);
}

bool MaskMatches(const char* name, const char* mask) {
    // Positions past either text read as its terminating NUL.
    size_t nameLength = std::strlen(name), maskLength = std::strlen(mask);
    // Letters compare without regard to case: stored names keep theirs.
    auto n = [&](size_t i) { return i < nameLength ? DosUpper(name[i]) : '\0'; };
    auto m = [&](size_t i) { return i < maskLength ? DosUpper(mask[i]) : '\0'; };

    // The base part: at most eight positions.
    bool match = false;
    for (size_t i = 0; i < 8; ++i) {
        if (m(i) == '*') {
            match = true;
            break;
        }
        if ((m(i) == '?' && n(i) == '.') || n(i) == '\0') {
            // The name's base ended: the rest of the mask's base may only be
            // '?' up to a '*', a '.' or its end.
            size_t j = i;
            while (m(j) == '?') ++j;
            match = m(j) == '*' || m(j) == '.' || m(j) == '\0';
            break;
        }
        if (n(i) == m(i) || m(i) == '?') {
            if (i == 7 || m(i) == '.') match = true;
            continue;
        }
        break;
    }
    if (!match) return false;

    // The extension: at most three positions after the first '.'.
    const char* nameDot = std::strchr(name, '.');
    const char* maskDot = std::strchr(mask, '.');
    size_t p = nameDot ? static_cast<size_t>(nameDot - name) + 1 : nameLength;
    size_t q = maskDot ? static_cast<size_t>(maskDot - mask) + 1 : maskLength;
    for (size_t k = 0; k < 3; ++k) {
        char mc = m(q + k);
        if (mc == '*') return true;
        if (mc != n(p + k) && mc != '?') return false;
        if (mc == '\0') return true;
        if (k == 2) return true;
    }
    return true;
}
