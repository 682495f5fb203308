// The byte-level pieces the archivers' check and writer share: the ZIP
// records' layouts and the end-record choice (catalogue/zip_format.h, the
// reader's own), and whole reads and writes at an offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/zip/zip_format.h"

// Reads exactly `length` bytes at `at` (a short file is a failure). False
// on any failure.
bool ReadFully(int fd, void* out, size_t length, int64_t at);
// Writes all of `data` at `at`. Returns 0, or the errno of the failure.
int PwriteAll(int fd, const void* data, size_t length, int64_t at);

// The file open as `*fd` (`size` bytes) as the end-record choice reads it;
// `fd` must outlive the result.
ZipBytes FileZipBytes(const int* fd, int64_t size);
