// Parallel deflate of whole files into unnamed temporary files, and the
// libzip source that hands their compressed data over as it stands.
#include "tools/parallel_deflate.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "tools/tool_common.h"

namespace {

constexpr size_t kBufferSize = 256 * 1024;
constexpr unsigned kMaxWorkers = 32;

// Deflates one file. Sets the job's results; never throws.
void Deflate(const std::string& folder, DeflateJob& job, uint8_t* in, uint8_t* out) {
    job.fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (job.fd < 0) {
        job.unsupported = true;
        return;
    }
    int source = open(job.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        job.failure = errno;
        return;
    }
    z_stream stream{};
    if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        close(source);
        job.failure = ENOMEM;
        return;
    }
    uLong crc = crc32(0, nullptr, 0);
    for (bool end = false; !end && job.failure == 0;) {
        ssize_t got = read(source, in, kBufferSize);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            job.failure = errno;
            break;
        }
        end = got == 0;
        crc = crc32(crc, in, static_cast<uInt>(got));
        job.size += static_cast<uint64_t>(got);
        stream.next_in = in;
        stream.avail_in = static_cast<uInt>(got);
        int status;
        do {
            stream.next_out = out;
            stream.avail_out = kBufferSize;
            status = deflate(&stream, end ? Z_FINISH : Z_NO_FLUSH);
            size_t made = kBufferSize - stream.avail_out;
            if (made > 0) {
                job.failure = WriteAll(job.fd, out, made);
                job.compressedSize += made;
            }
        } while (job.failure == 0 && (stream.avail_out == 0 || (end && status != Z_STREAM_END)));
    }
    deflateEnd(&stream);
    close(source);
    job.crc = static_cast<uint32_t>(crc);
}

void Work(ParallelDeflate* run) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[kBufferSize]), out(new uint8_t[kBufferSize]);
    for (;;) {
        size_t index;
        {
            std::lock_guard<std::mutex> hold(run->lock);
            if (run->next >= run->jobs.size()) return;
            index = run->next++;
        }
        DeflateJob& job = run->jobs[index];
        Deflate(run->folder, job, in.get(), out.get());
        {
            std::lock_guard<std::mutex> hold(run->lock);
            job.done = true;
        }
        run->finished.notify_all();
    }
}

zip_int64_t SourceCall(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    DeflateJob& job = *static_cast<DeflateJob*>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &job.error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = job.size;
        st->comp_size = job.compressedSize;
        st->crc = job.crc;
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = job.mtime;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                    ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
        job.readAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        if (job.readAt >= job.compressedSize) return 0;
        size_t want = static_cast<size_t>(std::min<zip_uint64_t>(length, job.compressedSize - job.readAt));
        ssize_t got;
        do got = pread(job.fd, data, want, static_cast<off_t>(job.readAt));
        while (got < 0 && errno == EINTR);
        if (got <= 0) {
            zip_error_set(&job.error, ZIP_ER_READ, got < 0 ? errno : EIO);
            return -1;
        }
        job.readAt += static_cast<uint64_t>(got);
        return got;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&job.error, data, length);
    default:
        zip_error_set(&job.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

}  // namespace

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard<std::mutex> hold(lock);
        next = jobs.size();  // no new jobs
    }
    for (std::thread& worker : workers) worker.join();
    for (DeflateJob& job : jobs) {
        if (job.fd >= 0) close(job.fd);
        zip_error_fini(&job.error);
    }
}

void StartDeflate(ParallelDeflate& run) {
    for (DeflateJob& job : run.jobs) zip_error_init(&job.error);
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    size_t count = std::min<size_t>({run.jobs.size(), cores, kMaxWorkers});
    // A process that may start no more threads deflates through libzip, on
    // its own thread, what no worker takes.
    for (size_t i = 0; i < count; ++i) {
        try {
            run.workers.emplace_back(Work, &run);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (run.workers.empty()) {
        for (DeflateJob& job : run.jobs) {
            job.unsupported = true;
            job.done = true;
        }
        run.next = run.jobs.size();
    }
}

void WaitDeflate(ParallelDeflate& run, size_t index) {
    std::unique_lock<std::mutex> hold(run.lock);
    run.finished.wait(hold, [&] { return run.jobs[index].done; });
}

zip_source_t* DeflatedSource(zip_t* za, ParallelDeflate& run, size_t index) {
    DeflateJob& job = run.jobs[index];
    if (job.unsupported || job.fd < 0) return nullptr;
    return zip_source_function(za, SourceCall, &job);
}
