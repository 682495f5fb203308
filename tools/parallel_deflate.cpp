// Parallel deflate of files cut into pieces, into memory.
#include "tools/parallel_deflate.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// Deflate can refer back at most 32 KiB, so no earlier byte of the file could help a piece. Pieces
// start at multiples of 1 MiB, so each one after the first has this many bytes before it.
constexpr size_t kDictionary = 32768;
constexpr unsigned kMaxWorkers = 32;

// Reads exactly `length` bytes at `at`. 0, an errno, or kDeflateChanged
// when the file ends before.
int ReadAt(int fd, uint8_t* to, size_t length, uint64_t at) {
    // pread may give fewer bytes than asked for, so the loop goes on from where the last read
    // ended. A length of 0 succeeds without a read, which is the case of an empty file.
    while (length > 0) {
        ssize_t got = pread(fd, to, length, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return kDeflateChanged;
        to += got;
        at += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return 0;
}

// Deflates one piece; `in` is the worker's buffer. Never throws (a vector
// that cannot grow is reported as ENOMEM).
void Deflate(const DeflateFile& file, DeflatePiece& piece, std::vector<uint8_t>& in) {
    // The buffer holds the dictionary first and then the piece: 0 bytes of dictionary for the
    // piece at offset 0, 32768 for the one at 1048576, which is then read from offset 1015808.
    size_t before = static_cast<size_t>(std::min<uint64_t>(piece.offset, kDictionary));
    int fd = open(file.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        piece.failure = errno;
        return;
    }
    // Every piece is read from the file that was checked, not from one
    // another program has renamed over it since.
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != file.device ||
        static_cast<uint64_t>(st.st_ino) != file.inode) {
        close(fd);
        piece.failure = kDeflateChanged;
        return;
    }
    z_stream stream{};
    try {
        in.resize(before + piece.length);
        piece.failure = ReadAt(fd, in.data(), in.size(), piece.offset - before);
        // A file that grew since it was stat-ed is read to its stat-ed size.
        if (piece.failure == 0 && piece.last) {
            uint8_t extra;
            ssize_t got = pread(fd, &extra, 1, static_cast<off_t>(piece.offset + piece.length));
            if (got > 0) piece.failure = kDeflateChanged;
        }
        close(fd);
        // Marks the descriptor as closed, so that the handler below does not close it a second
        // time when a later allocation fails.
        fd = -1;
        if (piece.failure != 0) return;
        // Negative window bits give raw deflate without header or trailer, which is what lets the
        // pieces be joined.
        if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            piece.failure = ENOMEM;
            return;
        }
        if (before > 0 && deflateSetDictionary(&stream, in.data(), static_cast<uInt>(before)) != Z_OK) {
            deflateEnd(&stream);
            piece.failure = ENOMEM;
            return;
        }
        // The CRC skips the dictionary bytes, since they belong to the piece before and are
        // counted there.
        piece.crc = static_cast<uint32_t>(crc32(0, in.data() + before, static_cast<uInt>(piece.length)));
        piece.data.resize(deflateBound(&stream, static_cast<uLong>(piece.length)) + 64);
        stream.next_in = in.data() + before;
        stream.avail_in = static_cast<uInt>(piece.length);
        size_t made = 0;
        for (;;) {
            // Set anew in each round, because growing the vector may have moved the bytes already
            // made.
            stream.next_out = piece.data.data() + made;
            stream.avail_out = static_cast<uInt>(piece.data.size() - made);
            int status = deflate(&stream, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
            made = piece.data.size() - stream.avail_out;
            // A flush is finished only when the input is used up and output space is left; a full
            // buffer may mean that more is waiting inside zlib. The last piece must reach the end
            // of the stream instead.
            bool complete = piece.last ? status == Z_STREAM_END : (stream.avail_in == 0 && stream.avail_out > 0);
            if (complete) break;
            if (status != Z_OK && status != Z_BUF_ERROR) {
                piece.failure = ENOMEM;
                break;
            }
            piece.data.resize(piece.data.size() * 2);
        }
        deflateEnd(&stream);
        piece.data.resize(made);
    } catch (const std::bad_alloc&) {
        if (fd >= 0) close(fd);
        // The state is null until deflateInit2 succeeds and again after deflateEnd, so this frees
        // the stream just when there is one.
        if (stream.state) deflateEnd(&stream);
        piece.failure = ENOMEM;
    }
}

// A worker claims a piece under the lock, deflates it without the lock, then marks it done under
// the lock. Between claim and mark nobody else touches the piece's results, and its input buffer
// is kept from piece to piece.
void Work(ParallelDeflate* run) {
    std::vector<uint8_t> in;
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> hold(run->lock);
            run->room.wait(hold, [&] {
                // With 4 workers the window is 10: pieces 0 to 9 may be claimed at once, and piece
                // 10 only after piece 0 has been released.
                return run->stopping || run->next >= run->pieces.size() || run->next < run->taken + run->window;
            });
            if (run->stopping || run->next >= run->pieces.size()) return;
            index = run->next++;
        }
        DeflatePiece& piece = run->pieces[index];
        Deflate(run->files[piece.file], piece, in);
        {
            std::lock_guard<std::mutex> hold(run->lock);
            piece.done = true;
        }
        run->finished.notify_one();
    }
}

}  // namespace

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard<std::mutex> hold(lock);
        // Set under the lock so that a worker about to sleep cannot miss it. A piece already being
        // deflated is still finished before the join returns.
        stopping = true;
    }
    room.notify_all();
    for (std::thread& worker : workers) worker.join();
}

// All files must be added before StartDeflate: the workers keep references into these vectors,
// which push_back may move.
void AddDeflateFile(ParallelDeflate& run, const std::string& host, const struct stat& st) {
    DeflateFile file;
    file.host = host;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    file.size = size;
    file.device = static_cast<uint64_t>(st.st_dev);
    file.inode = static_cast<uint64_t>(st.st_ino);
    file.firstPiece = run.pieces.size();
    // A file of 2097152 bytes is one piece; one byte more gives (2097153 + 1048575) / 1048576 = 3
    // pieces, the last of 1 byte. An empty file still gets one piece, so that its stream is ended.
    uint64_t count = size <= kDeflateWholeUpTo ? 1 : (size + kDeflatePiece - 1) / kDeflatePiece;
    for (uint64_t k = 0; k < count; ++k) {
        DeflatePiece piece;
        piece.file = run.files.size();
        piece.offset = k * kDeflatePiece;
        piece.length = count == 1 ? size : std::min(kDeflatePiece, size - piece.offset);
        piece.last = k + 1 == count;
        run.pieces.push_back(std::move(piece));
    }
    file.pieces = static_cast<size_t>(count);
    run.files.push_back(std::move(file));
}

void StartDeflate(ParallelDeflate& run) {
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    size_t count = std::min<size_t>({run.pieces.size(), cores, kMaxWorkers});
    run.window = 2 * count + 2;
    for (size_t i = 0; i < count; ++i) {
        try {
            run.workers.emplace_back(Work, &run);
        } catch (const std::system_error&) {
            // Threads that did start are enough to do all the pieces.
            break;
        }
    }
}

DeflatePiece& WaitPiece(ParallelDeflate& run, size_t index) {
    DeflatePiece& piece = run.pieces[index];
    if (run.workers.empty()) {
        // A second call for the same piece returns the result already made.
        if (!piece.done) {
            std::vector<uint8_t> in;
            Deflate(run.files[piece.file], piece, in);
            piece.done = true;
        }
        return piece;
    }
    std::unique_lock<std::mutex> hold(run.lock);
    run.finished.wait(hold, [&] { return piece.done; });
    return piece;
}

void ReleasePiece(ParallelDeflate& run, size_t index) {
    {
        std::lock_guard<std::mutex> hold(run.lock);
        // The swap gives the memory back; clear() would keep the vector's capacity.
        std::vector<uint8_t>().swap(run.pieces[index].data);
        // The maximum keeps the window from moving backwards.
        run.taken = std::max(run.taken, index + 1);
    }
    run.room.notify_one();
}
