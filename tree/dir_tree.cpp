// The work drive's directory tree: the scan, the cache file and the choice
// between them.
#include "tree/dir_tree.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dir_identity.h"
#include "platform/dos_walk.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/program_files.h"
#include "platform/video.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/colours.h"
#include "screen/critical_error.h"

char workDrive = 'C';
char startDrive = 'C';
TreeTable dirTree{};

namespace {

// The scan in progress.
struct ScanState {
    int count = 0;
    bool failed = false;
    int dirLength[kMaxTreeLevels + 1] = {};         // directory part per depth
    DirIdentity entered[kMaxTreeLevels + 1] = {};   // the directories on the way down
};
ScanState scan;

// True when every folder of `tree` is a folder on the work drive as it is
// now: a letter mapped to another folder since the file was written has
// the old folder's tree in it. One look per node (its parent's names read
// only for a name that is not its host spelling).
bool FoldersStillThere(const TreeTable& tree) {
    DosFolder path[kMaxTreeLevels + 1];   // the folders on the way down
    if (!DosLookAtDriveRoot(workDrive - 'A', path[0])) return false;
    for (int i = 1; i < kTreeEntries && tree[static_cast<size_t>(i)].name[0]; ++i) {
        int depth = tree[static_cast<size_t>(i)].depth;
        // A node with children is held open for their looks.
        bool parent = i + 1 < kTreeEntries && tree[static_cast<size_t>(i + 1)].name[0] &&
                      tree[static_cast<size_t>(i + 1)].depth > depth;
        if (!DosLookAtSubFolder(path[depth - 1], tree[static_cast<size_t>(i)].name, parent ? &path[depth] : nullptr))
            return false;
    }
    return true;
}

void ShowReadingBox() {
    FramedBox(11, 6, 13, 28, colours.busyBoxAttr, 1, colours.busyBoxAttr);
    PutText(12, 8, "Reading directories");
}

}  // namespace

void ResetDirTreeState() {
    workDrive = 'C';
    startDrive = 'C';
    dirTree = {};
    scan = {};
}

void TreeCachePath(char drive, char* out, size_t room) {
    // The directory of the program's own file, with its backslash.
    const char* program = DosProgramPath();
    const char* slash = std::strrchr(program, '\\');
    int length = slash ? static_cast<int>(slash - program + 1) : 0;
    std::snprintf(out, room, "%.*stulvex%c.tre", length, program, drive);
}

bool LoadTreeCache() {
    char path[96];
    TreeCachePath(workDrive, path, sizeof path);
    if (workDrive == 'A' || workDrive == 'B') return false;
    // One byte more than the longest usable file: a longer one fails below.
    static uint8_t buffer[kTreeCacheMaxBytes + 1];
    size_t size = 0;
    uint16_t date = 0;
    if (GuardedOperation([&] { return ReadProgramFile(path, buffer, sizeof buffer, size, date) == kDosOk; }) != 1)
        return false;
    DosDateTime today = DosNow();
    if ((date & 0x1F) != today.day || ((date >> 5) & 0x0F) != today.month || (date >> 9) + 1980 != today.year)
        return false;
    static TreeTable loaded;
    if (!ParseTreeCache(buffer, size, workDrive, loaded)) return false;
    if (!FoldersStillThere(loaded)) return false;
    dirTree = loaded;
    return true;
}

void ScanDirectory(DosFolder& folder, int depth) {
    // A link (or mount) back to a directory on the way down would nest the
    // tree into itself: that node stays a leaf.
    for (int level = 0; level < depth; ++level)
        if (scan.entered[level] == folder.identity) return;
    scan.entered[depth] = folder.identity;
    std::vector<DosSubFolder> subs;
    if (DosListSubFolders(folder, subs) != kDosOk) {
        scan.failed = true;
        return;
    }
    for (const DosSubFolder& sub : subs) {
        if (scan.count == kMaxSubdirs) return;
        int length = static_cast<int>(strnlen(sub.name, 12));
        int dirLength = scan.dirLength[depth] + 1 + length;
        if (dirLength > kMaxDirPart || depth + 1 > kMaxTreeLevels) continue;
        ++scan.count;
        TreeNode& node = dirTree[static_cast<size_t>(scan.count)];
        std::memcpy(node.name, sub.name, static_cast<size_t>(length));
        node.name[length] = '\0';
        node.depth = static_cast<int16_t>(depth + 1);
        scan.dirLength[depth + 1] = dirLength;
        // A directory that cannot be entered or listed stays a leaf.
        DosFolder inner;
        if (DosOpenSubFolder(folder, sub, inner) != kDosOk) {
            scan.failed = true;
            continue;
        }
        ScanDirectory(inner, depth + 1);
    }
}

void ScanDirTree() {
    ShowReadingBox();
    // On a slow drive the box is all the user sees until the tree comes.
    FlushScreen();
    dirTree = {};
    scan = {};
    {
        DosFolder top;
        if (DosOpenDriveRoot(workDrive - 'A', top) == kDosOk) ScanDirectory(top, 0);
        else scan.failed = true;
    }
    DosSetDrive(workDrive - 'A');
    TreeNode& root = dirTree[0];
    root.name[0] = workDrive;
    root.name[1] = ':';
    root.name[2] = '\\';
    root.name[3] = '\0';
    root.depth = 0;
    // A scan that missed part of the drive is not kept for the day.
    if (!scan.failed) WriteTreeCache();
}

void WriteTreeCache() {
    char path[96];
    TreeCachePath(workDrive, path, sizeof path);
    static uint8_t bytes[kTreeCacheMaxBytes];
    size_t size = FormatTreeCache(dirTree, bytes);
    WriteProgramFile(path, bytes, size);
}

void ObtainDirTree(bool force) {
    if (!force && LoadTreeCache()) return;
    ScanDirTree();
}
