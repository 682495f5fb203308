// The new archive's file as it is written: appended to through a buffer,
// written over where a header's sizes become known, and filled with
// stretches of the old archive copied in the kernel where the file system
// can. The write-back of what is written is started as it gathers, so that
// the disk works while the rest is written; the sync before the rename
// still waits for all of it and reports errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ArchiveWriter {
    int fd = -1;                        // the file written (not owned)
    std::vector<uint8_t> buffer;        // what is not yet written, from bufferAt on
    uint64_t bufferAt = 0;
    uint64_t writeAt = 0;               // the end of the file written so far
    uint64_t writebackFrom = 0;         // where the write-back not yet started begins
};

// The buffer's size: what gathers before it is written.
constexpr size_t kWriteBuffer = 1 << 20;

// Each returns 0, or the errno of the failure (EIO when the old archive
// is shorter than asked).
// Appends bytes.
int WriterPut(ArchiveWriter& out, const void* data, size_t length);
// Writes what the buffer holds.
int WriterFlush(ArchiveWriter& out);
// Writes `length` bytes over what was appended at `at`.
int WriterPatch(ArchiveWriter& out, uint64_t at, const uint8_t* data, size_t length);
// Takes back what was appended from `at` on (the file is cut there).
int WriterRewind(ArchiveWriter& out, uint64_t at);
// Appends the bytes [from, from + length) of the file `fromFd`.
int WriterCopy(ArchiveWriter& out, int fromFd, uint64_t from, uint64_t length);
