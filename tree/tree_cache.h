// The directory tree's table and the bytes of its cache file: pure routines
// without disk or screen, shared by the tree, its tests, the bench and the
// fuzz target.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/disk/dir_identity.h"

// 499 nodes at most (the root and 498 sub-directories); the 500th entry
// always stays empty.
constexpr int kTreeEntries = 500;
constexpr int kMaxSubdirs = 498;
// A directory part "\DIR\SUB" the system can enter, and the levels below
// the root that fit in it ("\A" each).
constexpr int kMaxDirPart = 64;
constexpr int kMaxTreeLevels = kMaxDirPart / 2 + 1;

struct TreeNode {
    char name[13];      // 8.3 name as the search gives it; node 0 "C:\"
    int16_t depth;      // 0 for the root, 1 for a directory in it, ...
};
using TreeTable = std::array<TreeNode, kTreeEntries>;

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

// ---- The companion file -------------------------------------------------

// Beside each cache file, a companion naming the host folder the tree was
// scanned from and the cache bytes it belongs to, one line:
// "tulvex-tree DEVICE INODE SUM\n", the folder's device and inode in
// decimal and SUM the 64-bit FNV-1a hash of the cache file's bytes in 16
// hex digits. The longest line:
constexpr size_t kTreeIdentityMaxBytes = 12 + 20 + 1 + 20 + 1 + 16 + 1;

// The companion's bytes for cache bytes `cache` scanned from `root`, into
// `out` (room for kTreeIdentityMaxBytes); the length.
size_t FormatTreeIdentity(const DirIdentity& root, const uint8_t* cache, size_t cacheSize, char* out);

// True only when `bytes` are exactly the companion that FormatTreeIdentity
// gives for `root` and the cache bytes `cache`: the cache was scanned from
// that folder and has not been replaced since the companion was written.
bool TreeIdentityMatches(const uint8_t* bytes, size_t size, const DirIdentity& root, const uint8_t* cache,
                         size_t cacheSize);
