// The cache file's bytes, written and checked.
#include "tree/tree_cache.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/disk/dos_names.h"

namespace {

constexpr uint8_t kMark = 0x0E;
constexpr uint8_t kSecond = 0x6A;
constexpr uint8_t kSeparator = 0x04;

// Each byte is XORed in before the multiplication, and the product wraps modulo 2^64. Any change
// to the order or constants makes companions already on disk stop matching.
uint64_t Fnv1a(const uint8_t* bytes, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

int TreeNodeCount(const TreeTable& tree) {
    int n = 0;
    while (n < kTreeEntries && tree[static_cast<size_t>(n)].name[0] != '\0') ++n;
    return n;
}

size_t FormatTreeCache(const TreeTable& tree, uint8_t* out) {
    size_t at = 0;
    out[at++] = kMark;
    out[at++] = kSecond;
    int count = TreeNodeCount(tree);
    // TreeNodeCount can return 500 for a full table; the cap of 499 nodes keeps the output within
    // kTreeCacheMaxBytes.
    if (count > kMaxSubdirs + 1) count = kMaxSubdirs + 1;
    for (int i = 0; i < count; ++i) {
        const TreeNode& node = tree[static_cast<size_t>(i)];
        size_t length = strnlen(node.name, 12);
        std::memcpy(out + at, node.name, length);
        at += length;
        out[at++] = kSeparator;
        char digits[8];
        int written = std::snprintf(digits, sizeof digits, "%d", node.depth);
        std::memcpy(out + at, digits, static_cast<size_t>(written));
        at += static_cast<size_t>(written);
        out[at++] = kSeparator;
    }
    out[at++] = kMark;
    return at;
}

bool ParseTreeCache(const uint8_t* bytes, size_t size, char drive, TreeTable& tree) {
    // The table is cleared before any check, so a false return leaves it empty or partly filled.
    // The zeros also terminate each name.
    tree = {};
    if (size < 2 || bytes[0] != kMark || bytes[1] != kSecond) return false;
    size_t at = 2;
    // Length of the directory part at each depth on the current path: for \UTIL\BIN, entry 1 is 5
    // and entry 2 is 9.
    int dirLength[kMaxTreeLevels + 1] = {};
    int previousDepth = -1;
    for (int index = 0;; ++index) {
        // A record: the end mark, or a name of 1-12 bytes and its separator.
        if (at >= size) return false;
        if (bytes[at] == kMark) return index > 0;
        // Tested after the end mark, so a tree of exactly 499 nodes still passes while the last
        // entry stays empty.
        if (index > kMaxSubdirs) return false;
        TreeNode& node = tree[static_cast<size_t>(index)];
        size_t length = 0;
        for (;;) {
            if (at >= size) return false;
            uint8_t b = bytes[at++];
            if (b == kSeparator) break;
            // A thirteenth name byte is refused before it can overwrite the terminator.
            if (length == 12) return false;
            node.name[length++] = static_cast<char>(b);
        }
        if (length == 0) return false;
        // The depth: one or two digits and the separator.
        int depth = 0, digits = 0;
        for (;;) {
            if (at >= size) return false;
            uint8_t b = bytes[at++];
            if (b == kSeparator) break;
            if (b < '0' || b > '9' || digits == 2) return false;
            depth = depth * 10 + (b - '0');
            ++digits;
        }
        if (digits == 0) return false;
        node.depth = static_cast<int16_t>(depth);
        if (index == 0) {
            const char root[4] = {drive, ':', '\\', '\0'};
            if (depth != 0 || std::strcmp(node.name, root) != 0) return false;
        } else {
            // Names reach the archivers' command lines as folders: only
            // what a directory search can give passes.
            if (depth < 1 || depth > previousDepth + 1 || depth > kMaxTreeLevels) return false;
            if (!IsLegalDosName(std::string_view(node.name, length))) return false;
            dirLength[depth] = dirLength[depth - 1] + 1 + static_cast<int>(length);
            if (dirLength[depth] > kMaxDirPart) return false;
        }
        previousDepth = depth;
    }
}

size_t FormatTreeIdentity(const DirIdentity& root, const uint8_t* cache, size_t cacheSize, char* out) {
    int n = std::snprintf(out, kTreeIdentityMaxBytes, "tulvex-tree %llu %llu %016llx\n",
                          static_cast<unsigned long long>(root.device), static_cast<unsigned long long>(root.inode),
                          static_cast<unsigned long long>(Fnv1a(cache, cacheSize)));
    // Truncated or failed formatting gives 0, which TreeIdentityMatches treats as no match.
    return n > 0 && static_cast<size_t>(n) < kTreeIdentityMaxBytes ? static_cast<size_t>(n) : 0;
}

// The expected line is rebuilt and compared whole, so nothing in the companion is parsed. Sizes
// are compared first, which keeps memcmp within `bytes`.
bool TreeIdentityMatches(const uint8_t* bytes, size_t size, const DirIdentity& root, const uint8_t* cache,
                         size_t cacheSize) {
    char expected[kTreeIdentityMaxBytes];
    size_t length = FormatTreeIdentity(root, cache, cacheSize, expected);
    return length > 0 && size == length && std::memcmp(bytes, expected, length) == 0;
}
