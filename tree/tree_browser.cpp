// The tree browser: the page of tree rows in the pane on the left, the
// highlight and the path row, scrolling, and the keys that hand the
// highlighted folder to the screen or change the work drive.
#include "tree/tree_browser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "catalogue/archive.h"
#include "lists/tag_list.h"
#include "platform/disk/critical.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/kit.h"
#include "screen/colours.h"
#include "screen/critical_error.h"
#include "screen/help_topics.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "tree/dir_tree.h"

int fallbackDrive = 2;

namespace {

// Page geometry of the two modes.
struct Geometry {
    int firstRow;       // first row of the tree pane
    int rows;           // rows per page
    int clearColumn;    // path row: cleared from this column ...
    int textColumn;     // ... and written from this one
    int longest;        // longest path shown whole
};
constexpr Geometry kAddGeometry{3, 19, 37, 38, 37};
constexpr Geometry kExtractGeometry{5, 17, 23, 23, 50};
constexpr int kMaxPageRows = 19;
constexpr int kLastRow = 21;
constexpr int kPaneLeft = 2, kPaneRight = 35;
// Deep names run on past the pane, over the divider; never into the frame.
constexpr int kDrawRight = 79;
constexpr int kBeyondColumns = kDrawRight - kPaneRight;


constexpr const char* kBrowseLegend =
    " F1-Help     ENTER-Select     F4-Change Drive     F8-Update Tree     ESC-Exit";

const Geometry& GeometryOf(char mode) { return mode == kModeExtract ? kExtractGeometry : kAddGeometry; }

// What the screen shows right of the pane on the pane's rows, as drawn
// when the screen opened: the place names drawn past the pane are put back
// to before they are drawn again elsewhere.
uint8_t beyondPane[kMaxPageRows * kBeyondColumns * 2];

bool NodeExists(int node) { return node >= 0 && node < kTreeEntries && dirTree[static_cast<size_t>(node)].name[0]; }

int NameColumn(int node) { return node == 0 ? 4 : 3 * dirTree[static_cast<size_t>(node)].depth + 3; }

int NameLength(int node) { return static_cast<int>(strnlen(dirTree[static_cast<size_t>(node)].name, 12)); }

// True when, walking forward from the node after `node`, a node of `depth`
// comes before any shallower one and before the end of the tree.
bool LaterAtDepth(int node, int depth) {
    for (int j = node + 1; NodeExists(j); ++j) {
        int d = dirTree[static_cast<size_t>(j)].depth;
        if (d < depth) return false;
        if (d == depth) return true;
    }
    return false;
}

// Characters only, from `col` up to kDrawRight.
void PutClipped(int row, int col, const char* text) {
    char cut[kDosMaxPath + 1];
    int room = kDrawRight - col + 1;
    if (room <= 0) return;
    std::snprintf(cut, sizeof cut, "%.*s", room, text);
    PutText(row, col, cut);
}

void PutCharClipped(int row, int col, uint8_t ch) {
    if (col <= kDrawRight) PutCharAt(row, col, ch);
}

// Rightmost column the node's row draws on.
int RowRight(int node) {
    int right = NameColumn(node) + NameLength(node) - 1;
    return std::min(right, kDrawRight);
}

struct Pass {
    char mode;
    bool (*onEnter)(const char* path, const char* pattern);
    Geometry g;
    int top = 0;
    int row = 0;
    int previousRow = 0;
    int drawnRight[kMaxPageRows] = {};   // rightmost column drawn per page row
};

// Draws page row `row`; false past the last node (nothing drawn).
bool DrawRow(Pass& p, int row) {
    int node = p.top + row;
    if (!NodeExists(node)) return false;
    int screenRow = p.g.firstRow + row;
    // Whatever an earlier name left past the pane goes first.
    if (p.drawnRight[row] > kPaneRight) {
        const uint8_t* saved = beyondPane + static_cast<size_t>(row) * kBeyondColumns * 2;
        RestoreRect(screenRow, kPaneRight + 1, screenRow, kDrawRight, saved);
    }
    PutClipped(screenRow, NameColumn(node), dirTree[static_cast<size_t>(node)].name);
    if (node > 0) {
        int depth = dirTree[static_cast<size_t>(node)].depth;
        PutCharClipped(screenRow, 3 * depth + 1, LaterAtDepth(node, depth) ? 0xC3 : 0xC0);
        PutCharClipped(screenRow, 3 * depth + 2, 0xC4);
        for (int level = 1; level < depth; ++level)
            if (LaterAtDepth(node, level)) PutCharClipped(screenRow, 3 * level + 1, 0xB3);
    }
    p.drawnRight[row] = RowRight(node);
    return true;
}

void DrawRows(Pass& p, int from) {
    for (int row = from; row < p.g.rows; ++row)
        if (!DrawRow(p, row)) break;
}

// After the pane has scrolled or the right pane was cleared: the rows whose
// names run past the pane, before or now, are drawn again, so that nothing
// is left behind there.
void RepairBeyondPane(Pass& p) {
    for (int row = 0; row < p.g.rows; ++row) {
        int node = p.top + row;
        if (p.drawnRight[row] > kPaneRight || (NodeExists(node) && RowRight(node) > kPaneRight)) DrawRow(p, row);
    }
}

void SetNameAttr(int node, uint8_t attr, int screenRow) {
    if (!NodeExists(node)) return;
    int left = NameColumn(node);
    int right = std::min(left + NameLength(node) - 1, kDrawRight);
    if (left <= right) SetAttrRect(screenRow, left, screenRow, right, attr);
}

void DrawHighlight(Pass& p) {
    SetNameAttr(p.top + p.previousRow, colours.panelAttr, p.g.firstRow + p.previousRow);
    SetNameAttr(p.top + p.row, colours.cursorBarAttr, p.g.firstRow + p.row);
    char path[kDosMaxPath + 1], pattern[85];
    BuildNodePath(p.top + p.row, true, p.mode, path, pattern);
    p.previousRow = p.row;
}

// The current directory of the current drive in the retry pattern.
GuardOutcome GuardedCurrentDir(char* full) {
    char dir[66] = {};
    GuardOutcome result = GuardedOperation([&dir] { return DosGetCurDir(0, dir) == kDosOk; });
    std::snprintf(full, kDosMaxPath + 1, "%c:\\%s", 'A' + DosGetDrive(), dir);
    return result;
}

// Enter on the highlighted node: the screen's own action on the folder.
// False when the screen must end.
bool ActOnNode(Pass& p) {
    KitSetHelpCategory(kTopicAddList);
    int node = p.top + p.row;
    char path[kDosMaxPath + 1], pattern[85];
    BuildNodePath(node, false, p.mode, path, pattern);
    if (node == 0) std::snprintf(dirPrefix, sizeof dirPrefix, "%.2s", path);
    else {
        // Paths in the tree fit 66 characters; the prefix adds one.
        size_t length = strnlen(path, sizeof dirPrefix - 2);
        std::memcpy(dirPrefix, path, length);
        dirPrefix[length] = '\\';
        dirPrefix[length + 1] = '\0';
    }
    if (!p.onEnter(path, pattern)) return false;
    FillRect(5, 37, 21, 79, ' ', colours.workAreaAttr);
    DrawBrowseLegend();
    RepairBeyondPane(p);
    return true;
}

void NoOpening() {}

// The drive to go back to when the work drive `failed` could not be read:
// the fallback drive, else the ZIP in use's drive, else the drive current
// at start-up, the first of them that is ready, so that the next Add or
// Extract opens; the fallback drive when none is.
int DriveAfterAbort(int failed) {
    int zipDrive = archive.zipPath[0] && archive.zipPath[1] == ':' ? DosUpper(archive.zipPath[0]) - 'A' : -1;
    for (int drive : {fallbackDrive, zipDrive, startDrive - 'A'})
        if (drive != failed && DosDriveReady(drive)) return drive;
    return fallbackDrive;
}

}  // namespace

void DrawBrowseLegend() { DrawLegend(kBrowseLegend, 0x70); }

void SaveBeyondPane(char mode) {
    SaveRect(GeometryOf(mode).firstRow, kPaneRight + 1, kLastRow, kDrawRight, beyondPane);
}

void ResetTreeState() {
    ResetDirTreeState();
    fallbackDrive = 2;
    std::memset(beyondPane, 0, sizeof beyondPane);
}

void BuildNodePath(int node, bool show, char mode, char* path, char* pattern) {
    constexpr int kPathRoom = static_cast<int>(kDosMaxPath) + 1;
    const TreeTable& tree = dirTree;
    if (node <= 0) {
        std::snprintf(path, kDosMaxPath + 1, "%s", tree[0].name);
        std::snprintf(pattern, 85, "%s*.*", path);
    } else {
        // The ancestors, innermost first: walking back, each node shallower
        // than the one taken last.
        int chain[kTreeEntries];
        int count = 0;
        int depth = tree[static_cast<size_t>(node)].depth;
        for (int j = node - 1; j >= 1 && depth > 1; --j) {
            if (tree[static_cast<size_t>(j)].depth < depth) {
                chain[count++] = j;
                depth = tree[static_cast<size_t>(j)].depth;
            }
        }
        int at = std::snprintf(path, kPathRoom, "%s", tree[0].name);
        for (int i = count - 1; i >= 0 && at < kPathRoom; --i) {
            const char* name = tree[static_cast<size_t>(chain[i])].name;
            at += std::snprintf(path + at, static_cast<size_t>(kPathRoom - at), "%s\\", name);
        }
        if (at < kPathRoom)
            std::snprintf(path + at, static_cast<size_t>(kPathRoom - at), "%s", tree[static_cast<size_t>(node)].name);
        std::snprintf(pattern, 85, "%s\\*.*", path);
    }
    if (!show) return;
    const Geometry& g = GeometryOf(mode);
    char text[kDosMaxPath + 1];
    if (static_cast<int>(std::strlen(path)) <= g.longest) std::snprintf(text, sizeof text, "%s", path);
    else std::snprintf(text, sizeof text, "%.*s...", g.longest, path);
    FillRect(3, g.clearColumn, 3, 79, ' ', colours.panelAttr);
    PutText(3, g.textColumn, text);
}

DriveChoice ChooseDrive() {
    int f4Drive = DosGetDrive();
    int drives = std::min(DosSetDrive(f4Drive), 26);
    char texts[26][3];
    const char* entries[27];
    int count = 0;
    for (int d = 0; d < drives; ++d) {
        // The drives mapped only for the program's own directory and for
        // the work files hold no folder of the user's (unless the user
        // started in it).
        if ((d == DosProgramOnlyDrive() || d == DosWorkOnlyDrive()) && d != f4Drive) continue;
        int before = DosGetDrive();
        DosSetDrive(d);
        if (d == f4Drive || DosGetDrive() != before) {
            texts[count][0] = static_cast<char>('A' + DosGetDrive());
            texts[count][1] = ':';
            texts[count][2] = '\0';
            entries[count] = texts[count];
            ++count;
        }
    }
    entries[count] = nullptr;
    // The pick list's own window: rows 10-16, columns 31-50.
    uint8_t saved[7 * 20 * 2];
    SaveRect(10, 31, 16, 50, saved);
    int preselect = 0;
    for (int i = 0; i < count; ++i)
        if (texts[i][0] == workDrive) preselect = i;
    KitSetHelpCategory(kTopicDrives);
    int chosen = KitPickList(10, 31, 16, 50, 1, 0x70, 0x70, 0x4F, entries, preselect, NoOpening);
    RestoreRect(10, 31, 16, 50, saved);
    if (chosen < 0) {
        DosSetDrive(f4Drive);
        return kDriveKept;
    }
    char letter = DosUpper(texts[chosen][0]);
    workDrive = letter;
    DosSetDrive(letter - 'A');
    fallbackDrive = f4Drive;
    // Reading the directory reads the medium: a drive without one raises
    // the critical-error box here.
    char full[kDosMaxPath + 1];
    GuardOutcome result = GuardedCurrentDir(full);
    HideCursor();
    if (result == kGuardAborted) {
        DosSetDrive(fallbackDrive);
        workDrive = static_cast<char>('A' + fallbackDrive);
        return kDriveAborted;
    }
    ObtainDirTree(false);
    return kDriveNew;
}

int BrowseTree(const BrowseScreen& screen) {
    char mode = screen.mode;
    Pass p;
    p.mode = mode;
    p.onEnter = screen.onEnter;
    p.g = GeometryOf(mode);
    FillRect(p.g.firstRow, kPaneLeft, kLastRow, kPaneRight, ' ', colours.workAreaAttr);
    RestoreRect(p.g.firstRow, kPaneRight + 1, kLastRow, kDrawRight, beyondPane);
    char current[kDosMaxPath + 1];
    if (GuardedCurrentDir(current) == kGuardAborted) {
        int drive = DriveAfterAbort(DosGetDrive());
        DosSetDrive(drive);
        workDrive = static_cast<char>('A' + drive);
        return 0;
    }
    int found = 0;
    for (int i = 0; NodeExists(i); ++i) {
        char path[kDosMaxPath + 1], pattern[85];
        BuildNodePath(i, false, mode, path, pattern);
        if (std::strcmp(path, current) == 0) {
            found = i;
            break;
        }
    }
    if (found < p.g.rows) {
        p.row = found;
    } else {
        p.top = found - (p.g.rows - 1);
        p.row = p.g.rows - 1;
    }
    KitSetHelpCategory(kTopicTree);
    DrawRows(p, 0);
    bool highlight = true;
    for (;;) {
        if (highlight) DrawHighlight(p);
        highlight = true;
        int key = ReadKey();
        switch (key) {
        case kcUp:
            if (p.row > 0) {
                --p.row;
            } else if (p.top > 0) {
                FillRect(p.g.firstRow, kPaneLeft, p.g.firstRow, kPaneRight, ' ', colours.treeAttr);
                ScrollRect(p.g.firstRow, kPaneLeft, kLastRow, kPaneRight, -1, colours.treeAttr);
                --p.top;
                DrawRows(p, 0);
                RepairBeyondPane(p);
            }
            break;
        case kcDown:
            if (!NodeExists(p.top + p.row + 1)) {
                highlight = false;
                continue;
            }
            if (p.row < p.g.rows - 1) {
                ++p.row;
            } else {
                SetAttrRect(kLastRow, kPaneLeft, kLastRow, kPaneRight, colours.treeAttr);
                ScrollRect(p.g.firstRow, kPaneLeft, kLastRow, kPaneRight, 1, colours.treeAttr);
                ++p.top;
                DrawRows(p, p.g.rows - 1);
                RepairBeyondPane(p);
            }
            break;
        case kcEnter:
            if (!ActOnNode(p)) return 0;
            break;
        case kcF4: {
            DriveChoice result = ChooseDrive();
            if (result == kDriveNew) return 1;
            if (result == kDriveAborted) {
                highlight = false;
                continue;
            }
            break;
        }
        case kcF8:
            ObtainDirTree(true);
            fallbackDrive = DosGetDrive();
            return 1;
        case kcEsc:
            return 0;
        default:
            break;
        }
        KitSetHelpCategory(kTopicTree);
    }
}

void RunBrowser(const BrowseScreen& screen) {
    ObtainDirTree(false);
    fallbackDrive = DosGetDrive();
    while (BrowseTree(screen) != 0) {
    }
}
