// Whole reads and writes at an offset, retried where a signal cut them short.
#include "tools/zip_bytes.h"

#include <unistd.h>

#include <cerrno>

// Moves exact byte counts at given offsets with pread and pwrite, so the descriptor's own file
// position is neither used nor changed. FileZipBytes offers ReadFully as a callback, with the
// descriptor's address as its context.
bool ReadFully(int fd, void* out, size_t length, int64_t at) {
    uint8_t* to = static_cast<uint8_t*>(out);
    while (length > 0) {
        ssize_t got = pread(fd, to, length, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the file: asking for 4 bytes of a 3-byte file fails with `out` partly
        // filled.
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

ZipBytes FileZipBytes(const int* fd, int64_t size) {
    ZipBytes bytes;
    // The const is cast away only to fit `context`; the callback restores it.
    bytes.context = const_cast<int*>(fd);
    bytes.read = [](void* context, int64_t pos, uint8_t* out, size_t length) {
        return ReadFully(*static_cast<const int*>(context), out, length, pos);
    };
    bytes.size = size;
    return bytes;
}
