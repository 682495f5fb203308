// Buffered writing of the new archive, and the kernel copy of old members.
#include "tools/shared/archive_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/shared/zip_bytes.h"

namespace {

// How much is written before its write-back is started, and how much of
// the old archive one kernel copy moves.
constexpr uint64_t kWritebackStretch = 4 << 20;
constexpr size_t kCopyStretch = 4 << 20;

void StartWriteback(ArchiveWriter& out, uint64_t upTo) {
    if (upTo <= out.writebackFrom || upTo - out.writebackFrom < kWritebackStretch) return;
    sync_file_range(out.fd, static_cast<off64_t>(out.writebackFrom), static_cast<off64_t>(upTo - out.writebackFrom),
                    SYNC_FILE_RANGE_WRITE);
    out.writebackFrom = upTo;
}

// Notes `length` bytes written past the end.
void Advance(ArchiveWriter& out, uint64_t length) {
    out.writeAt += length;
    StartWriteback(out, out.writeAt);
}

// Whether a kernel copy failed for want of support between the two files
// (another file system, say), so that the bytes go through a buffer. A
// real write error (a full disk) shows there again.
bool NoKernelCopy(int failure) {
    return failure == EXDEV || failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP || failure == ENOTSUP;
}

// Copies in the kernel what it can of [from + done, from + length): 0 when
// done, -1 when the rest must go through a buffer, or an errno.
int KernelCopy(ArchiveWriter& out, int fromFd, uint64_t from, uint64_t length, uint64_t& done) {
    while (done < length) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyStretch, length - done));
        loff_t in = static_cast<loff_t>(from + done), to = static_cast<loff_t>(out.writeAt);
        ssize_t moved = copy_file_range(fromFd, &in, out.fd, &to, want, 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved == 0) return EIO;  // the old file is shorter than its check found
        if (moved < 0) return NoKernelCopy(errno) ? -1 : errno;
        done += static_cast<uint64_t>(moved);
        Advance(out, static_cast<uint64_t>(moved));
    }
    return 0;
}

// Copies [from + done, from + length) through a buffer.
int BufferedCopy(ArchiveWriter& out, int fromFd, uint64_t from, uint64_t length, uint64_t done) {
    std::vector<uint8_t> bytes(kWriteBuffer);
    while (done < length) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(bytes.size(), length - done));
        if (!ReadFully(fromFd, bytes.data(), want, static_cast<int64_t>(from + done))) return EIO;
        int failure = PwriteAll(out.fd, bytes.data(), want, static_cast<int64_t>(out.writeAt));
        if (failure != 0) return failure;
        done += want;
        Advance(out, want);
    }
    return 0;
}

}  // namespace

int WriterFlush(ArchiveWriter& out) {
    if (out.buffer.empty()) return 0;
    int failure = PwriteAll(out.fd, out.buffer.data(), out.buffer.size(), static_cast<int64_t>(out.bufferAt));
    if (failure != 0) return failure;
    out.buffer.clear();
    out.bufferAt = out.writeAt;
    StartWriteback(out, out.writeAt);
    return 0;
}

int WriterPut(ArchiveWriter& out, const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (length >= kWriteBuffer) {
        // A block as large as the buffer (the directory of many members,
        // a piece of noise) is written as it is, not copied in first.
        if (int failure = WriterFlush(out); failure != 0) return failure;
        if (int failure = PwriteAll(out.fd, bytes, length, static_cast<int64_t>(out.writeAt)); failure != 0)
            return failure;
        out.bufferAt = out.writeAt + length;
        Advance(out, length);
        return 0;
    }
    out.buffer.insert(out.buffer.end(), bytes, bytes + length);
    out.writeAt += length;
    return out.buffer.size() >= kWriteBuffer ? WriterFlush(out) : 0;
}

int WriterPatch(ArchiveWriter& out, uint64_t at, const uint8_t* data, size_t length) {
    if (at >= out.bufferAt) {
        std::memcpy(out.buffer.data() + (at - out.bufferAt), data, length);
        return 0;
    }
    return PwriteAll(out.fd, data, length, static_cast<int64_t>(at));
}

int WriterRewind(ArchiveWriter& out, uint64_t at) {
    if (at >= out.bufferAt) {
        out.buffer.resize(static_cast<size_t>(at - out.bufferAt));
        out.writeAt = at;
        return 0;
    }
    out.buffer.clear();
    out.bufferAt = out.writeAt = at;
    out.writebackFrom = std::min(out.writebackFrom, at);
    return ftruncate(out.fd, static_cast<off_t>(at)) != 0 ? errno : 0;
}

int WriterCopy(ArchiveWriter& out, int fromFd, uint64_t from, uint64_t length) {
    if (length < kWriteBuffer / 4) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (!ReadFully(fromFd, bytes.data(), bytes.size(), static_cast<int64_t>(from))) return EIO;
        return WriterPut(out, bytes.data(), bytes.size());
    }
    if (int failure = WriterFlush(out); failure != 0) return failure;
    uint64_t done = 0;
    int failure = KernelCopy(out, fromFd, from, length, done);
    if (failure < 0) failure = BufferedCopy(out, fromFd, from, length, done);
    if (failure != 0) return failure;
    out.bufferAt = out.writeAt;
    return 0;
}
