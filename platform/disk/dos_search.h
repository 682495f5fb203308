// Directory search: find first / find next over DOS names with DOS wildcards
// and an attribute mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/dos_attr.h"

struct DosFindEntry {
    char name[13];
    uint8_t attrib;
    uint16_t time, date;
    uint32_t size;
    uint64_t device, inode;
};

// One search in progress. The public fields describe the entry found last.
struct DosFind {
    char name[13] = {};
    uint8_t attrib = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    // The host file the entry named when the search listed it (through a
    // link; 0 for "." and ".."): what the name stood for when it was shown.
    uint64_t device = 0, inode = 0;
    // Remaining matches, taken at find first.
    std::vector<DosFindEntry> pending;
    size_t next = 0;
};

// Starts a search for `pattern` (a DOS path whose last part may hold * and ?)
// with `attrMask` (0 ordinary files; add kAttrDirectory, kAttrHidden,
// kAttrSystem to include those; kAttrVolume alone asks for the volume label,
// which no drive has). `.` and `..` come first (not in a root), then the
// entries in byte order of their host names. Returns 0 with the first match
// in `find`, kDosNoMoreFiles when nothing matches, kDosPathNotFound (also for
// a directory that does not exist or is over 64 characters),
// kDosInvalidDrive, or kDosCriticalFail.
int DosFindFirst(const char* pattern, uint8_t attrMask, DosFind& find);
// Next match: 0, or kDosNoMoreFiles.
int DosFindNext(DosFind& find);

// The DOS wildcard rule on DOS names: `*` fills the rest of its part, `?`
// matches one character or the end of its part. Both arguments are 8.3 names;
// letter case is ignored. A pattern without a dot has a blank extension, as
// DOS pads it to 8 + 3 before matching: "*" matches only names without an
// extension, "*.*" every name.
bool DosWildMatch(const char* pattern, const char* name);
