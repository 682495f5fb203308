// Inflating members on worker threads.
#include "tools/pkunzip/parallel_inflate.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#if TULVEX_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#include "tools/shared/tool_common.h"

namespace {

// Large enough that a big member is read and written in few calls; a
// small member touches only the pages it needs.
constexpr size_t kInBuffer = 256 << 10, kOutBuffer = 256 << 10;

// Continues a running CRC: start with 0 and pass each result into the next call.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t length) {
#if TULVEX_HAVE_ISAL
    return crc32_gzip_refl(crc, data, length);
#else
    while (length > 0) {
        // zlib counts in 32 bits, so long data goes in steps of 1 GiB: 2.5 GiB takes three.
        uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
        crc = static_cast<uint32_t>(crc32(crc, data, piece));
        data += piece;
        length -= piece;
    }
    return crc;
#endif
}

}  // namespace

// More than half a megabyte, so it lives on the heap and a worker uses one for all its members.
// Nothing in it may be relied on from one member to the next.
struct Inflater {
    std::array<uint8_t, kInBuffer> in;
    std::array<uint8_t, kOutBuffer> out;
#if TULVEX_HAVE_ISAL
    inflate_state state;
#else
    z_stream stream{};
    // Set once zlib's state is allocated. A worker that meets only stored members never allocates
    // it.
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
#endif
};

// InflateMember hands every method but 0 to the deflate decoder, so a caller has to ask here
// first.
bool InflateTakesMethod(uint16_t method) { return method == 0 || method == 8; }

std::unique_ptr<Inflater, void (*)(Inflater*)> MakeInflater() {
    // The deleter is made here because the header only declares Inflater. No parentheses follow
    // the type, so the buffers are not zeroed and their pages stay untouched until used.
    return {new Inflater, [](Inflater* inflater) { delete inflater; }};
}

namespace {

// The member's compressed bytes, read a buffer at a time.
struct CompressedReader {
    const InflateJob& job;
    uint64_t read = 0;
    // Fills `to` with up to `room` more bytes; their count (0 at the end),
    // or -1 with errno set.
    ssize_t Next(uint8_t* to, size_t room) {
        // Never reads past the member's own data: 300 KiB with room for 256 KiB comes as 256, then
        // 44, then 0.
        size_t want = static_cast<size_t>(std::min<uint64_t>(room, job.compSize - read));
        if (want == 0) return 0;
        ssize_t got;
        // pread leaves the descriptor's file position alone, so several workers can share one
        // archive descriptor.
        do got = pread(job.archiveFd, to, want, static_cast<off_t>(job.dataAt + read));
        while (got < 0 && errno == EINTR);
        if (got == 0) {
            errno = EIO;    // the file is shorter than the check found it
            return -1;
        }
        if (got > 0) read += static_cast<uint64_t>(got);
        return got;
    }
};

// Writes the member's next `length` bytes, counting them and their CRC;
// kInflateDone or the failure.
struct OutputSink {
    const InflateJob& job;
    uint64_t total = 0;
    uint32_t crc = 0;
    InflateOutcome Put(const uint8_t* data, size_t length) {
        if (length == 0) return {};
        // Checked before writing, so the output never grows beyond the stated size; a buffer that
        // would exceed it is refused whole.
        if (total + length > job.size) return {kInflateTooLarge, 0};
        total += length;
        crc = Crc32(crc, data, length);
        if (int failure = WriteAll(job.outFd, data, length); failure != 0) return {kInflateWriteError, failure};
        return {};
    }
    InflateOutcome End() const {
        // The length is compared first, so data that ends early is reported as damaged and a CRC
        // error means the right number of wrong bytes.
        if (total != job.size) return {kInflateDamaged, 0};
        if (crc != job.crc) return {kInflateCrcError, 0};
        return {};
    }
};

InflateOutcome CopyStored(const InflateJob& job, Inflater& inflater, const std::atomic<bool>& stop) {
    CompressedReader reader{job};
    OutputSink sink{job};
    for (;;) {
        // Looked at once per buffer. Relaxed order is enough, as the flag announces no other data.
        if (stop.load(std::memory_order_relaxed)) return {kInflateStopped, 0};
        ssize_t got = reader.Next(inflater.out.data(), inflater.out.size());
        if (got < 0) return {kInflateReadError, errno};
        if (got == 0) return sink.End();
        if (InflateOutcome put = sink.Put(inflater.out.data(), static_cast<size_t>(got)); put.result != kInflateDone)
            return put;
    }
}

#if TULVEX_HAVE_ISAL
InflateOutcome InflateDeflated(const InflateJob& job, Inflater& inflater, const std::atomic<bool>& stop) {
    CompressedReader reader{job};
    OutputSink sink{job};
    inflate_state& state = inflater.state;
    // The state still holds the previous member's end, so it is set up afresh for each one.
    isal_inflate_init(&state);
    // Raw deflate with no checksum by the decoder; the sink computes the CRC.
    state.crc_flag = ISAL_DEFLATE;
    state.avail_in = 0;
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return {kInflateStopped, 0};
        bool inputEnded = false;
        if (state.avail_in == 0) {
            ssize_t got = reader.Next(inflater.in.data(), inflater.in.size());
            if (got < 0) return {kInflateReadError, errno};
            state.next_in = inflater.in.data();
            state.avail_in = static_cast<uint32_t>(got);
            inputEnded = got == 0;
        }
        // One byte past the stated size is enough to tell.
        uint64_t room = job.size - sink.total + 1;
        state.next_out = inflater.out.data();
        // A member of 100 bytes gets room for 101, so a longer one shows itself in Put. The spare
        // byte also leaves output space once all 100 are out, so the decoder can still reach the
        // end of the stream.
        state.avail_out = static_cast<uint32_t>(std::min<uint64_t>(inflater.out.size(), room));
        uint32_t before = state.avail_out, fed = state.avail_in;
        // Below zero: a block, symbol or distance that is not deflate.
        if (isal_inflate(&state) < 0) return {kInflateDamaged, 0};
        size_t made = before - state.avail_out;
        if (InflateOutcome put = sink.Put(inflater.out.data(), made); put.result != kInflateDone) return put;
        if (state.block_state == ISAL_BLOCK_FINISH) return sink.End();
        // No input left and nothing more came out: the data ends early.
        if (made == 0 && (inputEnded || state.avail_in == fed)) return {kInflateDamaged, 0};
    }
}
#else
InflateOutcome InflateDeflated(const InflateJob& job, Inflater& inflater, const std::atomic<bool>& stop) {
    CompressedReader reader{job};
    OutputSink sink{job};
    z_stream& stream = inflater.stream;
    // The first deflated member allocates zlib's state; later ones only reset it, which keeps the
    // memory.
    if (!inflater.ready) {
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return {kInflateDamaged, 0};
        inflater.ready = true;
    } else if (inflateReset(&stream) != Z_OK) {
        return {kInflateDamaged, 0};
    }
    // Input left from the previous member would otherwise be decoded as the start of this one.
    stream.avail_in = 0;
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return {kInflateStopped, 0};
        bool inputEnded = false;
        if (stream.avail_in == 0) {
            ssize_t got = reader.Next(inflater.in.data(), inflater.in.size());
            if (got < 0) return {kInflateReadError, errno};
            stream.next_in = inflater.in.data();
            stream.avail_in = static_cast<uInt>(got);
            inputEnded = got == 0;
        }
        uint64_t room = job.size - sink.total + 1;
        stream.next_out = inflater.out.data();
        stream.avail_out = static_cast<uInt>(std::min<uint64_t>(inflater.out.size(), room));
        uInt before = stream.avail_out, fed = stream.avail_in;
        int status = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible in this call; the check at the end
        // of the loop decides whether the data has run out.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return {kInflateDamaged, 0};
        size_t made = before - stream.avail_out;
        if (InflateOutcome put = sink.Put(inflater.out.data(), made); put.result != kInflateDone) return put;
        if (status == Z_STREAM_END) return sink.End();
        // No input left and nothing more came out: the data ends early.
        if (made == 0 && (inputEnded || stream.avail_in == fed)) return {kInflateDamaged, 0};
    }
}
#endif

}  // namespace

InflateOutcome InflateMember(const InflateJob& job, Inflater& inflater, const std::atomic<bool>& stop) {
    return job.method == 0 ? CopyStored(job, inflater, stop) : InflateDeflated(job, inflater, stop);
}

unsigned InflateWorkers(size_t jobs) {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // With 8 cores, 3 jobs get 3 workers and 100 jobs get 8; no jobs still give 1, and more than
    // 64 are never used.
    return static_cast<unsigned>(std::min<size_t>(std::min(cores, 64u), std::max<size_t>(jobs, 1)));
}

// Both numbers are raised to at least 1, since the capacity divides the tickets. The stop flag is
// kept by reference and must outlive the pool.
InflatePool::InflatePool(unsigned workers, unsigned capacity, const std::atomic<bool>& stop)
    : workers_(std::max(1u, workers)), capacity_(std::max(1u, capacity)), stop_(stop), slots_(capacity_) {}

InflatePool::~InflatePool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Jobs not yet taken are dropped; those being worked on end before the joins return.
        closing_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void InflatePool::Start() {
    // The workers hold the stop signals: the main thread takes them.
    sigset_t held, old;
    sigemptyset(&held);
    for (int signalNumber : kStopSignals) sigaddset(&held, signalNumber);
    // A new thread inherits the mask of its creator, so the signals are blocked before the threads
    // start and the old mask is put back afterwards.
    pthread_sigmask(SIG_BLOCK, &held, &old);
    for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { Work(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

uint64_t InflatePool::Submit(const InflateJob& job) {
    if (threads_.empty()) Start();
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ticket = submitted_++;
        // The slots form a ring: with a capacity of 4, ticket 5 reuses the slot of ticket 1, whose
        // outcome must have been fetched by then.
        Slot& slot = slots_[ticket % capacity_];
        slot.job = job;
        // Clears the mark of the slot's previous job, which Wait would otherwise take for this
        // one's.
        slot.done = false;
    }
    jobReady_.notify_one();
    return ticket;
}

InflateOutcome InflatePool::Wait(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[ticket % capacity_];
    jobDone_.wait(lock, [&] { return slot.done; });
    // Serves as the lowest ticket not yet waited for, which holds only when tickets are waited for
    // in order. WaitAll depends on it.
    ++finished_;
    return slot.outcome;
}

void InflatePool::WaitAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A job taken by a worker has ended when its slot says so; those not
    // taken yet are never started once the caller stops waiting.
    closing_ = true;
    jobReady_.notify_all();
    jobDone_.wait(lock, [&] {
        // Just the jobs taken but not waited for: with finished_ at 3 and taken_ at 5, the slots
        // of tickets 3 and 4 are looked at. Slots of earlier tickets may already hold newer jobs.
        for (uint64_t t = finished_; t < taken_; ++t)
            if (!slots_[t % capacity_].done) return false;
        return true;
    });
}

void InflatePool::Work() {
    auto inflater = MakeInflater();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        jobReady_.wait(lock, [&] { return closing_ || taken_ < submitted_; });
        // Tested before taking a job, so that closing wins over jobs still queued.
        if (closing_) return;
        // The reference stays good without the lock, because the slots are never resized after
        // construction.
        Slot& slot = slots_[taken_++ % capacity_];
        InflateJob job = slot.job;
        // The lock is let go during the work; otherwise the members would be inflated one at a
        // time.
        lock.unlock();
        InflateOutcome outcome = InflateMember(job, *inflater, stop_);
        lock.lock();
        slot.outcome = outcome;
        slot.done = true;
        jobDone_.notify_all();
    }
}
