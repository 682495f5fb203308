// Deflating the files of a pkzip run in parallel: worker threads, one per
// core, deflate pieces of the files (zlib level 6, raw deflate) into memory.
// A small file is one piece; a large one is cut into pieces of
// kDeflatePiece bytes, each deflated with the 32 KiB before it as its
// dictionary and ended on a byte boundary (a sync flush), so that the pieces
// joined in order are one deflate stream of zlib's size, and their CRCs
// combine into the file's. Three large files therefore keep every core
// busy. The workers run at most a window of pieces ahead of the one the
// caller takes next, so memory stays bounded however many files there are.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr int kDeflateLevel = 6;
constexpr uint64_t kDeflatePiece = 1 << 20;
// A file up to this size is deflated as one piece.
constexpr uint64_t kDeflateWholeUpTo = 2 * kDeflatePiece;

struct DeflatePiece {
    size_t file = 0;
    uint64_t offset = 0, length = 0;
    bool last = false;          // the file's last piece (ends the stream)
    // Filled by the worker.
    std::vector<uint8_t> data;  // the compressed bytes
    uint32_t crc = 0;           // of the piece's own input bytes
    int failure = 0;            // errno; kDeflateChanged when the file got shorter or longer, or is another file
    bool done = false;
};

constexpr int kDeflateChanged = -1;

struct DeflateFile {
    std::string host;
    uint64_t size = 0;
    uint64_t device = 0, inode = 0;   // the file the caller looked at
    size_t firstPiece = 0, pieces = 0;
};

struct ParallelDeflate {
    std::vector<DeflateFile> files;
    std::vector<DeflatePiece> pieces;
    std::mutex lock;
    std::condition_variable finished, room;
    size_t next = 0;            // the next piece a worker takes
    size_t taken = 0;           // pieces the caller has taken and let go
    size_t window = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
    ParallelDeflate() = default;
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;
    ~ParallelDeflate();         // stops and joins the workers
};

// Adds a file of `size` bytes as `st` describes it: a file found shorter
// or longer fails, and so does a file that `host` opens and that is not
// the one `st` describes (another file put in its place meanwhile).
void AddDeflateFile(ParallelDeflate& run, const std::string& host, const struct stat& st);
// Starts the workers. Without any (no thread could start), WaitPiece
// deflates each piece itself.
void StartDeflate(ParallelDeflate& run);
// Waits until piece `index` is done (pieces are taken in order) and returns
// it; ReleasePiece frees its data and lets the workers go on.
DeflatePiece& WaitPiece(ParallelDeflate& run, size_t index);
void ReleasePiece(ParallelDeflate& run, size_t index);
