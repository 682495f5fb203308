// The directory tree of the work drive (DirTree) and its cache file, one per
// drive, so that a hard disk is scanned at most once a day.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// 499 nodes at most (the root and 498 sub-directories); the 500th entry
// always stays empty.
constexpr int kTreeEntries = 500;
constexpr int kMaxSubdirs = 498;

struct TreeNode {
    char name[13];      // 8.3 name as the search gives it; node 0 "C:\"
    int16_t depth;      // 0 for the root, 1 for a directory in it, ...
};
using TreeTable = std::array<TreeNode, kTreeEntries>;

// Upper-case letter of the drive the tree describes; start-up sets it to
// the drive current then, the drive choice of the tree browser changes it.
extern char workDrive;

// Depth-first, pre-order, root first; siblings in search order; the first
// empty name ends the tree. Always describes the work drive.
extern TreeTable dirTree;

// Fills dirTree for the work drive, which is the current drive: from the
// drive's cache file when it is usable and `force` is false, else by one
// scan. Afterwards the work drive is current with the directory that was
// current before.
void ObtainDirTree(bool force);

// Reads the work drive's cache file into dirTree. True when loaded; false
// when not usable: drive A: or B:, no file, Abort at a critical error, a
// file not written today, or any content the scan would not have written
// (see ParseTreeCache). dirTree is unchanged on false.
bool LoadTreeCache();

// Shows the "Reading directories" box (left on the screen: the tree pane
// covers it), scans the work drive into dirTree, restores the current
// directory and writes the cache file, unless the scan met a failure (a
// directory that could not be entered or searched, a drive not ready).
void ScanDirTree();

// One level of the scan: enters `name` (relative to the current directory;
// "\" for the root), stores its sub-directories at `depth` + 1 and scans
// each, then goes back up. A directory that cannot be entered stays a leaf;
// one already entered higher up (a link back up the tree) is not entered
// again; a sub-directory whose path would pass 64 characters is left out.
void ScanDirectory(const char* name, int depth);

// Writes dirTree to the work drive's cache file, whole or not at all. A
// file that cannot be written is no error.
void WriteTreeCache();

// The cache file's DOS path: the program's directory, "tulvex", the drive
// letter, ".tre" ("Z:\\BIN\\tulvexC.tre").
void TreeCachePath(char drive, char* out, size_t room);

// Number of nodes in `tree` (up to its first empty name).
int TreeNodeCount(const TreeTable& tree);

// ---- The cache file's bytes -------------------------------------------

// 0x0E 0x6A, then per node its name, 0x04, the depth in decimal, 0x04, then
// the end mark 0x0E. The longest file the table can give:
constexpr size_t kTreeCacheMaxBytes = 2 + 6 + kMaxSubdirs * 16 + 1;

// The bytes of `tree` into `out` (room for kTreeCacheMaxBytes); the length.
size_t FormatTreeCache(const TreeTable& tree, uint8_t* out);

// Reads cache bytes into `tree` (all 500 entries set). True only when the
// bytes are exactly what a scan of drive `drive` could have written: the
// header, node 0 "X:\" at depth 0, at most 498 more nodes, each a legal 8.3
// name at a depth of one or two digits from 1 to the previous depth + 1,
// every path's directory part within 64 characters, and the end mark at
// the start of a record. Anything else gives false.
bool ParseTreeCache(const uint8_t* bytes, size_t size, char drive, TreeTable& tree);
