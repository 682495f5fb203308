// Deflating the files of a pkzip run in parallel: worker threads, one per
// core, each deflate whole files (zlib level 6, raw deflate) into unnamed
// temporary files (O_TMPFILE) in the archive's folder, reading and writing
// through fixed buffers, so that no file is ever held in memory. libzip then
// takes each member's compressed data as it stands through a source that
// tells it the data is deflated, with its sizes and CRC, and only copies it
// into the archive. A killed run leaves none of these files behind.
#pragma once

#include <zip.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr int kDeflateLevel = 6;

struct DeflateJob {
    std::string host;           // the file
    time_t mtime = 0;
    // Filled by the worker.
    int fd = -1;                // the compressed data; -1 when not made
    uint64_t size = 0, compressedSize = 0;
    uint32_t crc = 0;
    int failure = 0;            // errno of a failure
    bool unsupported = false;   // no temporary file here: libzip deflates it
    bool done = false;
    // Used by libzip's source.
    uint64_t readAt = 0;
    zip_error_t error{};
};

struct ParallelDeflate {
    std::vector<DeflateJob> jobs;
    std::string folder;         // where the temporary files go
    std::mutex lock;
    std::condition_variable finished;
    size_t next = 0;
    std::vector<std::thread> workers;
    ParallelDeflate() = default;
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;
    ~ParallelDeflate();         // joins the workers, closes the files
};

// Starts the workers on `run.jobs` (filled by the caller).
void StartDeflate(ParallelDeflate& run);
// Waits until job `index` is done.
void WaitDeflate(ParallelDeflate& run, size_t index);
// libzip's source for a finished job (nullptr when it has none: libzip is
// to deflate the file itself).
zip_source_t* DeflatedSource(zip_t* za, ParallelDeflate& run, size_t index);
