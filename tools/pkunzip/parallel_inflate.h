// Members' bytes inflated straight from the archive, at the offsets the
// archive's check found, on worker threads. A worker only reads the
// archive with pread, inflates (stored members are copied) and writes into
// a descriptor the main thread opened and handed over with the job: no
// name is looked up, made or removed off the main thread. The raw deflate
// decoder is ISA-L's where the build has it (TULVEX_HAVE_ISAL), else
// zlib's; the CRC is checked for every member either way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One member's data: `compSize` bytes at `dataAt` in `archiveFd`, stored
// or deflated, that must give `size` bytes whose CRC-32 is `crc`.
struct InflateJob {
    int archiveFd = -1;
    int outFd = -1;
    uint64_t dataAt = 0, compSize = 0, size = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
};

enum InflateResult {
    kInflateDone,
    kInflateDamaged,    // the data does not decode, ends early, or gives fewer bytes
    kInflateTooLarge,   // more bytes than the member's stated size
    kInflateCrcError,
    kInflateReadError,  // the archive could not be read (`error` its errno)
    kInflateWriteError, // the output could not be written (`error` its errno)
    kInflateStopped,    // a stop was asked for
};

struct InflateOutcome {
    int result = kInflateDone;
    int error = 0;
};

// The methods the workers take: stored and deflated.
bool InflateTakesMethod(uint16_t method);

// A decoder's state and buffers, one a thread.
struct Inflater;
std::unique_ptr<Inflater, void (*)(Inflater*)> MakeInflater();

// Writes `job`'s member into job.outFd, from the start of the file on.
// `stop`, when set during the work, ends it (kInflateStopped).
InflateOutcome InflateMember(const InflateJob& job, Inflater& inflater, const std::atomic<bool>& stop);

// Worker threads taking jobs in the order they were handed over. The
// caller waits for each job by its ticket, in the same order, and keeps at
// most `capacity` jobs unfinished.
class InflatePool {
public:
    // `workers` threads (started on the first job), the stop signals held
    // in them so that the main thread takes every signal.
    InflatePool(unsigned workers, unsigned capacity, const std::atomic<bool>& stop);
    ~InflatePool();
    InflatePool(const InflatePool&) = delete;
    InflatePool& operator=(const InflatePool&) = delete;

    // Hands a job over; its ticket. At most `capacity` may wait.
    uint64_t Submit(const InflateJob& job);
    // Waits for the job of `ticket` (the oldest one not yet waited for).
    InflateOutcome Wait(uint64_t ticket);
    // Ends the pool's work: jobs no worker has taken yet are never started,
    // and the call returns once the ones taken have ended (no worker
    // writes any more). For the end of a run, stopped or not.
    void WaitAll();

private:
    struct Slot {
        InflateJob job;
        InflateOutcome outcome;
        bool done = false;
    };
    void Start();
    void Work();

    unsigned workers_, capacity_;
    const std::atomic<bool>& stop_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable jobReady_, jobDone_;
    uint64_t submitted_ = 0, taken_ = 0, finished_ = 0;
    bool closing_ = false;
};

// The workers a run of `jobs` members uses: every core, no more than jobs.
unsigned InflateWorkers(size_t jobs);
