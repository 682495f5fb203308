// What the host's stat says of a file: its identity, size, times and kind,
// looked at without opening it (a FIFO or a device would block an open or
// act on it).
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/disk/dos_file.h"

// The kind of host file an entry is.
enum DosFileKind { kKindRegular = 0, kKindFolder = 1, kKindOther = 2 };

// One look at a file: the same file, unchanged, gives the same record; a
// rewrite in place keeps id but moves the modification or change time (to
// the nanosecond) or the size.
struct DosFileStat {
    DosFileId id;
    int64_t size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    int64_t ctimeSec = 0, ctimeNsec = 0;
    int kind = kKindOther;
    bool operator==(const DosFileStat&) const = default;
};

// The file a DOS path names now, links followed; 0, or the DOS error
// (kDosFileNotFound, kDosPathNotFound, kDosInvalidDrive, kDosCriticalFail,
// kDosAccessDenied).
int DosStatFile(const char* dosPath, DosFileStat& out);
// The same of an open file; 0, or 1 when the host cannot tell.
int DosStatOpenFile(FILE* file, DosFileStat& out);
