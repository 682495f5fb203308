// The work drive's directory tree: the scan, the cache file and the choice
// between them.
#include "tree/dir_tree.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/clock.h"
#include "platform/dir_identity.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"
#include "platform/dos_search.h"
#include "platform/drives.h"
#include "platform/program_files.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/colours.h"
#include "screen/critical_error.h"

char workDrive = 'C';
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

struct CacheRead {
    const char* path;
    uint8_t* buffer;
    size_t capacity;
    size_t size;
    uint16_t date;
    int result;
};

bool ReadCacheFile(void* context) {
    auto* read = static_cast<CacheRead*>(context);
    read->result = ReadProgramFile(read->path, read->buffer, read->capacity, read->size, read->date);
    return read->result == kDosOk;
}

void ShowReadingBox() {
    FramedBox(11, 6, 13, 28, colours.busyBoxAttr, 1, colours.busyBoxAttr);
    PutText(12, 8, "Reading directories");
}

}  // namespace

void ResetDirTreeState() {
    workDrive = 'C';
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
    CacheRead read{path, buffer, sizeof buffer, 0, 0, 0};
    if (GuardedOperation(ReadCacheFile, &read) != 1) return false;
    DosDateTime today = DosNow();
    if ((read.date & 0x1F) != today.day || ((read.date >> 5) & 0x0F) != today.month ||
        (read.date >> 9) + 1980 != today.year)
        return false;
    static TreeTable loaded;
    if (!ParseTreeCache(buffer, read.size, workDrive, loaded)) return false;
    dirTree = loaded;
    return true;
}

void ScanDirectory(const char* name, int depth) {
    if (DosChDir(name) != kDosOk) {
        scan.failed = true;
        return;
    }
    DirIdentity here;
    if (!CurrentDirIdentity(here)) {
        scan.failed = true;
        DosChDir("..");
        return;
    }
    // A link (or mount) back to a directory on the way down would nest the
    // tree into itself: that node stays a leaf.
    for (int level = 0; level < depth; ++level) {
        if (scan.entered[level] == here) {
            DosChDir("..");
            return;
        }
    }
    scan.entered[depth] = here;
    DosFind find;
    int result = DosFindFirst("*.*", kAttrDirectory, find);
    if (result != kDosOk) {
        if (result != kDosNoMoreFiles) scan.failed = true;
        DosChDir("..");
        return;
    }
    do {
        if ((find.attrib & kAttrDirectory) == 0 || find.name[0] == '.') continue;
        if (scan.count == kMaxSubdirs) break;
        int length = static_cast<int>(strnlen(find.name, 12));
        int dirLength = scan.dirLength[depth] + 1 + length;
        if (dirLength > kMaxDirPart || depth + 1 > kMaxTreeLevels) continue;
        ++scan.count;
        TreeNode& node = dirTree[static_cast<size_t>(scan.count)];
        std::memcpy(node.name, find.name, static_cast<size_t>(length));
        node.name[length] = '\0';
        node.depth = static_cast<int16_t>(depth + 1);
        scan.dirLength[depth + 1] = dirLength;
        ScanDirectory(node.name, depth + 1);
    } while (DosFindNext(find) == kDosOk);
    DosChDir("..");
}

void ScanDirTree() {
    ShowReadingBox();
    dirTree = {};
    char current[66] = {};
    char remembered[68] = "\\";
    if (DosGetCurDir(0, current) == kDosOk) std::snprintf(remembered, sizeof remembered, "\\%s", current);
    scan = {};
    ScanDirectory("\\", 0);
    DosChDir(remembered);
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
