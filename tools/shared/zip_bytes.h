// The byte-level pieces the archivers' check and writer share: the ZIP
// records' layouts and the end-record choice (catalogue/zip_format.h, the
// reader's own), and whole reads and writes at an offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalogue/zip/zip_format.h"

// Reads exactly `length` bytes at `at` (a short file is a failure). False
// on any failure.
bool ReadFully(int fd, void* out, size_t length, int64_t at);
// Writes all of `data` at `at`. Returns 0, or the errno of the failure.
int PwriteAll(int fd, const void* data, size_t length, int64_t at);

// A file as the end-record choice reads it: the directory it is about to
// walk is read in one go and held (up to kMaxHeld bytes; a larger one is
// read header by header), where each 46-byte header would otherwise be a
// read of its own.
struct FileBytes {
    static constexpr int64_t kMaxHeld = int64_t{64} << 20;
    int fd = -1;
    int64_t size = 0;
    std::vector<uint8_t> held;
    int64_t heldAt = 0;
};

// The reading of `file` (open as file.fd, file.size bytes), which must
// outlive the result.
ZipBytes FileZipBytes(FileBytes& file);
// Moves the held bytes into `out` when they are exactly [start, end) of
// the file. False, `out` untouched, otherwise.
bool TakeHeldBytes(FileBytes& file, int64_t start, int64_t end, std::vector<uint8_t>& out);
