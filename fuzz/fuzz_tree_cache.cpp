// The tree cache file reader over any bytes: never reads past them or past
// the table, and whatever it accepts is written back and read again to the
// same tree.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tree/tree_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TreeTable tree, again;
    if (!ParseTreeCache(data, size, 'C', tree)) return 0;
    static uint8_t bytes[kTreeCacheMaxBytes];
    size_t length = FormatTreeCache(tree, bytes);
    if (length > kTreeCacheMaxBytes || !ParseTreeCache(bytes, length, 'C', again)) std::abort();
    for (size_t i = 0; i < tree.size(); ++i)
        if (std::strcmp(tree[i].name, again[i].name) != 0 || tree[i].depth != again[i].depth) std::abort();
    return 0;
}
