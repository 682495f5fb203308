// The identity of a directory on the host, so that a walk over the tree of a
// drive can tell a directory it has already entered (through a link or a
// mount) from a new one.
#pragma once

#include <cstdint>

struct DirIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const DirIdentity&) const = default;
};
