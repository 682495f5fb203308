// The safe rewrite of an archive: lock, check, the kept members copied as
// they stand and the new ones written into one temporary file, the
// directory and end record, sync, old mode, new time stamp, a last look at
// the archive, rename.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "catalogue/zip_scan.h"
#include "platform/dos_names.h"
#include "tools/member_map.h"

namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralFixed = 46;
constexpr size_t kLocalFixed = 30;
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
// Members are copied from wherever their local headers point, so a damaged
// archive is refused before it is rewritten: the end record must end the
// file, its directory must lie before it and hold exactly its count of
// headers, and every local header must agree with its central one
// (signature, name, method; sizes and CRC too unless the member has a data
// descriptor, as archives written to a pipe do). ZIP64 records and fields
// are read; an archive is refused as ZIP64 only where a count, size or
// offset does not fit the classic fields.
enum CheckResult { kCheckGood, kCheckNotZip, kCheckDamaged, kCheckZip64, kCheckReadError };

constexpr uint32_t kAllOnes32 = 0xFFFFFFFF;

uint64_t ZipGet64(const uint8_t* b) { return ZipGet32(b) | static_cast<uint64_t>(ZipGet32(b + 4)) << 32; }

// The ZIP64 field of an extra-field area: its data and size, or nullptr.
const uint8_t* FindZip64Field(const uint8_t* extra, size_t length, size_t& size) {
    for (size_t at = 0; at + 4 <= length;) {
        size_t fieldSize = ZipGet16(extra + at + 2);
        if (at + 4 + fieldSize > length) break;
        if (ZipGet16(extra + at) == 0x0001) {
            size = fieldSize;
            return extra + at + 4;
        }
        at += 4 + fieldSize;
    }
    return nullptr;
}

// Takes the 64-bit values of a ZIP64 field for the fields that hold their
// all-ones marker, in the format's order. False when the field is too short.
bool TakeZip64Values(const uint8_t* field, size_t size, std::initializer_list<uint64_t*> values) {
    size_t at = 0;
    for (uint64_t* value : values) {
        if (*value != kAllOnes32) continue;
        if (field == nullptr || at + 8 > size) return false;
        *value = ZipGet64(field + at);
        at += 8;
    }
    return true;
}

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

// The layout of a good archive is kept in `rw` (its members, the member
// spans, the directory, the comment).
// With `front`, bytes in front of the first member that the offsets do not
// count (junk, or a program whose writer left the offsets as they were) are
// allowed when the directory then lies right before the end record: their
// number goes to `*front`, and every offset kept counts from there.
CheckResult CheckArchive(int fd, int64_t fileSize, Rewrite& rw, int64_t* front = nullptr) {
    if (front) *front = 0;
    rw.memberSpans.clear();
    rw.paddingTails.clear();
    rw.members.clear();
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
    rw.comment.assign(reinterpret_cast<const char*>(record) + kEndRecordSize, ZipGet16(record + 20));
    uint64_t disk = ZipGet16(record + 4), cdDisk = ZipGet16(record + 6);
    uint64_t onDisk = ZipGet16(record + 8), count = ZipGet16(record + 10);
    uint64_t cdSize = ZipGet32(record + 12), cdOffset = ZipGet32(record + 16);
    // The directory ends where the ZIP64 end record starts, when there is
    // one (its locator just before the end record), else at the end record.
    int64_t directoryEnd = end;
    uint8_t locator[20];
    if (end >= 20 && !ReadFully(fd, locator, sizeof locator, end - 20)) return kCheckReadError;
    bool markers = count == 0xFFFF || cdSize == kAllOnes32 || cdOffset == kAllOnes32;
    if (end >= 20 && ZipGet32(locator) == 0x07064B50) {
        // A locator whose record is not there is only taken for damage when
        // the end record needs the values (the bytes may be the end of a
        // classic directory's last name or comment).
        uint64_t recordAt = ZipGet64(locator + 8);
        uint8_t zip64End[56];
        bool found = ZipGet32(locator + 4) == 0 && ZipGet32(locator + 16) <= 1 &&
                     recordAt + sizeof zip64End <= static_cast<uint64_t>(end - 20);
        if (found && !ReadFully(fd, zip64End, sizeof zip64End, static_cast<int64_t>(recordAt))) return kCheckReadError;
        found = found && ZipGet32(zip64End) == 0x06064B50 &&
                recordAt + 12 + ZipGet64(zip64End + 4) == static_cast<uint64_t>(end - 20);
        if (!found && markers) return kCheckDamaged;
        if (found) {
            // The ZIP64 record's values stand where the classic ones hold
            // their marker; the others must agree with it.
            uint64_t values[] = {ZipGet32(zip64End + 16), ZipGet32(zip64End + 20), ZipGet64(zip64End + 24),
                                 ZipGet64(zip64End + 32), ZipGet64(zip64End + 40), ZipGet64(zip64End + 48)};
            uint64_t* classic[] = {&disk, &cdDisk, &onDisk, &count, &cdSize, &cdOffset};
            uint64_t marker[] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, kAllOnes32, kAllOnes32};
            for (size_t i = 0; i < 6; ++i) {
                if (*classic[i] == marker[i])
                    *classic[i] = values[i];
                else if (*classic[i] != values[i])
                    return kCheckDamaged;
            }
            directoryEnd = static_cast<int64_t>(recordAt);
        }
    } else if (markers) {
        return kCheckZip64;  // markers without the record that holds the values
    }
    if (count >= 0xFFFF || cdSize >= kAllOnes32 || cdOffset >= kAllOnes32) return kCheckZip64;
    if (disk != 0 || cdDisk != 0 || onDisk != count) return kCheckDamaged;
    int64_t base = 0;
    if (front && cdOffset + cdSize < static_cast<uint64_t>(directoryEnd)) {
        uint8_t signature[4] = {};
        if (!ReadFully(fd, signature, 4, directoryEnd - static_cast<int64_t>(cdSize))) return kCheckReadError;
        if (cdSize > 0 && std::memcmp(signature, "PK\x01\x02", 4) == 0)
            base = directoryEnd - static_cast<int64_t>(cdSize + cdOffset);
    }
    if (static_cast<uint64_t>(base) + cdOffset + cdSize != static_cast<uint64_t>(directoryEnd)) return kCheckDamaged;
    if (front) *front = base;
    rw.directoryAt = cdOffset;
    if (count == 0) return cdSize == 0 ? kCheckGood : kCheckDamaged;
    std::vector<uint8_t> directory(cdSize);
    if (!ReadFully(fd, directory.data(), cdSize, base + static_cast<int64_t>(cdOffset))) return kCheckReadError;
    size_t at = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (at + kCentralFixed > cdSize) return kCheckDamaged;
        const uint8_t* h = directory.data() + at;
        if (ZipGet32(h) != 0x02014B50) return kCheckDamaged;
        uint16_t method = ZipGet16(h + 10);
        uint32_t crc = ZipGet32(h + 16);
        uint64_t compSize = ZipGet32(h + 20), size = ZipGet32(h + 24), localAt = ZipGet32(h + 42);
        uint64_t startDisk = ZipGet16(h + 34);
        uint16_t nameLength = ZipGet16(h + 28), extraLength = ZipGet16(h + 30), commentLength = ZipGet16(h + 32);
        size_t next = at + kCentralFixed + nameLength + extraLength + commentLength;
        if (next > cdSize) return kCheckDamaged;
        const uint8_t* extra = h + kCentralFixed + nameLength;
        if (int tail = PaddingTail(extra, extraLength); tail >= 0)
            rw.paddingTails.emplace_back(base + static_cast<int64_t>(cdOffset) + (extra + tail - directory.data()),
                                         extraLength - static_cast<size_t>(tail));
        OldMember member;
        size_t fieldSize = 0;
        const uint8_t* field = FindZip64Field(h + kCentralFixed + nameLength, extraLength, fieldSize);
        if (startDisk == 0xFFFF) startDisk = kAllOnes32;
        if (!TakeZip64Values(field, fieldSize, {&size, &compSize, &localAt, &startDisk})) return kCheckDamaged;
        if (startDisk != 0) return kCheckDamaged;
        if (compSize >= kAllOnes32 || size >= kAllOnes32 || localAt >= kAllOnes32) return kCheckZip64;
        member.zip64 = field != nullptr;
        uint8_t local[kLocalFixed];
        if (localAt + kLocalFixed > cdOffset) return kCheckDamaged;
        if (!ReadFully(fd, local, sizeof local, base + static_cast<int64_t>(localAt))) return kCheckReadError;
        if (ZipGet32(local) != 0x04034B50 || ZipGet16(local + 8) != method || ZipGet16(local + 26) != nameLength)
            return kCheckDamaged;
        bool descriptor = (ZipGet16(local + 6) & kDataDescriptorFlag) != 0;
        uint16_t localExtraLength = ZipGet16(local + 28);
        uint64_t dataAt = localAt + kLocalFixed + nameLength + localExtraLength;
        if (dataAt > cdOffset) return kCheckDamaged;
        std::vector<uint8_t> name(nameLength + localExtraLength);
        if (!ReadFully(fd, name.data(), name.size(), base + static_cast<int64_t>(localAt + kLocalFixed)))
            return kCheckReadError;
        if (nameLength > 0 && std::memcmp(name.data(), h + kCentralFixed, nameLength) != 0) return kCheckDamaged;
        // A local ZIP64 field (its sizes there, the local sizes all ones) as
        // writers that do not know the size beforehand give every member.
        uint64_t localComp = ZipGet32(local + 18), localSize = ZipGet32(local + 22);
        size_t localFieldSize = 0;
        const uint8_t* localField = FindZip64Field(name.data() + nameLength, localExtraLength, localFieldSize);
        if (localField != nullptr || localComp == kAllOnes32 || localSize == kAllOnes32) {
            member.zip64 = true;
            if (localField != nullptr && localFieldSize >= 16) {
                localSize = ZipGet64(localField);
                localComp = ZipGet64(localField + 8);
            } else if (!descriptor && !TakeZip64Values(localField, localFieldSize, {&localSize, &localComp})) {
                return kCheckDamaged;
            }
        }
        if (!descriptor && (ZipGet32(local + 14) != crc || localComp != compSize || localSize != size))
            return kCheckDamaged;
        if (dataAt + compSize > cdOffset) return kCheckDamaged;
        rw.memberSpans.emplace_back(localAt, dataAt + compSize);
        member.central.assign(h, h + (next - at));
        member.localAt = localAt;
        member.dataAt = dataAt;
        member.compSize = compSize;
        member.size = size;
        member.crc = crc;
        rw.members.push_back(std::move(member));
        at = next;
    }
    if (at != cdSize) return kCheckDamaged;
    // Each member's bytes run to the next member that starts at or after the
    // end of its data (its data descriptor and anything between come
    // along), or to the directory.
    std::vector<uint64_t> starts;
    for (const OldMember& m : rw.members) starts.push_back(m.localAt);
    std::sort(starts.begin(), starts.end());
    for (OldMember& m : rw.members) {
        auto after = std::lower_bound(starts.begin(), starts.end(), m.dataAt + m.compSize);
        m.spanEnd = after == starts.end() ? cdOffset : *after;
    }
    return kCheckGood;
}

// ---- Writing the new archive ------------------------------------------------

constexpr size_t kWriteBuffer = 1 << 20;
// How much is written before its write-back is started, and how much of
// the old archive one kernel copy moves.
constexpr uint64_t kWritebackStretch = 4 << 20;
constexpr size_t kCopyStretch = 4 << 20;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint16_t kZip64Field = 0x0001;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kVersionDeflate = 20;

void PutLittle32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Starts the write-back of what was written up to `upTo` once a stretch has
// gathered, so that the disk works while the rest is written. Only a start:
// the sync before the rename still waits for all of it and reports errors.
void StartWriteback(Rewrite& rw, uint64_t upTo) {
    if (upTo <= rw.writebackFrom || upTo - rw.writebackFrom < kWritebackStretch) return;
    sync_file_range(rw.tempFd, static_cast<off64_t>(rw.writebackFrom), static_cast<off64_t>(upTo - rw.writebackFrom),
                    SYNC_FILE_RANGE_WRITE);
    rw.writebackFrom = upTo;
}

// Writes what the buffer holds. 0 or an errno.
int Flush(Rewrite& rw) {
    if (rw.buffer.empty()) return 0;
    int failure = PwriteAll(rw.tempFd, rw.buffer.data(), rw.buffer.size(), static_cast<int64_t>(rw.bufferAt));
    if (failure != 0) return failure;
    rw.buffer.clear();
    rw.bufferAt = rw.writeAt;
    StartWriteback(rw, rw.writeAt);
    return 0;
}

// Appends bytes to the new file. 0 or an errno.
int Put(Rewrite& rw, const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    rw.buffer.insert(rw.buffer.end(), bytes, bytes + length);
    rw.writeAt += length;
    return rw.buffer.size() >= kWriteBuffer ? Flush(rw) : 0;
}

// Writes `length` bytes over what was written at `at`. 0 or an errno.
int Patch(Rewrite& rw, uint64_t at, const uint8_t* data, size_t length) {
    if (at >= rw.bufferAt) {
        std::memcpy(rw.buffer.data() + (at - rw.bufferAt), data, length);
        return 0;
    }
    return PwriteAll(rw.tempFd, data, length, static_cast<int64_t>(at));
}

// Appends the old archive's bytes [from, from + length), in the kernel
// where the file system can, else through a buffer. 0 or an errno.
int CopyOld(Rewrite& rw, uint64_t from, uint64_t length) {
    if (length < kWriteBuffer / 4) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        if (!ReadFully(rw.archiveFd, bytes.data(), bytes.size(), static_cast<int64_t>(from))) return EIO;
        return Put(rw, bytes.data(), bytes.size());
    }
    if (int failure = Flush(rw); failure != 0) return failure;
    bool kernel = true;
    std::vector<uint8_t> bytes;
    uint64_t done = 0;
    while (done < length) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyStretch, length - done));
        if (kernel) {
            loff_t in = static_cast<loff_t>(from + done), out = static_cast<loff_t>(rw.writeAt);
            ssize_t moved = copy_file_range(rw.archiveFd, &in, rw.tempFd, &out, want, 0);
            if (moved < 0 && errno == EINTR) continue;
            if (moved > 0) {
                done += static_cast<uint64_t>(moved);
                rw.writeAt += static_cast<uint64_t>(moved);
                StartWriteback(rw, rw.writeAt);
                continue;
            }
            if (moved == 0) return EIO;  // the old file is shorter than its check found
            // Not between these files (another file system, no support):
            // the same bytes through a buffer. A real write error (a full
            // disk) shows there again.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP)
                return errno;
            kernel = false;
            continue;
        }
        bytes.resize(kWriteBuffer);
        want = std::min(want, bytes.size());
        if (!ReadFully(rw.archiveFd, bytes.data(), want, static_cast<int64_t>(from + done))) return EIO;
        int failure = PwriteAll(rw.tempFd, bytes.data(), want, static_cast<int64_t>(rw.writeAt));
        if (failure != 0) return failure;
        done += want;
        rw.writeAt += want;
        StartWriteback(rw, rw.writeAt);
    }
    rw.bufferAt = rw.writeAt;
    return 0;
}

// An extra-field area without its ZIP64 field; bytes after the last whole
// field (padding) are kept as they are.
std::vector<uint8_t> WithoutZip64Field(const uint8_t* extra, size_t length) {
    std::vector<uint8_t> kept;
    size_t at = 0;
    while (at + 4 <= length) {
        size_t size = ZipGet16(extra + at + 2);
        if (at + 4 + size > length) break;
        if (ZipGet16(extra + at) != kZip64Field) kept.insert(kept.end(), extra + at, extra + at + 4 + size);
        at += 4 + size;
    }
    kept.insert(kept.end(), extra + at, extra + length);
    return kept;
}

// An old member with ZIP64 fields written as a classic one: its local
// header without the ZIP64 field and data descriptor, its data. 0, an
// errno, or -1 when its header cannot be read as its check read it.
int WriteClassicCopy(Rewrite& rw, const OldMember& m) {
    std::vector<uint8_t> header(static_cast<size_t>(m.dataAt - m.localAt));
    if (header.size() < kLocalFixed) return -1;
    if (!ReadFully(rw.archiveFd, header.data(), header.size(), static_cast<int64_t>(m.localAt))) return EIO;
    size_t nameLength = ZipGet16(header.data() + 26), extraLength = ZipGet16(header.data() + 28);
    if (kLocalFixed + nameLength + extraLength != header.size()) return -1;
    std::vector<uint8_t> extra = WithoutZip64Field(header.data() + kLocalFixed + nameLength, extraLength);
    if (ZipGet16(header.data() + 4) == kVersionZip64) PutLittle16(header.data() + 4, kVersionDeflate);
    PutLittle16(header.data() + 6, ZipGet16(header.data() + 6) & ~kDataDescriptorFlag);
    PutLittle32(header.data() + 14, m.crc);
    PutLittle32(header.data() + 18, static_cast<uint32_t>(m.compSize));
    PutLittle32(header.data() + 22, static_cast<uint32_t>(m.size));
    PutLittle16(header.data() + 28, extra.size());
    header.resize(kLocalFixed + nameLength);
    header.insert(header.end(), extra.begin(), extra.end());
    int failure = Put(rw, header.data(), header.size());
    return failure != 0 ? failure : CopyOld(rw, m.dataAt, m.compSize);
}

// The central record of an old member in the new file.
std::vector<uint8_t> KeptCentralRecord(const OldMember& m) {
    std::vector<uint8_t> record = m.central;
    uint8_t* h = record.data();
    size_t nameLength = ZipGet16(h + 28), extraLength = ZipGet16(h + 30), commentLength = ZipGet16(h + 32);
    if (m.zip64) {
        std::vector<uint8_t> extra = WithoutZip64Field(h + kCentralFixed + nameLength, extraLength);
        std::vector<uint8_t> comment(h + kCentralFixed + nameLength + extraLength,
                                     h + kCentralFixed + nameLength + extraLength + commentLength);
        if (ZipGet16(h + 6) == kVersionZip64) PutLittle16(h + 6, kVersionDeflate);
        PutLittle16(h + 8, ZipGet16(h + 8) & ~kDataDescriptorFlag);
        PutLittle32(h + 16, m.crc);
        PutLittle32(h + 20, static_cast<uint32_t>(m.compSize));
        PutLittle32(h + 24, static_cast<uint32_t>(m.size));
        PutLittle16(h + 30, extra.size());
        PutLittle16(h + 34, 0);
        record.resize(kCentralFixed + nameLength);
        record.insert(record.end(), extra.begin(), extra.end());
        record.insert(record.end(), comment.begin(), comment.end());
        h = record.data();
        extraLength = extra.size();
    }
    if (m.commentSet) {
        record.resize(kCentralFixed + nameLength + extraLength);
        record.insert(record.end(), m.comment.begin(), m.comment.end());
        h = record.data();
        PutLittle16(h + 32, m.comment.size());
    }
    PutLittle32(h + 42, static_cast<uint32_t>(m.newAt));
    return record;
}

// The two headers of a member this run writes (sizes and CRC as known).
std::vector<uint8_t> NewLocalHeader(const NewMember& m) {
    std::vector<uint8_t> h(kLocalFixed);
    PutLittle32(h.data(), 0x04034B50);
    PutLittle16(h.data() + 4, kVersionDeflate);
    PutLittle16(h.data() + 6, m.flags);
    PutLittle16(h.data() + 8, 8);
    PutLittle16(h.data() + 10, m.time);
    PutLittle16(h.data() + 12, m.date);
    PutLittle32(h.data() + 14, m.crc);
    PutLittle32(h.data() + 18, static_cast<uint32_t>(m.compSize));
    PutLittle32(h.data() + 22, static_cast<uint32_t>(m.size));
    PutLittle16(h.data() + 26, m.name.size());
    h.insert(h.end(), m.name.begin(), m.name.end());
    return h;
}

std::vector<uint8_t> NewCentralRecord(const NewMember& m) {
    std::vector<uint8_t> h(kCentralFixed);
    PutLittle32(h.data(), 0x02014B50);
    PutLittle16(h.data() + 4, kVersionDeflate);  // made by: DOS, 2.0
    PutLittle16(h.data() + 6, kVersionDeflate);
    PutLittle16(h.data() + 8, m.flags);
    PutLittle16(h.data() + 10, 8);
    PutLittle16(h.data() + 12, m.time);
    PutLittle16(h.data() + 14, m.date);
    PutLittle32(h.data() + 16, m.crc);
    PutLittle32(h.data() + 20, static_cast<uint32_t>(m.compSize));
    PutLittle32(h.data() + 24, static_cast<uint32_t>(m.size));
    PutLittle16(h.data() + 28, m.name.size());
    PutLittle16(h.data() + 32, m.comment.size());
    PutLittle32(h.data() + 38, m.attributes);
    PutLittle32(h.data() + 42, static_cast<uint32_t>(m.at));
    h.insert(h.end(), m.name.begin(), m.name.end());
    h.insert(h.end(), m.comment.begin(), m.comment.end());
    return h;
}

// Whether what is written so far has reached the size no classic archive
// may have.
bool TooLarge(const Rewrite& rw) { return rw.writeAt > static_cast<uint64_t>(kMaxArchiveSize); }

void SayWriteError(const Rewrite& rw, int failure) {
    if (TooLarge(rw))
        Say("Error writing %s: The ZIP file would be 4 GB or more", Shown(*rw.target));
    else
        Say("Error writing %s: %s", Shown(*rw.target), failure < 0 ? "Zip archive inconsistent" : HostReason(failure));
}

// The comment length and the comment, the last bytes of every archive.
std::vector<uint8_t> EndRecord(size_t count, uint64_t directorySize, uint64_t directoryAt, const std::string& comment) {
    std::vector<uint8_t> record(kEndRecordSize);
    PutLittle32(record.data(), 0x06054B50);
    PutLittle16(record.data() + 8, count);
    PutLittle16(record.data() + 10, count);
    PutLittle32(record.data() + 12, static_cast<uint32_t>(directorySize));
    PutLittle32(record.data() + 16, static_cast<uint32_t>(directoryAt));
    PutLittle16(record.data() + 20, comment.size());
    record.insert(record.end(), comment.begin(), comment.end());
    return record;
}

// The identity of the file a run expects to find, from the shell:
// "DEV INO SIZE MTIME_SEC MTIME_NSEC CTIME_SEC CTIME_NSEC".
bool ParseExpected(const char* text, std::array<unsigned long long, 7>& values) {
    const char* at = text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && *at++ != ' ') return false;
        if (*at < '0' || *at > '9') return false;
        errno = 0;
        char* end = nullptr;
        values[i] = std::strtoull(at, &end, 10);
        if (errno != 0 || end == at) return false;
        at = end;
    }
    return *at == '\0';
}

bool MatchesExpected(const struct stat& st) {
    const char* text = std::getenv("TULVEX_EXPECT_ZIP");
    if (text == nullptr) return true;
    std::array<unsigned long long, 7> values{};
    if (!ParseExpected(text, values)) return false;
    const std::array<unsigned long long, 7> actual = {
        static_cast<unsigned long long>(st.st_dev),           static_cast<unsigned long long>(st.st_ino),
        static_cast<unsigned long long>(st.st_size),          static_cast<unsigned long long>(st.st_mtim.tv_sec),
        static_cast<unsigned long long>(st.st_mtim.tv_nsec), static_cast<unsigned long long>(st.st_ctim.tv_sec),
        static_cast<unsigned long long>(st.st_ctim.tv_nsec)};
    return values == actual;
}

// Whether the archive path still names the file that was read, as it was
// read: another program may have written it, ignoring the lock.
bool StillAsRead(const ArchiveTarget& target) {
    struct stat now;
    if (target.exists)
        return stat(target.host.c_str(), &now) == 0 && SameFile(now, target.st) && now.st_size == target.st.st_size &&
               now.st_mtim.tv_sec == target.st.st_mtim.tv_sec && now.st_mtim.tv_nsec == target.st.st_mtim.tv_nsec;
    return lstat(target.host.c_str(), &now) != 0 && errno == ENOENT;
}

// For tests: a run waits here, just before the rename, until a byte can be
// read from the FIFO this variable names (its open waits for the writer).
void PauseBeforeRename() {
    const char* fifo = std::getenv("TULVEX_TEST_PAUSE_BEFORE_RENAME");
    if (fifo == nullptr || *fifo == '\0') return;
    int fd = open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char byte;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fd);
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

Rewrite::~Rewrite() {
    if (tempFd >= 0) close(tempFd);
    temp.Remove();
    if (archiveFd >= 0) close(archiveFd);  // closing lets the lock go
    if (folderFd >= 0) close(folderFd);
}

std::string RewriteTempPath(const std::string& archiveHost) {
    std::string base = HostBaseOf(archiveHost);
    if (base.size() > NAME_MAX - 4) base.resize(NAME_MAX - 4);
    return HostJoin(HostDirOf(archiveHost), base + ".$$$");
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

std::string OldMemberName(const OldMember& member) {
    const uint8_t* h = member.central.data();
    return std::string(reinterpret_cast<const char*>(h + kCentralFixed), ZipGet16(h + 28));
}

void ShownOldMembers(const Rewrite& rw, std::vector<ShownMember>& out) {
    std::vector<std::string> stored;
    std::vector<bool> utf8;
    for (const OldMember& member : rw.members) {
        stored.push_back(OldMemberName(member));
        utf8.push_back((ZipGet16(member.central.data() + 8) & kUtf8Flag) != 0);
    }
    ShownMembersOfNames(stored, utf8, rw.target->path.dos, rw.archiveFd, out);
}

int BeginRewrite(ArchiveTarget& target, Rewrite& rw) {
    rw.target = &target;
    if (LockArchive(target, rw) != 0) return 1;
    // The caller read the archive before this run took the lock: it may
    // have changed since, and what the caller asks for was meant for what
    // it read.
    if (std::getenv("TULVEX_EXPECT_ZIP") != nullptr && (!target.exists || !MatchesExpected(target.st))) {
        Say("%s: Changed by another program since it was read (nothing done)", Shown(target));
        return 1;
    }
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
    rw.buffer.reserve(kWriteBuffer + 65536);
    return 0;
}

int WriteKeptMembers(Rewrite& rw) {
    if (rw.keptWritten) return 0;
    rw.keptWritten = true;
    // The kept members in the order they lie in; those that lie next to or
    // inside one another (crafted archives) form one stretch, copied once.
    std::vector<size_t> order;
    uint64_t firstAt = rw.directoryAt;
    for (size_t i = 0; i < rw.members.size(); ++i) {
        firstAt = std::min(firstAt, rw.members[i].localAt);
        if (!rw.members[i].dropped) order.push_back(i);
    }
    if (order.empty()) return 0;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return rw.members[a].localAt < rw.members[b].localAt; });
    int failure = 0;
    // What lies before the first member (a program, say) stays in front.
    if (firstAt > 0) failure = CopyOld(rw, 0, firstAt);
    for (size_t k = 0; failure == 0 && k < order.size();) {
        OldMember& m = rw.members[order[k]];
        if (m.zip64) {
            m.newAt = rw.writeAt;
            failure = WriteClassicCopy(rw, m);
            ++k;
            continue;
        }
        uint64_t from = m.localAt, to = m.spanEnd;
        size_t last = k + 1;
        while (last < order.size() && !rw.members[order[last]].zip64 && rw.members[order[last]].localAt <= to) {
            to = std::max(to, rw.members[order[last]].spanEnd);
            ++last;
        }
        uint64_t base = rw.writeAt;
        for (size_t j = k; j < last; ++j) rw.members[order[j]].newAt = base + (rw.members[order[j]].localAt - from);
        failure = CopyOld(rw, from, to - from);
        k = last;
    }
    if (failure == 0 && TooLarge(rw)) failure = EFBIG;
    if (failure != 0) {
        SayWriteError(rw, failure);
        return 1;
    }
    return 0;
}

int StartNewMember(Rewrite& rw, NewMember member) {
    if (WriteKeptMembers(rw) != 0) return 1;
    member.at = rw.writeAt;
    std::vector<uint8_t> header = NewLocalHeader(member);
    rw.added.push_back(std::move(member));
    int failure = Put(rw, header.data(), header.size());
    if (failure != 0) {
        SayWriteError(rw, failure);
        return 1;
    }
    return 0;
}

int AppendMemberData(Rewrite& rw, const uint8_t* data, size_t length) {
    rw.added.back().compSize += length;
    int failure = Put(rw, data, length);
    if (failure == 0 && TooLarge(rw)) failure = EFBIG;
    if (failure != 0) {
        SayWriteError(rw, failure);
        return 1;
    }
    return 0;
}

int EndNewMember(Rewrite& rw, uint32_t crc, uint64_t size) {
    NewMember& m = rw.added.back();
    m.crc = crc;
    m.size = size;
    uint8_t fields[12];
    PutLittle32(fields, crc);
    PutLittle32(fields + 4, static_cast<uint32_t>(m.compSize));
    PutLittle32(fields + 8, static_cast<uint32_t>(size));
    int failure = Patch(rw, m.at + 14, fields, sizeof fields);
    if (failure != 0) {
        SayWriteError(rw, failure);
        return 1;
    }
    return 0;
}

int FinishRewrite(Rewrite& rw) {
    const ArchiveTarget& target = *rw.target;
    if (rw.comment.size() > kMaxCommentLength) {
        Say("Comment too long: %zu bytes (at most %zu)", rw.comment.size(), kMaxCommentLength);
        return 1;
    }
    if (WriteKeptMembers(rw) != 0) return 1;
    // The directory: the old members in their order, each new member in the
    // place of the one it replaces, the other new ones after them.
    std::vector<uint8_t> directory;
    size_t count = 0;
    std::vector<int> replacement(rw.members.size(), -1);
    for (size_t i = 0; i < rw.added.size(); ++i)
        if (rw.added[i].replaces >= 0) replacement[static_cast<size_t>(rw.added[i].replaces)] = static_cast<int>(i);
    auto append = [&](const std::vector<uint8_t>& record) {
        directory.insert(directory.end(), record.begin(), record.end());
        ++count;
    };
    for (size_t i = 0; i < rw.members.size(); ++i) {
        if (replacement[i] >= 0)
            append(NewCentralRecord(rw.added[static_cast<size_t>(replacement[i])]));
        else if (!rw.members[i].dropped)
            append(KeptCentralRecord(rw.members[i]));
    }
    for (const NewMember& m : rw.added)
        if (m.replaces < 0) append(NewCentralRecord(m));
    if (count >= 0xFFFF) {
        Say("Error writing %s: Too many members for a ZIP file without ZIP64 records", Shown(target));
        return 1;
    }
    uint64_t directoryAt = rw.writeAt;
    std::vector<uint8_t> end = EndRecord(count, directory.size(), directoryAt, rw.comment);
    int failure = Put(rw, directory.data(), directory.size());
    if (failure == 0) failure = Put(rw, end.data(), end.size());
    if (failure == 0 && TooLarge(rw)) failure = EFBIG;
    if (failure == 0) failure = Flush(rw);
    if (failure == 0 && ftruncate(rw.tempFd, static_cast<off_t>(rw.writeAt)) != 0) failure = errno;
    struct stat written;
    if (failure == 0 && fstat(rw.tempFd, &written) != 0) failure = errno;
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
    // The data must be on the disk before the rename makes it the archive.
    if (failure == 0 && fchmod(rw.tempFd, target.exists ? (target.st.st_mode & 07777) : NewFileMode()) != 0)
        failure = errno;
    if (failure == 0 && fsync(rw.tempFd) != 0) failure = errno;
    if (failure != 0) {
        SayWriteError(rw, failure);
        return 1;
    }
    PauseBeforeRename();
    // A program that ignores the lock may have written the archive
    // meanwhile: its file is left as it is.
    if (!StillAsRead(target)) {
        Say("%s: Changed by another program during the run (nothing done)", Shown(target));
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
