// The safe rewrite of an archive: lock, libzip on a source of this code
// that reads the old file and writes one temporary file, own end record
// comment, sync, old mode, new time stamp, rename.
#include "tools/zip_rewrite.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "catalogue/zip_scan.h"
#include "platform/dos_names.h"

namespace {

constexpr size_t kEndRecordSize = 22;
constexpr int64_t kCentralFixed = 46;
constexpr int64_t kLocalFixed = 30;
constexpr uint16_t kDataDescriptorFlag = 0x0008;
constexpr int kLockPollMs = 20;
// Whole seconds a stamp is moved on when a rewrite left it equal to the old
// one: two, since FAT keeps times in two-second steps.
constexpr int kStampStep = 2;
constexpr int kStampTries = 4;

const char* Shown(const ArchiveTarget& target) { return target.path.given.c_str(); }


void PutLittle16(uint8_t* at, size_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

bool ReadFully(int fd, void* out, size_t length, int64_t at) {
    uint8_t* to = static_cast<uint8_t*>(out);
    while (length > 0) {
        ssize_t got = pread(fd, to, length, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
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

// ---- The archive's own check ------------------------------------------------
//
// libzip copies a member from wherever its local header points and takes
// the central directory it likes best, so a damaged archive is refused
// before it is rewritten: the end record must end the file, its directory
// must lie before it and hold exactly its count of headers, and every local
// header must agree with its central one (signature, name, method; sizes
// and CRC too unless the member has a data descriptor, as archives written
// to a pipe do). Archives with ZIP64 records are not rewritten.
enum CheckResult { kCheckGood, kCheckNotZip, kCheckDamaged, kCheckZip64, kCheckReadError };

// Where the bytes after the last whole field of an extra-field area start,
// when 1 to 3 are left over and not all of them are zero: padding for
// alignment, which the format allows and libzip refuses. -1 otherwise (a
// field cut short is damage, left to libzip to refuse).
int PaddingTail(const uint8_t* extra, size_t length) {
    size_t at = 0;
    while (length - at >= 4) {
        size_t field = 4 + ZipGet16(extra + at + 2);
        if (field > length - at) return -1;
        at += field;
    }
    for (size_t i = at; i < length; ++i)
        if (extra[i] != 0) return static_cast<int>(at);
    return -1;
}

// The layout of a good archive is kept in `rw` (member spans, directory).
// With `front`, bytes in front of the first member that the offsets do not
// count (junk, or a program whose writer left the offsets as they were) are
// allowed when the directory then lies right before the end record: their
// number goes to `*front`, and every offset kept counts from there.
CheckResult CheckArchive(int fd, int64_t fileSize, Rewrite& rw, int64_t* front = nullptr) {
    if (front) *front = 0;
    rw.memberSpans.clear();
    rw.paddingTails.clear();
    rw.lastMember = -1;
    if (fileSize < static_cast<int64_t>(kEndRecordSize)) return kCheckNotZip;
    // The end record is the last one whose comment ends the file.
    size_t tail = static_cast<size_t>(std::min<int64_t>(fileSize, kEndRecordSize + kMaxCommentLength));
    std::vector<uint8_t> bytes(tail);
    int64_t tailStart = fileSize - static_cast<int64_t>(tail);
    if (!ReadFully(fd, bytes.data(), tail, tailStart)) return kCheckReadError;
    int64_t end = -1;
    for (size_t p = tail - kEndRecordSize + 1; p-- > 0;) {
        if (std::memcmp(bytes.data() + p, "PK\x05\x06", 4) != 0) continue;
        if (p + kEndRecordSize + ZipGet16(bytes.data() + p + 20) == tail) {
            end = tailStart + static_cast<int64_t>(p);
            break;
        }
    }
    if (end < 0) {
        uint8_t start[4] = {};
        bool zipStart = ReadFully(fd, start, 4, 0) && std::memcmp(start, "PK\x03\x04", 4) == 0;
        return zipStart ? kCheckDamaged : kCheckNotZip;
    }
    const uint8_t* record = bytes.data() + (end - tailStart);
    uint16_t disk = ZipGet16(record + 4), cdDisk = ZipGet16(record + 6);
    uint16_t onDisk = ZipGet16(record + 8), count = ZipGet16(record + 10);
    uint32_t cdSize = ZipGet32(record + 12), cdOffset = ZipGet32(record + 16);
    if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) return kCheckZip64;
    // ZIP64 end records between the directory and the end record, even with
    // classic values in the end record.
    if (end >= 20 && end - 20 >= tailStart && std::memcmp(bytes.data() + (end - 20 - tailStart), "PK\x06\x07", 4) == 0)
        return kCheckZip64;
    if (disk != 0 || cdDisk != 0 || onDisk != count) return kCheckDamaged;
    int64_t base = 0;
    if (front && static_cast<int64_t>(cdOffset) + cdSize < end) {
        uint8_t signature[4] = {};
        if (!ReadFully(fd, signature, 4, end - cdSize)) return kCheckReadError;
        if (cdSize > 0 && std::memcmp(signature, "PK\x01\x02", 4) == 0) base = end - cdSize - cdOffset;
    }
    if (base + cdOffset + cdSize != end) return kCheckDamaged;
    if (front) *front = base;
    rw.directoryAt = cdOffset;
    if (count == 0) return cdSize == 0 ? kCheckGood : kCheckDamaged;
    std::vector<uint8_t> directory(cdSize);
    if (!ReadFully(fd, directory.data(), cdSize, base + cdOffset)) return kCheckReadError;
    size_t at = 0;
    uint32_t lastAt = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (at + kCentralFixed > cdSize) return kCheckDamaged;
        const uint8_t* h = directory.data() + at;
        if (ZipGet32(h) != 0x02014B50) return kCheckDamaged;
        uint16_t method = ZipGet16(h + 10);
        uint32_t crc = ZipGet32(h + 16), compSize = ZipGet32(h + 20), size = ZipGet32(h + 24);
        uint16_t nameLength = ZipGet16(h + 28), extraLength = ZipGet16(h + 30), commentLength = ZipGet16(h + 32);
        uint32_t localAt = ZipGet32(h + 42);
        size_t next = at + kCentralFixed + nameLength + extraLength + commentLength;
        if (next > cdSize) return kCheckDamaged;
        if (compSize == 0xFFFFFFFF || size == 0xFFFFFFFF || localAt == 0xFFFFFFFF) return kCheckZip64;
        const uint8_t* extra = h + kCentralFixed + nameLength;
        if (int tail = PaddingTail(extra, extraLength); tail >= 0)
            rw.paddingTails.emplace_back(base + cdOffset + static_cast<int64_t>(extra + tail - directory.data()),
                                         extraLength - tail);
        // The local header and its name in one read.
        if (static_cast<int64_t>(localAt) + kLocalFixed + nameLength > cdOffset) return kCheckDamaged;
        std::vector<uint8_t> localBytes(kLocalFixed + nameLength);
        if (!ReadFully(fd, localBytes.data(), localBytes.size(), base + localAt)) return kCheckReadError;
        const uint8_t* local = localBytes.data();
        if (ZipGet32(local) != 0x04034B50 || ZipGet16(local + 8) != method || ZipGet16(local + 26) != nameLength)
            return kCheckDamaged;
        bool descriptor = (ZipGet16(local + 6) & kDataDescriptorFlag) != 0;
        // A local ZIP64 field (sizes all ones in the local header) though
        // the sizes fit 32 bits, as some writers do.
        if (ZipGet32(local + 18) == 0xFFFFFFFF || ZipGet32(local + 22) == 0xFFFFFFFF) return kCheckZip64;
        if (!descriptor && (ZipGet32(local + 14) != crc || ZipGet32(local + 18) != compSize || ZipGet32(local + 22) != size))
            return kCheckDamaged;
        int64_t dataAt = static_cast<int64_t>(localAt) + kLocalFixed + nameLength + ZipGet16(local + 28);
        if (dataAt + compSize > cdOffset) return kCheckDamaged;
        if (nameLength > 0 && std::memcmp(local + kLocalFixed, h + kCentralFixed, nameLength) != 0) return kCheckDamaged;
        if (rw.lastMember < 0 || localAt > lastAt) {
            rw.lastMember = i;
            lastAt = localAt;
        }
        rw.memberSpans.emplace_back(localAt, static_cast<zip_uint64_t>(dataAt) + compSize);
        at = next;
    }
    return at == cdSize ? kCheckGood : kCheckDamaged;
}

// ---- libzip's source: the old archive read, the new one written -----------

constexpr size_t kIoBuffer = 1 << 20;
// How much is written before its write-back is started, and how much of
// the old archive one kernel copy moves.
constexpr zip_uint64_t kWritebackStretch = 4 << 20;
constexpr size_t kCopyStretch = 4 << 20;

// Starts the write-back of what was written up to `upTo` once a stretch has
// gathered, so that the disk works while the rest is written. Only a start:
// the sync before the rename still waits for all of it and reports errors.
void StartWriteback(Rewrite& rw, zip_uint64_t upTo) {
    if (upTo <= rw.writebackFrom || upTo - rw.writebackFrom < kWritebackStretch) return;
    sync_file_range(rw.tempFd, static_cast<off64_t>(rw.writebackFrom), static_cast<off64_t>(upTo - rw.writebackFrom),
                    SYNC_FILE_RANGE_WRITE);
    rw.writebackFrom = upTo;
}

// Writes what the write buffer holds. 0 or an errno.
int FlushWrites(Rewrite& rw) {
    if (rw.writeBuffer.empty()) return 0;
    int failure = PwriteAll(rw.tempFd, rw.writeBuffer.data(), rw.writeBuffer.size(), static_cast<int64_t>(rw.writeBufferAt));
    if (failure == 0) StartWriteback(rw, rw.writeBufferAt + rw.writeBuffer.size());
    rw.writeBuffer.clear();
    return failure;
}

// Empties the temporary file for libzip's writing. 0 or an errno.
int StartWriting(Rewrite& rw) {
    rw.writing = true;
    rw.writeAt = rw.written = rw.writebackFrom = 0;
    rw.writeBuffer.clear();
    rw.writeBuffer.reserve(kIoBuffer + 65536);
    return ftruncate(rw.tempFd, 0) != 0 ? errno : 0;
}

// libzip keeps the old archive's first `length` bytes only where they hold
// whole members: up to a member's local header, or up to the directory,
// and no member that starts before holds data past it (members whose data
// overlap, as crafted archives have, are copied whole by libzip instead).
bool MembersEndAt(const Rewrite& rw, zip_uint64_t length) {
    bool boundary = length == rw.directoryAt;
    for (const auto& [start, dataEnd] : rw.memberSpans) {
        if (start < length && dataEnd > length) return false;
        if (start == length) boundary = true;
    }
    return boundary;
}

// Copies the old archive's first `length` bytes into the new file, in the
// kernel where the file system can (no pass through this process), else
// through a buffer. 0 or an errno.
int CopyArchiveStart(Rewrite& rw, zip_uint64_t length) {
    bool kernel = true;
    std::vector<uint8_t> buffer;
    zip_uint64_t at = 0;
    while (at < length) {
        size_t want = static_cast<size_t>(std::min<zip_uint64_t>(kCopyStretch, length - at));
        if (kernel) {
            loff_t from = static_cast<loff_t>(at), to = static_cast<loff_t>(at);
            ssize_t done = copy_file_range(rw.archiveFd, &from, rw.tempFd, &to, want, 0);
            if (done < 0 && errno == EINTR) continue;
            if (done > 0) {
                at += static_cast<zip_uint64_t>(done);
                StartWriteback(rw, at);
                continue;
            }
            // Not between these files (another file system, no support):
            // the same bytes through a buffer. A real write error (a full
            // disk) shows there again.
            if (done < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != ENOTSUP)
                return errno;
            kernel = false;
            continue;
        }
        buffer.resize(kIoBuffer);
        want = std::min(want, buffer.size());
        if (!ReadFully(rw.archiveFd, buffer.data(), want, static_cast<int64_t>(at))) return EIO;
        int failure = PwriteAll(rw.tempFd, buffer.data(), want, static_cast<int64_t>(at));
        if (failure != 0) return failure;
        at += want;
        StartWriteback(rw, at);
    }
    return 0;
}

zip_int64_t SourceCall(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    Rewrite& rw = *static_cast<Rewrite*>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE |
               zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, ZIP_SOURCE_BEGIN_WRITE_CLONING, -1);
    case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no archive
    case ZIP_SOURCE_STAT: {
        if (rw.archiveFd < 0) {
            zip_error_set(&rw.error, ZIP_ER_READ, ENOENT);
            return -1;
        }
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &rw.error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(rw.target->st.st_size);
        st->mtime = rw.target->st.st_mtim.tv_sec;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
        rw.readAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        zip_uint64_t size = static_cast<zip_uint64_t>(rw.target->st.st_size);
        if (rw.readAt >= size) return 0;
        if (rw.readAt < rw.readBufferAt || rw.readAt >= rw.readBufferAt + rw.readBufferLength) {
            rw.readBuffer.resize(kIoBuffer);
            size_t want = static_cast<size_t>(std::min<zip_uint64_t>(kIoBuffer, size - rw.readAt));
            ssize_t got;
            do got = pread(rw.archiveFd, rw.readBuffer.data(), want, static_cast<off_t>(rw.readAt));
            while (got < 0 && errno == EINTR);
            if (got <= 0) {
                zip_error_set(&rw.error, ZIP_ER_READ, got < 0 ? errno : EIO);
                return -1;
            }
            rw.readBufferAt = rw.readAt;
            rw.readBufferLength = static_cast<size_t>(got);
        }
        size_t from = static_cast<size_t>(rw.readAt - rw.readBufferAt);
        size_t take = static_cast<size_t>(std::min<zip_uint64_t>(length, rw.readBufferLength - from));
        std::memcpy(data, rw.readBuffer.data() + from, take);
        rw.readAt += take;
        return static_cast<zip_int64_t>(take);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        zip_int64_t to = zip_source_seek_compute_offset(rw.readAt, static_cast<zip_uint64_t>(rw.target->st.st_size),
                                                        data, length, &rw.error);
        if (to < 0) return -1;
        rw.readAt = static_cast<zip_uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(rw.readAt);
    case ZIP_SOURCE_BEGIN_WRITE:
        if (rw.tempFd < 0) {
            zip_error_set(&rw.error, ZIP_ER_TMPOPEN, EBADF);
            return -1;
        }
        if (int failure = StartWriting(rw); failure != 0) {
            zip_error_set(&rw.error, ZIP_ER_WRITE, failure);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_BEGIN_WRITE_CLONING: {
        // The members before the first changed one are kept as they are.
        // When this fails libzip writes the whole file itself.
        if (rw.tempFd < 0 || rw.archiveFd < 0 || !MembersEndAt(rw, length)) {
            zip_error_set(&rw.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
        int failure = StartWriting(rw);
        if (failure == 0) failure = CopyArchiveStart(rw, length);
        if (failure != 0) {
            rw.writing = false;
            zip_error_set(&rw.error, ZIP_ER_WRITE, failure);
            return -1;
        }
        rw.writeAt = rw.written = length;
        return 0;
    }
    case ZIP_SOURCE_WRITE: {
        // Bytes that do not follow the buffered ones flush it first.
        if (!rw.writeBuffer.empty() && rw.writeAt != rw.writeBufferAt + rw.writeBuffer.size()) {
            int failure = FlushWrites(rw);
            if (failure != 0) {
                zip_error_set(&rw.error, ZIP_ER_WRITE, failure);
                return -1;
            }
        }
        if (rw.writeBuffer.empty()) rw.writeBufferAt = rw.writeAt;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        rw.writeBuffer.insert(rw.writeBuffer.end(), bytes, bytes + length);
        rw.writeAt += length;
        rw.written = std::max(rw.written, rw.writeAt);
        if (rw.writeBuffer.size() >= kIoBuffer) {
            int failure = FlushWrites(rw);
            if (failure != 0) {
                zip_error_set(&rw.error, ZIP_ER_WRITE, failure);
                return -1;
            }
        }
        return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        zip_int64_t to = zip_source_seek_compute_offset(rw.writeAt, rw.written, data, length, &rw.error);
        if (to < 0) return -1;
        rw.writeAt = static_cast<zip_uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(rw.writeAt);
    case ZIP_SOURCE_COMMIT_WRITE: {
        // The file is finished by FinishRewrite: comment, sync, stamp, rename.
        int failure = FlushWrites(rw);
        if (failure != 0) {
            zip_error_set(&rw.error, ZIP_ER_WRITE, failure);
            return -1;
        }
        return 0;
    }
    case ZIP_SOURCE_ROLLBACK_WRITE:
        rw.writing = false;
        rw.writeBuffer.clear();
        return 0;
    case ZIP_SOURCE_REMOVE:
        // An archive left empty is written by this code; nothing is removed.
        zip_error_set(&rw.error, ZIP_ER_REMOVE, EPERM);
        return -1;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&rw.error, data, length);
    case ZIP_SOURCE_FREE:
        return 0;
    default:
        zip_error_set(&rw.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The comment length and the comment, the last bytes of every archive.
int WriteCommentTail(int fd, const std::string& comment, int64_t at) {
    uint8_t length[2];
    PutLittle16(length, comment.size());
    int failure = PwriteAll(fd, length, sizeof length, at);
    if (failure == 0) failure = PwriteAll(fd, comment.data(), comment.size(), at + 2);
    if (failure == 0 && ftruncate(fd, static_cast<off_t>(at + 2 + static_cast<int64_t>(comment.size()))) != 0)
        failure = errno;
    return failure;
}

// An archive without members: the end record alone, then the comment
// (libzip would delete the file instead).
int WriteEmptyArchive(int fd, const std::string& comment) {
    uint8_t record[kEndRecordSize - 2] = {0x50, 0x4B, 0x05, 0x06};
    int failure = PwriteAll(fd, record, sizeof record, 0);
    return failure != 0 ? failure : WriteCommentTail(fd, comment, sizeof record);
}

// libzip wrote the file with an empty comment, so its end record is the
// last 22 bytes: the comment length there is replaced by the real one and
// the comment follows. Returns 0, an errno, or -1 when the end record is
// not where it must be.
int PatchComment(int fd, int64_t size, const std::string& comment) {
    if (size < static_cast<int64_t>(kEndRecordSize)) return -1;
    uint8_t record[kEndRecordSize];
    int64_t at = size - static_cast<int64_t>(kEndRecordSize);
    if (!ReadFully(fd, record, sizeof record, at)) return -1;
    if (std::memcmp(record, "PK\x05\x06", 4) != 0 || record[20] != 0 || record[21] != 0) return -1;
    return WriteCommentTail(fd, comment, size - 2);
}

// Takes the UTF-8 flag (general-purpose bit 11) off the members at
// `positions` (central-directory positions) in both their headers, in the
// file libzip wrote (its comment still empty, so its end record is the last
// 22 bytes). 0, an errno, or -1 when the file is not as libzip writes it.
int ClearUtf8Flags(int fd, int64_t size, const std::vector<bool>& positions) {
    constexpr uint16_t kUtf8Flag = 0x0800;
    uint8_t record[kEndRecordSize];
    if (size < static_cast<int64_t>(kEndRecordSize) || !ReadFully(fd, record, sizeof record, size - 22)) return -1;
    int64_t at = ZipGet32(record + 16);
    unsigned count = ZipGet16(record + 10);
    for (unsigned k = 0; k < count; ++k) {
        uint8_t h[kCentralFixed];
        if (!ReadFully(fd, h, sizeof h, at) || ZipGet32(h) != 0x02014B50) return -1;
        uint16_t flags = ZipGet16(h + 8);
        if (k < positions.size() && positions[k] && (flags & kUtf8Flag) != 0) {
            uint8_t cleared[2];
            PutLittle16(cleared, flags & ~kUtf8Flag);
            uint8_t local[kLocalFixed];
            int64_t localAt = ZipGet32(h + 42);
            if (!ReadFully(fd, local, sizeof local, localAt) || ZipGet32(local) != 0x04034B50) return -1;
            uint8_t localCleared[2];
            PutLittle16(localCleared, ZipGet16(local + 6) & ~kUtf8Flag);
            int failure = PwriteAll(fd, cleared, 2, at + 8);
            if (failure == 0) failure = PwriteAll(fd, localCleared, 2, localAt + 6);
            if (failure != 0) return failure;
        }
        at += kCentralFixed + ZipGet16(h + 28) + ZipGet16(h + 30) + ZipGet16(h + 32);
    }
    return 0;
}

// libzip writes nothing when nothing changed; setting a member's time to
// its own value makes it write, so the end record is always its own. The
// member that lies last is taken where there is one, so that libzip keeps
// all the others as they are.
void ForceRewrite(const Rewrite& rw) {
    zip_t* za = rw.za;
    zip_stat_t last;
    if (rw.lastMember >= 0 && zip_stat_index(za, static_cast<zip_uint64_t>(rw.lastMember), 0, &last) == 0 &&
        (last.valid & ZIP_STAT_MTIME)) {
        zip_file_set_mtime(za, static_cast<zip_uint64_t>(rw.lastMember), last.mtime, 0);
        return;
    }
    zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        if (st.valid & ZIP_STAT_MTIME) zip_file_set_mtime(za, static_cast<zip_uint64_t>(i), st.mtime, 0);
        return;
    }
}

// Whether libzip holds a new member or lost an old one: it writes the
// archive then without being made to.
bool MembersAddedOrDeleted(zip_t* za) {
    zip_int64_t before = zip_get_num_entries(za, ZIP_FL_UNCHANGED), now = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < now; ++i) {
        zip_stat_t st;
        bool live = zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0;
        if (live == (i >= before)) return true;
    }
    return false;
}

int64_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(int ms) {
    struct timespec pause = {0, static_cast<long>(ms) * 1000000L};
    nanosleep(&pause, nullptr);
}

// Takes an exclusive lock on `fd`, waiting until `deadline`. 0, or an errno
// (EWOULDBLOCK when the wait ran out).
int LockUntil(int fd, int64_t deadline) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        if (NowMs() >= deadline) return EWOULDBLOCK;
        SleepMs(kLockPollMs);
    }
}

// Locks the archive: the file itself (its current one: another run may have
// renamed a new file into its place while this one waited), or its folder
// while there is no archive yet. Fills target.exists and target.st anew.
int LockArchive(ArchiveTarget& target, Rewrite& rw) {
    int64_t deadline = NowMs() + kLockWaitMs;
    std::string folder = HostDirOf(target.host);
    for (;;) {
        int fd = open(target.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            int failure = LockUntil(fd, deadline);
            struct stat locked, now;
            if (failure == 0 && fstat(fd, &locked) != 0) failure = errno;
            if (failure != 0) {
                close(fd);
                if (failure == EWOULDBLOCK)
                    Say("%s: In use by another program (still locked after %d seconds)", Shown(target), kLockWaitMs / 1000);
                else
                    Say("%s: %s", Shown(target), HostReason(failure));
                return 1;
            }
            if (stat(target.host.c_str(), &now) == 0 && SameFile(now, locked)) {
                if (!S_ISREG(locked.st_mode)) {
                    close(fd);
                    Say("%s: Not a file", Shown(target));
                    return 1;
                }
                rw.archiveFd = fd;
                target.exists = true;
                target.st = locked;
                return 0;
            }
            close(fd);  // replaced while waiting: lock the new file
            continue;
        }
        if (errno != ENOENT) {
            Say("%s: %s", Shown(target), HostReason(errno));
            return 1;
        }
        if (rw.folderFd < 0) {
            rw.folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int failure = rw.folderFd < 0 ? errno : LockUntil(rw.folderFd, deadline);
            if (failure != 0) {
                if (failure == EWOULDBLOCK)
                    Say("%s: In use by another program (still locked after %d seconds)", Shown(target), kLockWaitMs / 1000);
                else
                    Say("%s: %s", Shown(target), HostReason(failure));
                return 1;
            }
            continue;  // look again: another run may have made it meanwhile
        }
        target.exists = false;
        return 0;
    }
}

// A temporary file that a run killed half-way left: under the lock no
// other run can be writing it. Only a plain file of this user that is
// empty or starts like an archive is taken for one.
bool IsStaleTemp(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    if (st.st_size == 0) return true;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    uint8_t start[4] = {};
    bool zip = ReadFully(fd, start, sizeof start, 0) &&
               (std::memcmp(start, "PK\x03\x04", 4) == 0 || std::memcmp(start, "PK\x05\x06", 4) == 0);
    close(fd);
    return zip;
}

int CreateTemp(const ArchiveTarget& target, Rewrite& rw) {
    std::string path = RewriteTempPath(target.host);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            rw.temp.path = path;
            rw.tempFd = fd;
            return 0;
        }
        if (errno != EEXIST || attempt > 0 || !IsStaleTemp(path) || unlink(path.c_str()) != 0) break;
    }
    int failure = errno;
    if (failure == EEXIST)
        Say("Cannot write beside %s: %s is in the way", Shown(target), HostBaseOf(path).c_str());
    else
        Say("Cannot write beside %s: %s", Shown(target), HostReason(failure));
    return 1;
}

}  // namespace

Rewrite::Rewrite() { zip_error_init(&error); }

Rewrite::~Rewrite() {
    if (za) zip_discard(za);
    if (tempFd >= 0) close(tempFd);
    temp.Remove();
    if (archiveFd >= 0) close(archiveFd);  // closing lets the lock go
    if (folderFd >= 0) close(folderFd);
    zip_error_fini(&error);
}

std::string RewriteTempPath(const std::string& archiveHost) {
    std::string base = HostBaseOf(archiveHost);
    if (base.size() > NAME_MAX - 4) base.resize(NAME_MAX - 4);
    return HostJoin(HostDirOf(archiveHost), base + ".$$$");
}

zip_int64_t LiveMembers(zip_t* za) {
    zip_int64_t count = zip_get_num_entries(za, 0), live = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0) ++live;
    }
    return live;
}

const char* ZipReason(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

int ResolveArchive(std::string_view given, bool mayBeNew, ArchiveTarget& target) {
    std::string error;
    if (ResolveToolPath(given, mayBeNew, target.path, error) != 0) {
        Say("%.*s: %s", static_cast<int>(given.size()), given.data(), error.c_str());
        return 1;
    }
    target.host = target.path.host;
    struct stat link;
    if (lstat(target.host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char real[PATH_MAX];
        if (!realpath(target.host.c_str(), real)) {
            Say("%s: Link to a missing file", Shown(target));
            return 1;
        }
        target.host = real;
    }
    target.exists = stat(target.host.c_str(), &target.st) == 0;
    if (target.exists && S_ISDIR(target.st.st_mode)) {
        Say("%s: Is a folder", Shown(target));
        return 1;
    }
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        Say("%s: Not a file", Shown(target));
        return 1;
    }
    if (!target.exists && !mayBeNew) {
        Say("%s: File not found", Shown(target));
        return 1;
    }
    if (target.exists && access(target.host.c_str(), W_OK) != 0) {
        Say("%s: %s", Shown(target), HostReason(errno));
        return 1;
    }
    return 0;
}

int BeginRewrite(ArchiveTarget& target, Rewrite& rw) {
    rw.target = &target;
    if (LockArchive(target, rw) != 0) return 1;
    if (target.exists) {
        switch (CheckArchive(rw.archiveFd, target.st.st_size, rw)) {
        case kCheckGood: break;
        case kCheckNotZip: Say("%s: Not a ZIP file", Shown(target)); return 1;
        case kCheckZip64: Say("%s: A ZIP64 archive (not supported)", Shown(target)); return 1;
        case kCheckReadError: Say("%s: Read error", Shown(target)); return 1;
        default: Say("%s: Zip archive inconsistent", Shown(target)); return 1;
        }
    }
    if (CreateTemp(target, rw) != 0) return 1;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(SourceCall, &rw, &error);
    if (source) {
        rw.za = zip_open_from_source(source, target.exists ? 0 : ZIP_CREATE, &error);
        if (!rw.za) zip_source_free(source);
    }
    if (!rw.za) {
        if (zip_error_code_zip(&error) == ZIP_ER_NOZIP)
            Say("%s: Not a ZIP file", Shown(target));
        else
            Say("%s: %s", Shown(target), zip_error_strerror(&error));
        zip_error_fini(&error);
        return 1;
    }
    zip_error_fini(&error);
    rw.comment.clear();
    int length = 0;
    const char* comment = zip_get_archive_comment(rw.za, &length, ZIP_FL_ENC_RAW);
    if (comment && length > 0) rw.comment.assign(comment, static_cast<size_t>(length));
    return 0;
}

int FinishRewrite(Rewrite& rw) {
    const ArchiveTarget& target = *rw.target;
    if (rw.comment.size() > kMaxCommentLength) {
        Say("Comment too long: %zu bytes (at most %zu)", rw.comment.size(), kMaxCommentLength);
        return 1;
    }
    int failure = 0;
    if (LiveMembers(rw.za) == 0) {
        zip_discard(rw.za);
        rw.za = nullptr;
        failure = WriteEmptyArchive(rw.tempFd, rw.comment);
    } else {
        zip_set_archive_comment(rw.za, nullptr, 0);
        if (!MembersAddedOrDeleted(rw.za)) ForceRewrite(rw);
        // Where each member of ours lands: libzip writes the members left
        // in the order of their indexes.
        std::vector<bool> ours;
        if (!rw.codePageMembers.empty()) {
            zip_int64_t count = zip_get_num_entries(rw.za, 0);
            std::vector<bool> marked(static_cast<size_t>(count));
            for (zip_uint64_t index : rw.codePageMembers)
                if (index < marked.size()) marked[index] = true;
            for (zip_int64_t i = 0; i < count; ++i) {
                zip_stat_t st;
                if (zip_stat_index(rw.za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
                ours.push_back(marked[static_cast<size_t>(i)]);
            }
        }
        if (zip_close(rw.za) != 0) {
            Say("Error writing %s: %s", Shown(target), ZipReason(rw.za));
            return 1;  // the destructor discards and removes the file
        }
        rw.za = nullptr;
        if (!ours.empty()) failure = ClearUtf8Flags(rw.tempFd, static_cast<int64_t>(rw.written), ours);
        if (failure == 0) failure = PatchComment(rw.tempFd, static_cast<int64_t>(rw.written), rw.comment);
    }
    struct stat written;
    if (failure == 0 && fstat(rw.tempFd, &written) != 0) failure = errno;
    if (failure == 0 && written.st_size > kMaxArchiveSize) {
        Say("Error writing %s: The ZIP file would be 4 GB or more", Shown(target));
        return 1;
    }
    // Callers judge the run by the time stamp: a file system that keeps
    // whole (or two) seconds may give the new file the old one's. The stamp
    // the file system kept is read back and moved on until it differs.
    for (int tries = 0; failure == 0 && target.exists && tries < kStampTries &&
                        written.st_mtim.tv_sec == target.st.st_mtim.tv_sec &&
                        written.st_mtim.tv_nsec == target.st.st_mtim.tv_nsec;
         ++tries) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = target.st.st_mtim.tv_sec + kStampStep * (tries + 1);
        times[1].tv_nsec = 0;
        if (futimens(rw.tempFd, times) != 0 || fstat(rw.tempFd, &written) != 0) failure = errno;
    }
    // libzip never syncs: the data must be on the disk before the rename
    // makes it the archive.
    if (failure == 0 && fchmod(rw.tempFd, target.exists ? (target.st.st_mode & 07777) : NewFileMode()) != 0)
        failure = errno;
    if (failure == 0 && fsync(rw.tempFd) != 0) failure = errno;
    if (failure != 0) {
        Say("Error writing %s: %s", Shown(target), failure < 0 ? "Archive written wrongly" : HostReason(failure));
        return 1;
    }
    if (rename(rw.temp.path.c_str(), target.host.c_str()) != 0) {
        Say("Error writing %s: %s", Shown(target), HostReason(errno));
        return 1;
    }
    rw.temp.Keep();
    rw.durable = SyncDirectory(HostDirOf(target.host)) == 0;
    return 0;
}

int CheckArchiveForReading(int fd, int64_t fileSize, int64_t& front,
                           std::vector<std::pair<int64_t, size_t>>& paddingTails) {
    Rewrite rw;
    CheckResult result = CheckArchive(fd, fileSize, rw, &front);
    paddingTails = rw.paddingTails;
    if (result == kCheckZip64) return kArchiveZip64;
    if (result == kCheckNotZip) return kArchiveNotZip;
    if (result == kCheckReadError) return kArchiveReadError;
    if (result != kCheckGood) return kArchiveDamaged;
    // Members whose bytes overlap: a few hundred records of one deflate
    // stream would each write all of it.
    std::vector<std::pair<zip_uint64_t, zip_uint64_t>>& spans = rw.memberSpans;
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return kArchiveDamaged;
    return kArchiveGood;
}
