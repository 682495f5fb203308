// The work drive's directory tree: the scan, the cache file and the choice
// between them.
#include "tree/dir_tree.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "catalogue/archive.h"
#include "platform/term/clock.h"
#include "platform/disk/dir_identity.h"
#include "platform/disk/dos_walk.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_chars.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/disk/program_files.h"
#include "platform/term/video.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "screen/colours.h"
#include "screen/critical_error.h"

char workDrive = 'C';
char startDrive = 'C';
TreeTable dirTree{};

namespace {

// The folders on one way down from the root, by DOS name: to the current
// directory, or to the ZIP in use's folder.
struct Way {
    int count = 0;
    char parts[kMaxTreeLevels][13] = {};
};
constexpr int kWays = 2;
// The root and, for each way, the folders on it below the root.
constexpr int kMaxWayFolders = 1 + kWays * kMaxTreeLevels;

// A folder on a way, opened and listed before the scan fills the rest of
// the tree: its sub-folders within the tree's limits, the ones that lead on
// along a way, and how many of them (in search order) the tree holds before
// any folder off the ways.
struct WayFolder {
    DosFolder owned;            // the folder, unless it is the root
    DosFolder* at = nullptr;    // the open folder (null: it did not open)
    int depth = 0;
    int parent = -1;            // index of the folder above it
    int dirLength = 0;          // its directory part "\A\B"
    bool looped = false;        // a folder higher up the way (a link back)
    int listResult = kDosOk;
    std::vector<DosSubFolder> subs;
    int wayChild[kWays] = {-1, -1};   // index in subs of the next folder of each way
    int held = 0;
};

// The scan in progress.
struct ScanState {
    int count = 0;
    bool failed = false;
    int dirLength[kMaxTreeLevels + 1] = {};         // directory part per depth
    DirIdentity entered[kMaxTreeLevels + 1] = {};   // the directories on the way down
    // The ways and their folders; per depth, 1 + the index of the way
    // folder being scanned there (0: a folder off the ways).
    Way ways[kWays];
    int wayCount = 0;
    WayFolder wayFolders[kMaxWayFolders];
    int wayFolderCount = 0;
    int folderOf[kWays][kMaxTreeLevels + 1] = {};   // 1 + way folder index per way and depth
    int onWay[kMaxTreeLevels + 1] = {};
    // Nodes the tree holds for the ways that are not stored yet.
    int reservedLeft = 0;
    // The drive's root as the scan opened it.
    bool rootKnown = false;
    DirIdentity root;
};
ScanState scan;

bool SameDosName(const char* a, const char* b) {
    for (int i = 0; i < 13; ++i) {
        if (DosUpper(a[i]) != DosUpper(b[i])) return false;
        if (a[i] == '\0') return true;
    }
    return true;
}

// The way along the DOS components `parts`; false when one is no name the
// tree can hold (too long, or too many).
bool WayOf(const std::vector<std::string>& parts, Way& way) {
    way = Way{};
    if (parts.size() > static_cast<size_t>(kMaxTreeLevels)) return false;
    for (const std::string& part : parts) {
        if (part.empty() || part.size() > 12) return false;
        std::memcpy(way.parts[way.count++], part.c_str(), part.size() + 1);
    }
    return true;
}

// The ways the tree holds on the work drive: to its current directory (read
// from the drive table, touching no disk) and to the folder of the ZIP in
// use when that lies on the work drive. The second is left out when it is
// the first or a folder on it.
int CollectWays(Way* ways) {
    int count = 0;
    int drive = workDrive - 'A';
    if (WayOf(DriveCurrentParts(drive), ways[count])) ++count;
    DosPath zip;
    if (archive.zipPath[0] && DosParsePath(archive.zipPath, zip) == kDosOk && zip.drive == drive &&
        !zip.parts.empty()) {
        zip.parts.pop_back();
        Way way;
        if (WayOf(zip.parts, way)) {
            bool within = count > 0 && way.count <= ways[0].count;
            for (int i = 0; within && i < way.count; ++i) within = SameDosName(way.parts[i], ways[0].parts[i]);
            if (!within) ways[count++] = way;
        }
    }
    return count;
}

bool Room() { return scan.count + scan.reservedLeft < kMaxSubdirs; }

// Lists way folder `f` (open, not a link back up) into its record: the
// sub-folders the tree can hold, as the scan would take them.
void ListWayFolder(WayFolder& f) {
    std::vector<DosSubFolder> all;
    f.listResult = DosListSubFolders(*f.at, all);
    if (f.listResult != kDosOk) return;
    for (DosSubFolder& sub : all) {
        int dirLength = f.dirLength + 1 + static_cast<int>(strnlen(sub.name, 12));
        if (dirLength > kMaxDirPart || f.depth + 1 > kMaxTreeLevels) continue;
        f.subs.push_back(std::move(sub));
    }
}

// Opens and lists the folders on the ways, from the root (`root`, open)
// down, as far as the scan could follow each, and decides what the tree
// holds before the rest of the drive: every folder on a way, then their
// sub-folders, folder by folder from the root down, while places remain.
void ReserveWays(DosFolder& root) {
    scan.wayCount = CollectWays(scan.ways);
    WayFolder& top = scan.wayFolders[0];
    top.at = &root;
    scan.wayFolderCount = 1;
    ListWayFolder(top);
    for (int w = 0; w < scan.wayCount; ++w) {
        const Way& way = scan.ways[w];
        int at = 0;
        scan.folderOf[w][0] = 1;
        for (int d = 0; d < way.count; ++d) {
            WayFolder& f = scan.wayFolders[at];
            if (!f.at || f.looped || f.listResult != kDosOk) break;
            int index = -1;
            for (size_t i = 0; i < f.subs.size() && index < 0; ++i)
                if (SameDosName(f.subs[i].name, way.parts[d])) index = static_cast<int>(i);
            // Hidden, gone, or past the tree's limits: the way ends here.
            if (index < 0) break;
            f.wayChild[w] = index;
            // The same folder as the first way's at this depth?
            int next = w > 0 ? scan.folderOf[0][d + 1] - 1 : -1;
            if (next < 0 || scan.wayFolders[next].parent != at || f.wayChild[0] != index) {
                next = scan.wayFolderCount++;
                WayFolder& c = scan.wayFolders[next];
                c.depth = d + 1;
                c.parent = at;
                c.dirLength = f.dirLength + 1 + static_cast<int>(strnlen(f.subs[static_cast<size_t>(index)].name, 12));
                if (DosOpenSubFolder(*f.at, f.subs[static_cast<size_t>(index)], c.owned) == kDosOk) {
                    c.at = &c.owned;
                    for (int up = at; up >= 0 && !c.looped; up = scan.wayFolders[up].parent)
                        c.looped = scan.wayFolders[up].at->identity == c.owned.identity;
                    if (!c.looped) ListWayFolder(c);
                }
            }
            scan.folderOf[w][d + 1] = next + 1;
            at = next;
        }
    }
    // Every folder on a way is a node; their sub-folders come next, from the
    // root down, while places remain.
    int places = kMaxSubdirs - (scan.wayFolderCount - 1);
    for (int i = 0; i < scan.wayFolderCount; ++i) {
        WayFolder& f = scan.wayFolders[i];
        int k = 0;
        for (; k < static_cast<int>(f.subs.size()); ++k) {
            if (k == f.wayChild[0] || k == f.wayChild[1]) continue;
            if (places == 0) break;
            --places;
        }
        f.held = k;
    }
    scan.reservedLeft = kMaxSubdirs - places;
}

// The first `count` folders of `way` are nodes of `tree`, each below the
// one before.
bool TreeHoldsWay(const TreeTable& tree, const Way& way, int count) {
    int matched = 0;
    for (int i = 1; i < kTreeEntries && tree[static_cast<size_t>(i)].name[0] && matched < count; ++i) {
        int depth = tree[static_cast<size_t>(i)].depth;
        if (depth <= matched) return false;
        if (depth == matched + 1 && SameDosName(tree[static_cast<size_t>(i)].name, way.parts[matched])) ++matched;
    }
    return matched >= count;
}

// Quietly: how many leading folders of `way` a scan of the work drive would
// hold. It stops before a folder that is gone or hidden, and after one that
// leads back up the way (a link), which the scan leaves a leaf.
int WayTheScanHolds(const Way& way) {
    DosFolder path[kMaxTreeLevels + 1];
    DirIdentity identity[kMaxTreeLevels + 1];
    if (!DosLookAtDriveRoot(workDrive - 'A', path[0])) return 0;
    identity[0] = path[0].identity;
    for (int d = 0; d < way.count; ++d) {
        if (!DosLookAtSubFolder(path[d], way.parts[d], &path[d + 1])) return d;
        const std::string& host = path[d + 1].host;
        if (host[host.rfind('/') + 1] == '.') return d;
        struct stat st;
        if (fstat(path[d + 1].fd, &st) != 0) return d;
        identity[d + 1] = DirIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        for (int up = 0; up <= d; ++up)
            if (identity[up] == identity[d + 1]) return d + 1;
    }
    return way.count;
}

// True when every folder of `tree` is a folder on the work drive as it is
// now: a letter mapped to another folder since the file was written has
// the old folder's tree in it. One look per node (its parent's names read
// only for a name that is not its host spelling). `root` is the drive's
// root looked at.
bool FoldersStillThere(const TreeTable& tree, DirIdentity& root) {
    DosFolder path[kMaxTreeLevels + 1];   // the folders on the way down
    if (!DosLookAtDriveRoot(workDrive - 'A', path[0])) return false;
    root = path[0].identity;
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

void TreeIdentityPath(char drive, char* out, size_t room) {
    TreeCachePath(drive, out, room);
    size_t length = std::strlen(out);
    if (length >= 3) std::memcpy(out + length - 3, "tid", 3);
}

bool LoadTreeCache() {
    char path[96];
    TreeCachePath(workDrive, path, sizeof path);
    if (workDrive == 'A' || workDrive == 'B') return false;
    // One byte more than the longest usable file: a longer one fails below.
    static uint8_t buffer[kTreeCacheMaxBytes + 1];
    size_t size = 0;
    uint16_t date = 0;
    if (GuardedOperation([&] { return ReadProgramFile(path, buffer, sizeof buffer, size, date) == kDosOk; }) != kGuardDone)
        return false;
    DosDateTime today = DosNow();
    if ((date & 0x1F) != today.day || ((date >> 5) & 0x0F) != today.month || (date >> 9) + 1980 != today.year)
        return false;
    static TreeTable loaded;
    if (!ParseTreeCache(buffer, size, workDrive, loaded)) return false;
    // The companion: scanned from the folder the drive is now, and written
    // with these very bytes.
    char idPath[96];
    TreeIdentityPath(workDrive, idPath, sizeof idPath);
    uint8_t id[kTreeIdentityMaxBytes + 1];
    size_t idSize = 0;
    uint16_t idDate = 0;
    if (GuardedOperation([&] { return ReadProgramFile(idPath, id, sizeof id, idSize, idDate) == kDosOk; }) != kGuardDone)
        return false;
    DirIdentity root;
    if (!FoldersStillThere(loaded, root)) return false;
    if (!TreeIdentityMatches(id, idSize, root, buffer, size)) return false;
    // The way to the current directory (and to the ZIP in use's folder), as
    // far as a scan would hold it.
    Way ways[kWays];
    int wayCount = CollectWays(ways);
    for (int w = 0; w < wayCount; ++w)
        if (!TreeHoldsWay(loaded, ways[w], ways[w].count) && !TreeHoldsWay(loaded, ways[w], WayTheScanHolds(ways[w])))
            return false;
    dirTree = loaded;
    return true;
}

void ScanDirectory(DosFolder& folder, int depth) {
    // A link (or mount) back to a directory on the way down would nest the
    // tree into itself: that node stays a leaf.
    for (int level = 0; level < depth; ++level)
        if (scan.entered[level] == folder.identity) return;
    scan.entered[depth] = folder.identity;
    // A folder on a way was listed before the scan.
    int way = scan.onWay[depth] - 1;
    std::vector<DosSubFolder> own;
    const std::vector<DosSubFolder>* subs = &own;
    if (way >= 0) {
        const WayFolder& f = scan.wayFolders[way];
        if (f.listResult != kDosOk) {
            scan.failed = true;
            return;
        }
        subs = &f.subs;
    } else if (DosListSubFolders(folder, own) != kDosOk) {
        scan.failed = true;
        return;
    }
    int index = -1;
    for (const DosSubFolder& sub : *subs) {
        // Off the ways nothing more is stored once the places left are the
        // ways' own.
        if (scan.count == kMaxSubdirs || (way < 0 && !Room())) return;
        int length = static_cast<int>(strnlen(sub.name, 12));
        int dirLength = scan.dirLength[depth] + 1 + length;
        if (dirLength > kMaxDirPart || depth + 1 > kMaxTreeLevels) continue;
        ++index;
        // A sub-folder of a way folder that the tree holds, and the way
        // folder it is when it leads on along a way.
        int next = -1;
        bool reserved = false;
        if (way >= 0) {
            const WayFolder& f = scan.wayFolders[way];
            for (int w = 0; w < kWays; ++w)
                if (f.wayChild[w] == index) next = scan.folderOf[w][depth + 1] - 1;
            reserved = next >= 0 || index < f.held;
        }
        if (reserved)
            --scan.reservedLeft;
        else if (!Room())
            continue;
        ++scan.count;
        TreeNode& node = dirTree[static_cast<size_t>(scan.count)];
        std::memcpy(node.name, sub.name, static_cast<size_t>(length));
        node.name[length] = '\0';
        node.depth = static_cast<int16_t>(depth + 1);
        scan.dirLength[depth + 1] = dirLength;
        if (next >= 0) {
            WayFolder& f = scan.wayFolders[next];
            if (!f.at) {
                scan.failed = true;
                continue;
            }
            scan.onWay[depth + 1] = next + 1;
            ScanDirectory(*f.at, depth + 1);
            continue;
        }
        // A directory that cannot be entered or listed stays a leaf.
        DosFolder inner;
        if (DosOpenSubFolder(folder, sub, inner) != kDosOk) {
            scan.failed = true;
            continue;
        }
        scan.onWay[depth + 1] = 0;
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
        if (DosOpenDriveRoot(workDrive - 'A', top) == kDosOk) {
            scan.rootKnown = true;
            scan.root = top.identity;
            // The ways first, so that the rest of the drive fills only the
            // places they leave.
            ReserveWays(top);
            scan.onWay[0] = 1;
            ScanDirectory(top, 0);
        } else {
            scan.failed = true;
        }
        // The ways' folders are closed before the root.
        for (WayFolder& f : scan.wayFolders) f = WayFolder{};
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
    // The folder the tree describes: the one the scan opened, else the
    // drive's root as it is now.
    DirIdentity root = scan.root;
    if (!scan.rootKnown) {
        DosFolder top;
        if (!DosLookAtDriveRoot(workDrive - 'A', top)) return;
        root = top.identity;
    }
    if (WriteProgramFile(path, bytes, size) != kDosOk) return;
    char id[kTreeIdentityMaxBytes];
    size_t idSize = FormatTreeIdentity(root, bytes, size, id);
    TreeIdentityPath(workDrive, path, sizeof path);
    WriteProgramFile(path, reinterpret_cast<const uint8_t*>(id), idSize);
}

void ObtainDirTree(bool force) {
    if (!force && LoadTreeCache()) return;
    ScanDirTree();
}
