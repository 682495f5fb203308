// Whole reads and writes at an offset, retried where a signal cut them short.
#include "tools/shared/zip_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

// Uses pread, so the descriptor's own file position is neither used nor moved. On false, `out` may
// already be partly filled.
bool ReadFully(int fd, void* out, size_t length, int64_t at) {
    uint8_t* to = static_cast<uint8_t*>(out);
    while (length > 0) {
        ssize_t got = pread(fd, to, length, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        // A result of 0 means the file ended before `length` bytes came.
        if (got <= 0) return false;
        to += got;
        at += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

int PwriteAll(int fd, const void* data, size_t length, int64_t at) {
    const uint8_t* from = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t done = pwrite(fd, from, length, static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return errno;
        from += done;
        at += done;
        length -= static_cast<size_t>(done);
    }
    return 0;
}

ZipBytes FileZipBytes(FileBytes& file) {
    ZipBytes bytes;
    bytes.context = &file;
    bytes.read = [](void* context, int64_t pos, uint8_t* out, size_t length) {
        const FileBytes& f = *static_cast<const FileBytes*>(context);
        // The whole range must lie in the held bytes; one that straddles their edge is read from
        // the file in full. With 200 bytes held from 1000, a 46-byte read at 1150 ends at 1196 and
        // is copied, while one at 1160 ends at 1206 and goes to the file.
        if (pos >= f.heldAt && pos + static_cast<int64_t>(length) <= f.heldAt + static_cast<int64_t>(f.held.size())) {
            std::memcpy(out, f.held.data() + (pos - f.heldAt), length);
            return true;
        }
        return ReadFully(f.fd, out, length, pos);
    };
    bytes.hold = [](void* context, int64_t start, int64_t end) {
        FileBytes& f = *static_cast<FileBytes*>(context);
        // Holding is an aid to speed, so a range too large or empty still counts as success; later
        // reads fall through to the file.
        if (end - start > FileBytes::kMaxHeld || end <= start) return true;
        if (f.heldAt == start && static_cast<int64_t>(f.held.size()) == end - start) return true;
        f.held.resize(static_cast<size_t>(end - start));
        f.heldAt = start;
        if (ReadFully(f.fd, f.held.data(), f.held.size(), start)) return true;
        // A half-filled buffer must not answer later reads, so it is emptied.
        f.held.clear();
        return false;
    };
    bytes.size = file.size;
    return bytes;
}

bool TakeHeldBytes(FileBytes& file, int64_t start, int64_t end, std::vector<uint8_t>& out) {
    if (file.heldAt != start || static_cast<int64_t>(file.held.size()) != end - start) return false;
    out = std::move(file.held);
    file.held.clear();
    return true;
}
