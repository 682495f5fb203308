// Parallel deflate of files cut into pieces, into memory.
#include "tools/shared/parallel_deflate.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

constexpr size_t kDictionary = 32768;
constexpr unsigned kMaxWorkers = 32;

// Reads exactly `length` bytes at `at`. 0, an errno, or kDeflateChanged
// when the file ends before.
int ReadAt(int fd, uint8_t* to, size_t length, uint64_t at) {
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

// Grows `out` for more output: doubled, up to `most` (zlib's bound) while
// below it.
void Grow(std::vector<uint8_t>& out, size_t most) {
    size_t grown = out.size() * 2 + 64;
    out.resize(out.size() < most ? std::min(grown, most) : grown);
}

// Deflates what `stream` holds as input into piece.data from `made` on,
// with `flush`, until zlib has taken all of it (and, for Z_FINISH, ended
// the stream). 0 or ENOMEM; `made` is advanced.
int DeflateInto(z_stream& stream, DeflatePiece& piece, size_t& made, int flush, size_t most) {
    for (;;) {
        if (made == piece.data.size()) Grow(piece.data, most);
        stream.next_out = piece.data.data() + made;
        stream.avail_out = static_cast<uInt>(piece.data.size() - made);
        int status = deflate(&stream, flush);
        made = piece.data.size() - stream.avail_out;
        if (status == Z_STREAM_END) return 0;
        if (status != Z_OK && status != Z_BUF_ERROR) return ENOMEM;
        // Done when zlib left room: it has nothing more to give for now.
        if (flush != Z_FINISH && stream.avail_in == 0 && stream.avail_out > 0) return 0;
    }
}

// Deflates one piece, reading it a stretch at a time into scratch.in (the
// buffer of the thread that deflates it), into piece.data sized to fit.
// Never throws (a vector that cannot grow is reported as ENOMEM).
void Deflate(const DeflateFile& file, DeflatePiece& piece, DeflateScratch& scratch) {
    std::vector<uint8_t>& in = scratch.in;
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
        in.resize(std::max(before, static_cast<size_t>(std::min<uint64_t>(piece.length, kDeflateRead))));
        piece.failure = ReadAt(fd, in.data(), before, piece.offset - before);
        if (piece.failure == 0 &&
            deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            piece.failure = ENOMEM;
        if (piece.failure == 0 && before > 0 &&
            deflateSetDictionary(&stream, in.data(), static_cast<uInt>(before)) != Z_OK)
            piece.failure = ENOMEM;
        // The output is first given room for what this thread's last piece
        // shrank to, and a little more (growing it later copies it), up to
        // zlib's bound.
        size_t most = deflateBound(&stream, static_cast<uLong>(piece.length)) + 64;
        uint64_t guess = piece.length / 1024 * scratch.permille + piece.length / 32 + 1024;
        if (piece.failure == 0) piece.data.resize(static_cast<size_t>(std::min<uint64_t>(most, guess)));
        uLong crc = crc32(0, nullptr, 0);
        size_t made = 0;
        for (uint64_t done = 0; piece.failure == 0;) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(in.size(), piece.length - done));
            piece.failure = ReadAt(fd, in.data(), want, piece.offset + done);
            if (piece.failure != 0) break;
            crc = crc32(crc, in.data(), static_cast<uInt>(want));
            done += want;
            bool end = done == piece.length;
            // A file that grew since it was stat-ed has changed: the run
            // fails rather than store a part of it.
            if (end && piece.last) {
                uint8_t extra;
                ssize_t got = pread(fd, &extra, 1, static_cast<off_t>(piece.offset + piece.length));
                if (got > 0) piece.failure = kDeflateChanged;
                if (piece.failure != 0) break;
            }
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(want);
            int flush = !end ? Z_NO_FLUSH : piece.last ? Z_FINISH : Z_SYNC_FLUSH;
            piece.failure = DeflateInto(stream, piece, made, flush, most);
            if (end) break;
        }
        close(fd);
        fd = -1;
        if (stream.state) deflateEnd(&stream);
        piece.crc = static_cast<uint32_t>(crc);
        piece.data.resize(made);
        if (piece.length >= kDeflateRead)
            scratch.permille = static_cast<uint32_t>(std::min<uint64_t>(1024, made * 1024 / piece.length));
        // Held until it is written: no more than its bytes.
        if (piece.data.capacity() - made > made / 8) piece.data.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        if (fd >= 0) close(fd);
        if (stream.state) deflateEnd(&stream);
        piece.failure = ENOMEM;
    }
}

void Work(ParallelDeflate* run) {
    DeflateScratch scratch;
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> hold(run->lock);
            for (;;) {
                // Pieces the caller deflated itself are passed over.
                while (run->next < run->pieces.size() && run->pieces[run->next].taken) ++run->next;
                if (run->stopping || run->next >= run->pieces.size()) return;
                if (run->next < run->taken + run->window) break;
                run->room.wait(hold);
            }
            index = run->next++;
            run->pieces[index].taken = true;
        }
        DeflatePiece& piece = run->pieces[index];
        Deflate(run->files[piece.file], piece, scratch);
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
        stopping = true;
    }
    room.notify_all();
    for (std::thread& worker : workers) worker.join();
}

void AddDeflateFile(ParallelDeflate& run, const std::string& host, const struct stat& st) {
    DeflateFile file;
    file.host = host;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    file.size = size;
    file.device = static_cast<uint64_t>(st.st_dev);
    file.inode = static_cast<uint64_t>(st.st_ino);
    file.firstPiece = run.pieces.size();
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
    run.bytes += size;
}

void StartDeflate(ParallelDeflate& run) {
    if (run.bytes <= kDeflateHereUpTo) return;
    // Buffers from 128 KiB up (pieces, zlib's state) are mapped each and
    // given back when freed. Left to itself, the allocator raises that
    // threshold after the first such free, and each worker's arena then
    // keeps the memory of the pieces it made: 64-73 MB for a 1 GiB file.
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    size_t count = std::min<size_t>({run.pieces.size(), cores, kMaxWorkers});
    run.window = count + kDeflateAhead;
    for (size_t i = 0; i < count; ++i) {
        try {
            run.workers.emplace_back(Work, &run);
        } catch (const std::system_error&) {
            break;
        }
    }
}

DeflatePiece& WaitPiece(ParallelDeflate& run, size_t index) {
    DeflatePiece& piece = run.pieces[index];
    if (run.workers.empty()) {
        if (!piece.done) {
            Deflate(run.files[piece.file], piece, run.scratch);
            piece.done = true;
        }
        return piece;
    }
    std::unique_lock<std::mutex> hold(run.lock);
    if (!piece.taken) {
        // No worker has it yet (they are still starting, or busy): waiting
        // would cost more than deflating it here.
        piece.taken = true;
        hold.unlock();
        Deflate(run.files[piece.file], piece, run.scratch);
        hold.lock();
        piece.done = true;
        return piece;
    }
    run.finished.wait(hold, [&] { return piece.done; });
    return piece;
}

void ReleasePiece(ParallelDeflate& run, size_t index) {
    {
        std::lock_guard<std::mutex> hold(run.lock);
        std::vector<uint8_t>().swap(run.pieces[index].data);
        run.taken = std::max(run.taken, index + 1);
    }
    run.room.notify_one();
}
