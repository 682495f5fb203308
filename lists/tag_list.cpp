// The tag list: a page of 15-column slots over the NameList, the cursor
// moves, tagging with Enter, the tagged-only view, and the member test.
#include "lists/tag_list.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "lists/mask.h"
#include "platform/disk/file_stat.h"
#include "platform/term/kit.h"
#include "screen/colours.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/help_topics.h"

// Lets the user pick names from a list laid out in columns and hands back how many were picked.
// TagList sets up one TagRun, clears the tags, draws the page and then loops over keys, passing
// each to a helper that moves the cursor, changes tags or switches the view. The tags live in the
// shared tagArray, matched to the list by index, so a caller must read them before the next run
// clears them. Membership and the member limit are asked through listArchive; whether a file
// exists is asked of the disk under dirPrefix.
std::array<std::array<char, 13>, kMaxNames> nameList{};
std::array<uint16_t, kMaxNames> tagArray{};
int taggedOnlyView = 0;
char dirPrefix[kDosMaxPath + 1] = {};

ListArchive listArchive{};

int ListMemberCount() { return listArchive.memberCount != nullptr ? listArchive.memberCount() : 0; }
bool ListIsMember(const char* name) { return listArchive.isMember != nullptr && listArchive.isMember(name) != 0; }
// Asked before the new tag is counted. With a limit of 500 and 498 members, newCount 1 gives 499
// and one more tag is allowed; newCount 2 gives 500 and the next is refused.
bool ListArchiveFull(int newCount) {
    return listArchive.maxMembers > 0 && ListMemberCount() + newCount >= listArchive.maxMembers;
}

bool ExtractTargetExists(const char* name) {
    // Looked at, not opened: a FIFO would block an open.
    DosFileStat st;
    return DosStatFile((std::string(dirPrefix) + name).c_str(), st) == 0 && st.kind != kKindFolder;
}

// The handed-in archive is dropped too, so listArchive must be set again before a list that needs
// members or a limit.
void ResetListState() {
    listArchive = ListArchive{};
    nameList = {};
    tagArray = {};
    taggedOnlyView = 0;
    dirPrefix[0] = '\0';
}

namespace {

// One mark column and twelve name columns, then two that separate it from the next slot.
constexpr int kColumnStep = 15;
constexpr uint8_t kTaggedOnlyRowAttr = 0x70;
constexpr uint8_t kMarkNew = 0x10;
constexpr uint8_t kMarkExisting = '>';

uint8_t MarkFor(uint16_t tag) {
    if (tag == kTaggedNew) return kMarkNew;
    if (tag == kTaggedExisting) return kMarkExisting;
    return ' ';
}

HelpTopic HelpCategoryFor(char mode) {
    if (mode == kModeAdd) return kTopicAddList;
    if (mode == kModeDelete) return kTopicDeleteList;
    return kTopicExtractList;
}

const char* TaggedOnlyLegend(char mode) {
    if (mode == kModeAdd) return "F9-Toggle       F10-Add       ESC-Exit";
    if (mode == kModeDelete) return "F9-Toggle       F10-Delete       ESC-Exit";
    return "F9-Toggle       F10-Extract       ESC-Exit";
}

// One run of TagList: its rectangle, counters, cursor and the saved row 25.
struct TagRun {
    std::array<std::array<char, 13>, kMaxNames>* list;
    int top, left, bottom, right, lastIndex;
    uint8_t listAttr;
    char mode;
    int rows, pageSize;
    int first = 0;
    // The cursor's slot, held twice: row and col on the screen, offset as the slot's number
    // counted down the columns. All three must change together, and first + offset is the item
    // under the bar.
    int row = 0, col = 0, offset = 0;
    int newCount = 0, existingCount = 0;
    // Row 25 as it stood before the tagged-only legend covered it; meaningful only while
    // taggedOnlyView is set.
    uint8_t row25[80 * 2] = {};
};

const char* NameOf(const TagRun& run, int index) { return (*run.list)[static_cast<size_t>(index)].data(); }

int NameLength(const TagRun& run, int index) {
    return static_cast<int>(strnlen(NameOf(run, index), 12));
}

void Redraw(TagRun& run) {
    DrawTagPage(*run.list, run.top, run.left, run.bottom, run.right, run.first, run.lastIndex,
                run.listAttr);
}

// The bar is as long as the name, and an empty name gets none, since its rectangle would end left
// of its start.
void Highlight(const TagRun& run) {
    int index = run.first + run.offset;
    if (index < 0 || index > run.lastIndex) return;
    int length = NameLength(run, index);
    if (length > 0) SetAttrRect(run.row, run.col, run.row, run.col + length - 1, colours.cursorBarAttr);
}

// Resets all twelve name columns, so it needs no knowledge of how long the highlighted name was.
void Unhighlight(const TagRun& run) {
    SetAttrRect(run.row, run.col, run.row, run.col + 11, run.listAttr);
}

void ShowCounts(const TagRun& run) { ShowCountsLine(run.newCount, run.existingCount, run.mode); }

void MoveDown(TagRun& run) {
    if (run.first + run.offset >= run.lastIndex) return;
    Unhighlight(run);
    ++run.offset;
    ++run.row;
    if (run.row > run.bottom) {
        run.row = run.top;
        run.col += kColumnStep;
        if (run.col > run.right) {
            // Past the last slot: scroll by one item, not by a page.
            ++run.first;
            // The increment above took offset to pageSize, one past the last slot. The bar stays
            // in the bottom slot while the items shift: with 60 slots, first 0 and offset 60
            // become first 1 and offset 59, still item 60.
            run.offset = run.pageSize - 1;
            Redraw(run);
            run.row = run.bottom;
            run.col -= kColumnStep;
        }
    }
}

void MoveUp(TagRun& run) {
    if (run.first + run.offset <= 0) return;
    Unhighlight(run);
    --run.offset;
    --run.row;
    if (run.row < run.top) {
        run.row = run.bottom;
        run.col -= kColumnStep;
        if (run.col < run.left) {
            // The mirror of MoveDown's scroll: the bar stays in the top left slot and the page
            // starts one item earlier.
            run.offset = 0;
            --run.first;
            Redraw(run);
            run.row = run.top;
            run.col = run.left;
        }
    }
}

void MoveRight(TagRun& run) {
    // A move right skips a whole column of items, so it is refused when the next column has no
    // item in this row.
    if (run.col + kColumnStep < run.right && run.first + run.offset + run.rows <= run.lastIndex) {
        Unhighlight(run);
        run.col += kColumnStep;
        run.offset += run.rows;
    }
}

void MoveLeft(TagRun& run) {
    if (run.col - kColumnStep >= run.left) {
        Unhighlight(run);
        run.col -= kColumnStep;
        run.offset -= run.rows;
    }
}

void PageDown(TagRun& run) {
    if (run.first + run.pageSize > run.lastIndex) return;
    run.first += run.pageSize;
    Redraw(run);
    // A short last page may have no item in the cursor's slot, so the cursor walks back to the
    // last item. With 60 slots, lastIndex 99 and offset 50, first becomes 60 and offset falls to
    // 39.
    while (run.first + run.offset > run.lastIndex) {
        --run.offset;
        --run.row;
        if (run.row < run.top) {
            run.row = run.bottom;
            run.col -= kColumnStep;
        }
    }
}

// A full page back keeps the cursor in its slot; with less than a page above, the list goes to its
// start and the cursor to the first item.
void PageUp(TagRun& run) {
    if (run.first - run.pageSize >= 0) {
        run.first -= run.pageSize;
        Redraw(run);
        return;
    }
    Unhighlight(run);
    run.row = run.top;
    run.col = run.left;
    run.offset = 0;
    run.first = 0;
    Redraw(run);
}

void SwitchView(TagRun& run) {
    if (!taggedOnlyView) {
        SaveRect(25, 1, 25, 80, run.row25);
        DrawLegend(TaggedOnlyLegend(run.mode), kTaggedOnlyRowAttr);
        taggedOnlyView = 1;
    } else {
        RestoreRect(25, 1, 25, 80, run.row25);
        taggedOnlyView = 0;
    }
    // The cursor's slot is kept while the page returns to the start, so after a switch the bar may
    // stand on a different item.
    run.first = 0;
    FillRect(run.top, run.left - 1, run.bottom, run.right, ' ', run.listAttr);
    Redraw(run);
}

// Enter. Returns 0 when the 500 limit refused the tag (no move follows).
int Toggle(TagRun& run) {
    int index = run.first + run.offset;
    if (index < 0 || index > run.lastIndex) return 0;
    const char* name = NameOf(run, index);
    bool exists = run.mode == kModeExtract && ExtractTargetExists(name);
    uint16_t& tag = tagArray[static_cast<size_t>(index)];
    uint8_t mark;
    if (tag != kUntagged) {
        tag = kUntagged;
        mark = ' ';
        // Decided again from the archive and the disk, not from the old tag.
        if (!ListIsMember(name) || (run.mode == kModeExtract && !exists))
            --run.newCount;
        else
            --run.existingCount;
    } else if (run.mode == kModeDelete) {
        tag = kTaggedNew;
        mark = kMarkNew;
        // Delete tags are counted in existingCount because that is the counter the Delete form of
        // the counts line prints.
        ++run.existingCount;
    } else if ((run.mode == kModeAdd && ListIsMember(name)) ||
               (run.mode == kModeExtract && exists)) {
        tag = kTaggedExisting;
        mark = kMarkExisting;
        ++run.existingCount;
    } else if (run.mode == kModeAdd && ListArchiveFull(run.newCount)) {
        MessageBox("MAXIMUM FILES IN ZIP REACHED!");
        HideCursor();
        // Nothing was tagged or counted, and the 0 keeps the bar on the refused item.
        return 0;
    } else {
        tag = kTaggedNew;
        mark = kMarkNew;
        ++run.newCount;
    }
    PutCharAt(run.row, run.col - 1, mark);
    ShowCounts(run);
    return 1;
}

void ClearTags(TagRun& run) {
    // Entries past lastIndex keep whatever an earlier, longer list left there.
    for (int i = 0; i <= run.lastIndex; ++i) tagArray[static_cast<size_t>(i)] = kUntagged;
    run.newCount = 0;
    run.existingCount = 0;
}

}  // namespace

void DrawTagPage(std::array<std::array<char, 13>, kMaxNames>& list, int top, int left,
                 int bottom, int right, int first, int lastIndex, uint8_t listAttr) {
    int index = first;
    for (int col = left; col <= right; col += kColumnStep) {
        for (int row = top; row <= bottom; ++row) {
            SetAttrRect(row, col - 1, row, col + 11, listAttr);
            // Untagged items are skipped before the slot is filled, so tagged ones close up. Once
            // index passes lastIndex the remaining slots are written as 13 blanks, which wipes
            // names left from the previous page.
            if (taggedOnlyView)
                while (index >= 0 && index <= lastIndex && tagArray[static_cast<size_t>(index)] == kUntagged)
                    ++index;
            char text[16];
            if (index >= 0 && index <= lastIndex)
                std::snprintf(text, sizeof text, "%c%-12.12s", MarkFor(tagArray[static_cast<size_t>(index)]),
                              list[static_cast<size_t>(index)].data());
            else
                std::snprintf(text, sizeof text, "%13s", "");
            PutText(row, col - 1, text);
            ++index;
        }
    }
}

int TagList(std::array<std::array<char, 13>, kMaxNames>& list, int top, int left, int bottom,
            int right, int lastIndex, uint8_t listAttr, char mode) {
    // File names are appended directly to dirPrefix, and "C:" plus a name would mean the drive's
    // current directory, not its root. Once completed the prefix is three characters long, so a
    // second run leaves it alone.
    if (std::strlen(dirPrefix) == 2) std::strcat(dirPrefix, "\\");

    TagRun run{};
    run.list = &list;
    run.top = top;
    run.left = left;
    run.bottom = bottom;
    run.right = right;
    run.lastIndex = lastIndex < kMaxNames ? lastIndex : kMaxNames - 1;
    run.listAttr = listAttr;
    run.mode = mode;
    run.rows = bottom - top + 1;
    // Must agree with DrawTagPage's column loop: left 4 and right 70 give 66 / 15 + 1 = 5 columns,
    // at 4, 19, 34, 49 and 64.
    int columns = (right - left) / kColumnStep + 1;
    run.pageSize = run.rows * columns;
    run.row = top;
    run.col = left;

    taggedOnlyView = 0;
    ClearTags(run);
    Redraw(run);
    HideCursor();

    for (;;) {
        // Set on every pass because the mask box puts its own category in force.
        KitSetHelpCategory(HelpCategoryFor(mode));
        if (!taggedOnlyView) Highlight(run);
        int key = ReadKey();
        // Taken before the key is handled. In the tagged-only view slots no longer match first +
        // offset, so cursor moves and tagging are ignored there.
        bool fullView = taggedOnlyView == 0;
        switch (key) {
        case kcEnter:
            if (fullView && Toggle(run)) MoveDown(run);
            break;
        case kcEsc:
            if (mode == kModeAdd) ShowCountsLine(0, 0, kModeAdd);
            // Callers may draw their legend once and run the list again.
            if (taggedOnlyView) RestoreRect(25, 1, 25, 80, run.row25);
            return 0;
        case kcF6:
            if (fullView) {
                SelectByMask(list, run.lastIndex, run.newCount, run.existingCount, mode);
                // Esc in the mask box returns before that code hides the cursor, so it is hidden
                // here for both ways out.
                HideCursor();
                Redraw(run);
                ShowCounts(run);
            }
            break;
        case kcF8:
            if (fullView) {
                ClearTags(run);
                ShowCountsLine(0, 0, mode);
                Redraw(run);
            }
            break;
        case kcF9:
            SwitchView(run);
            break;
        case kcF10:
            if (taggedOnlyView) RestoreRect(25, 1, 25, 80, run.row25);
            // May be 0, the same value Esc returns, so a caller cannot tell the two apart by the
            // result.
            return run.newCount + run.existingCount;
        case kcUp:
            if (fullView) MoveUp(run);
            break;
        case kcDown:
            if (fullView) MoveDown(run);
            break;
        case kcLeft:
            if (fullView) MoveLeft(run);
            break;
        case kcRight:
            if (fullView) MoveRight(run);
            break;
        case kcPgUp:
            PageUp(run);
            break;
        case kcPgDn:
            PageDown(run);
            break;
        default:
            break;
        }
    }
}
