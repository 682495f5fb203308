// The ZIP in use, its member table and the central directory scan; no
// screen here (the archivers and the fuzz target use it as it is).
//
// The reader finds the central directory by content: it scans the file
// backwards in overlapping blocks for header and end record signatures, so
// only the end of a large archive is ever read.
#include "catalogue/zip_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos_chars.h"
#include "platform/dos_file.h"

ArchiveState archive{};
std::array<MemberEntry, kMaxMembers> memberTable{};
std::array<uint32_t, kMaxMembers> memberHeaderOffset{};
uint64_t zipReaderBytesRead = 0;
uint64_t zipReaderShortReads = 0;
int zipReaderFailingRead = 0;
int endRecordMembers = -1;

void ResetCatalogueState() {
    endRecordMembers = -1;
    archive = ArchiveState{};
    memberTable = {};
    memberHeaderOffset = {};
    zipReaderBytesRead = zipReaderShortReads = 0;
    zipReaderFailingRead = 0;
}

namespace {

constexpr int64_t kBlockSize = 1004;
constexpr int64_t kBlockStep = 999;     // consecutive blocks share 5 bytes
constexpr int kCollectionLimit = 500;   // bytes passed that end the scan
constexpr int64_t kCentralFixed = 46;
constexpr int64_t kEndFixed = 22;
constexpr int64_t kMaxOffset = 0xFFFFFFFF;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint16_t kZip64Field = 0x0001;


// Reads at a file position; every byte read is counted, and so is a read
// that comes back short (callers only ask for bytes inside the file).
// One pread a block: no seek before it.
bool ReadAt(FILE* file, int64_t pos, uint8_t* out, size_t length) {
    if (length == 0) return true;
    if (zipReaderFailingRead > 0 && --zipReaderFailingRead == 0) return false;
    int fd = fileno(file);
    size_t got = 0;
    while (got < length) {
        ssize_t n = pread(fd, out + got, length - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    zipReaderBytesRead += got;
    if (got != length) ++zipReaderShortReads;
    return got == length;
}

// Opens archive.zipPath unbuffered (blocks are read where they lie; a stream
// buffer would read round them) and takes its size, -1 when it cannot be
// told, so that no read ever asks for bytes past the end.
DosFilePtr OpenArchive(int64_t& size) {
    size = -1;
    DosFilePtr file(DosOpen(archive.zipPath, "rb"));
    if (!file) return file;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    if (fseeko(file.get(), 0, SEEK_END) == 0) size = ftello(file.get());
    return file;
}

// The block being scanned and the one read just before it (which lies right
// above it in the file), so that a record starting near the top of a block
// is decoded without reading its bytes again. Each block is read over the
// older of the two, so no block is ever copied.
struct BlockCache {
    struct Block {
        std::array<uint8_t, kBlockSize> bytes{};
        int64_t start = 0, end = 0;
    };
    FILE* file = nullptr;
    std::array<Block, 2> blocks{};
    int scanned = 0;  // index of the block being scanned
    // A central directory read whole for the walk over it (empty when none
    // is held), so that its headers are not each read on their own.
    std::vector<uint8_t> directory;
    int64_t directoryStart = 0;

    // Reads [start, end) as the block to scan, over the older block; the
    // bytes, or nullptr when the read failed.
    const uint8_t* Load(int64_t start, int64_t end) {
        scanned ^= 1;
        Block& block = blocks[static_cast<size_t>(scanned)];
        block.start = start;
        block.end = end;
        if (!ReadAt(file, start, block.bytes.data(), static_cast<size_t>(end - start))) return nullptr;
        return block.bytes.data();
    }

    // Reads and holds the part of [start, end) that lies below the block
    // being scanned (the blocks hold the rest); false when the read failed.
    bool Hold(int64_t start, int64_t end) {
        end = std::min(end, blocks[static_cast<size_t>(scanned)].start);
        if (end <= start) return true;
        directory.resize(static_cast<size_t>(end - start));
        directoryStart = start;
        return ReadAt(file, start, directory.data(), directory.size());
    }

    // Bytes [pos, pos + length), which the caller has checked lie inside the
    // file: from the held directory or the two blocks when they hold them,
    // else read directly.
    bool Fetch(int64_t pos, uint8_t* out, size_t length) {
        if (!directory.empty() && pos >= directoryStart &&
            pos + static_cast<int64_t>(length) <= directoryStart + static_cast<int64_t>(directory.size())) {
            std::memcpy(out, directory.data() + (pos - directoryStart), length);
            return true;
        }
        const Block& current = blocks[static_cast<size_t>(scanned)];
        const Block& above = blocks[static_cast<size_t>(scanned ^ 1)];
        int64_t cachedEnd = (above.end > current.end && above.start <= current.end) ? above.end : current.end;
        if (pos < current.start || pos + static_cast<int64_t>(length) > cachedEnd) return ReadAt(file, pos, out, length);
        for (size_t i = 0; i < length; ++i) {
            int64_t at = pos + static_cast<int64_t>(i);
            out[i] = at < current.end ? current.bytes[static_cast<size_t>(at - current.start)]
                                      : above.bytes[static_cast<size_t>(at - above.start)];
        }
        return true;
    }
};

enum RecordResult { kRecordTaken, kRecordNone, kRecordRefused, kReadFailed };

// A stored name and an extra field may be as long as their 16-bit lengths
// allow.
std::array<uint8_t, 65536> nameBuffer;
std::array<uint8_t, 65536> extraBuffer;
// Name keys in scan order, then in central-directory order for numbering.
std::array<MemberNameKey, kMaxMembers> scanKeys;
std::array<MemberNameKey, kMaxMembers> directoryKeys;

// An end of central directory record at p. A record cut off by the end of
// the file, its comment included, yields nothing.
RecordResult EndRecord(BlockCache& cache, int64_t fileSize, int64_t p) {
    if (p + kEndFixed > fileSize) return kRecordNone;
    uint8_t record[kEndFixed];
    if (!cache.Fetch(p, record, sizeof record)) return kReadFailed;
    uint16_t commentLength = ZipGet16(record + 20);
    if (p + kEndFixed + commentLength > fileSize || p + kEndFixed > kMaxOffset) return kRecordNone;
    if (ZipGet16(record + 10) > kMaxMembers) return kRecordRefused;
    archive.zipCommentLength = commentLength;
    archive.zipCommentOffset = static_cast<uint32_t>(p + kEndFixed);
    return kRecordTaken;
}

// A central directory header at p, decoded into entry `index`. A header cut
// off by the end of the file (name, extra field and comment included)
// yields nothing.
RecordResult CentralHeader(BlockCache& cache, int64_t fileSize, int64_t p, int index) {
    if (p + kCentralFixed > fileSize) return kRecordNone;
    uint8_t header[kCentralFixed];
    if (!cache.Fetch(p, header, sizeof header)) return kReadFailed;
    uint16_t nameLength = ZipGet16(header + 28);
    uint16_t extraLength = ZipGet16(header + 30);
    uint16_t commentLength = ZipGet16(header + 32);
    int64_t commentAt = p + kCentralFixed + nameLength + extraLength;
    if (commentAt + commentLength > fileSize || commentAt > kMaxOffset) return kRecordNone;
    if (!cache.Fetch(p + kCentralFixed, nameBuffer.data(), nameLength)) return kReadFailed;

    MemberEntry& entry = memberTable[static_cast<size_t>(index)];
    entry.scanIndex = static_cast<uint16_t>(index);
    entry.time = ZipGet16(header + 12);
    entry.date = ZipGet16(header + 14);
    entry.length = ZipGet32(header + 20);
    entry.size = ZipGet32(header + 24);
    // A member of 4 GiB or more keeps its sizes in a ZIP64 field: the
    // 64-bit values, in this order, of the fields that hold all ones.
    if ((entry.size == 0xFFFFFFFF || entry.length == 0xFFFFFFFF) && extraLength > 0) {
        if (!cache.Fetch(p + kCentralFixed + nameLength, extraBuffer.data(), extraLength)) return kReadFailed;
        for (size_t at = 0; at + 4 <= extraLength;) {
            uint16_t id = ZipGet16(extraBuffer.data() + at), length = ZipGet16(extraBuffer.data() + at + 2);
            if (at + 4 + length > extraLength) break;
            if (id == kZip64Field) {
                const uint8_t* field = extraBuffer.data() + at + 4;
                size_t used = 0;
                auto take = [&](uint64_t& value) {
                    if (value != 0xFFFFFFFF || used + 8 > length) return;
                    value = static_cast<uint64_t>(ZipGet32(field + used)) | static_cast<uint64_t>(ZipGet32(field + used + 4)) << 32;
                    used += 8;
                };
                take(entry.size);
                take(entry.length);
                break;
            }
            at += 4 + length;
        }
    }
    entry.commentLength = commentLength;
    entry.commentOffset = commentLength != 0 ? static_cast<uint32_t>(commentAt) : 0;
    archive.totalLength += entry.length;
    archive.totalSize += entry.size;
    memberHeaderOffset[static_cast<size_t>(index)] = static_cast<uint32_t>(p);
    MakeMemberNameKey(std::string_view(reinterpret_cast<const char*>(nameBuffer.data()), nameLength),
                      scanKeys[static_cast<size_t>(index)], (ZipGet16(header + 8) & kUtf8Flag) != 0);
    return kRecordTaken;
}

constexpr int kScanRefused = -1;
constexpr int kScanReadFailed = -2;
constexpr int kScanBrokenDirectory = -3;

// An end record at p that can be trusted: whole inside the file with its
// comment ending the file, a directory (of count headers) lying inside the
// file before it and starting with a central header. Its count, directory
// start and end are returned.
RecordResult UsableEndRecord(BlockCache& cache, int64_t fileSize, int64_t p, int& count, int64_t& start,
                             int64_t& end) {
    if (p + kEndFixed > fileSize) return kRecordNone;
    uint8_t record[kEndFixed];
    if (!cache.Fetch(p, record, sizeof record)) return kReadFailed;
    if (p + kEndFixed + ZipGet16(record + 20) != fileSize) return kRecordNone;
    count = ZipGet16(record + 10);
    start = ZipGet32(record + 16);
    end = start + ZipGet32(record + 12);
    if (ZipGet16(record + 8) != count || end > p || p > kMaxOffset) return kRecordNone;
    if (count == 0) return kRecordTaken;
    uint8_t signature[4];
    if (start + 4 > end) return kRecordNone;
    if (!cache.Fetch(start, signature, sizeof signature)) return kReadFailed;
    return ZipGet32(signature) == 0x02014B50 ? kRecordTaken : kRecordNone;
}

// The members of a usable end record: exactly the central headers of its
// directory, one after another; headers elsewhere in the file are member
// data (a ZIP stored inside the ZIP). Decodes them in scan order (the last
// header first). kRecordTaken, kRecordNone when the directory does not hold
// exactly its count of whole headers, or kReadFailed.
RecordResult WalkDirectory(BlockCache& cache, int64_t fileSize, int count, int64_t start, int64_t end) {
    // One read for the directory unless it is very large (long extra fields
    // or comments); then each header is fetched where it lies.
    constexpr int64_t kDirectoryHeld = int64_t{1} << 20;
    if (end - start <= kDirectoryHeld && !cache.Hold(start, end)) return kReadFailed;
    int64_t p = start;
    for (int k = 0; k < count; ++k) {
        uint8_t header[kCentralFixed];
        if (p + kCentralFixed > end) return kRecordNone;
        if (!cache.Fetch(p, header, sizeof header)) return kReadFailed;
        if (ZipGet32(header) != 0x02014B50) return kRecordNone;
        int64_t next = p + kCentralFixed + ZipGet16(header + 28) + ZipGet16(header + 30) + ZipGet16(header + 32);
        if (next > end) return kRecordNone;
        RecordResult result = CentralHeader(cache, fileSize, p, count - 1 - k);
        if (result != kRecordTaken) return result;
        p = next;
    }
    return p == end ? kRecordTaken : kRecordNone;
}

// The backward scan. Returns the number of headers decoded, kScanRefused when
// an end record refuses the archive, kScanReadFailed when a read failed, or
// kScanBrokenDirectory when a usable end record's directory turned out
// broken (the caller scans again without walking directories).
int ScanBackwards(FILE* file, int64_t fileSize, bool walk) {
    BlockCache cache;
    cache.file = file;
    int count = 0;      // collection count: bytes passed since the last header or restart
    bool found = false;
    int decoded = 0;
    int64_t blockStart = std::max<int64_t>(0, fileSize - kBlockSize);
    int64_t blockEnd = fileSize;
    int64_t p = fileSize - 4;
    while (p >= 0) {
        const uint8_t* block = cache.Load(blockStart, blockEnd);
        if (block == nullptr) return kScanReadFailed;
        for (; p >= blockStart; --p) {
            const uint8_t* b = block + (p - blockStart);
            bool pk = b[0] == 0x50 && b[1] == 0x4B;
            if (pk && b[2] == 0x05 && b[3] == 0x06) {
                // The last usable end record in the file names the members.
                int records = 0;
                int64_t start = 0, end = 0;
                RecordResult usable = walk ? UsableEndRecord(cache, fileSize, p, records, start, end) : kRecordNone;
                if (usable == kReadFailed) return kScanReadFailed;
                if (usable == kRecordTaken) {
                    if (records > kMaxMembers) return kScanRefused;
                    archive.totalLength = archive.totalSize = 0;
                    RecordResult walked = WalkDirectory(cache, fileSize, records, start, end);
                    if (walked == kReadFailed) return kScanReadFailed;
                    if (walked != kRecordTaken) return kScanBrokenDirectory;
                    endRecordMembers = records;
                    EndRecord(cache, fileSize, p);
                    return records;
                }
                // An end record signature never counts as a passed byte,
                // whether or not its record lies whole inside the file.
                RecordResult result = EndRecord(cache, fileSize, p);
                if (result == kReadFailed) return kScanReadFailed;
                if (result == kRecordRefused) return kScanRefused;
                continue;
            }
            if (pk && b[2] == 0x01 && b[3] == 0x02) {
                RecordResult result = CentralHeader(cache, fileSize, p, decoded);
                if (result == kReadFailed) return kScanReadFailed;
                if (result == kRecordTaken) {
                    found = true;
                    count = 0;
                    // The table is full: headers beyond it are not listed.
                    if (++decoded == kMaxMembers) return decoded;
                    continue;
                }
                // A header cut off by the end of the file is a passed byte:
                // it must not stop the scan before the real directory.
            }
            if (++count == kCollectionLimit) {
                if (found) return decoded;
                count = 0;
            }
        }
        blockEnd = blockStart + 5;
        blockStart = std::max<int64_t>(0, blockStart - kBlockStep);
    }
    return decoded;
}

// Aliases are numbered in central-directory order, the reverse of the scan.
void NameMembers(int count) {
    for (int i = 0; i < count; ++i)
        directoryKeys[static_cast<size_t>(i)] = scanKeys[static_cast<size_t>(count - 1 - i)];
    NumberMemberAliases(std::span<MemberNameKey>(directoryKeys.data(), static_cast<size_t>(count)));
    for (int i = 0; i < count; ++i)
        std::memcpy(memberTable[static_cast<size_t>(count - 1 - i)].name, directoryKeys[static_cast<size_t>(i)].name,
                    sizeof memberTable[0].name);
}

void SortMembers(int count) {
    std::array<uint16_t, kMaxMembers> order;
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    std::stable_sort(order.begin(), order.begin() + count, [](uint16_t a, uint16_t b) {
        return std::strcmp(memberTable[a].name, memberTable[b].name) < 0;
    });
    std::array<MemberEntry, kMaxMembers> entries = memberTable;
    std::array<uint32_t, kMaxMembers> offsets = memberHeaderOffset;
    for (int i = 0; i < count; ++i) {
        memberTable[static_cast<size_t>(i)] = entries[order[static_cast<size_t>(i)]];
        memberHeaderOffset[static_cast<size_t>(i)] = offsets[order[static_cast<size_t>(i)]];
    }
}

// True when the file ends with an end record: a signature whose record and
// comment reach exactly the end of the file. An archive with a program in
// front of it (a self-extracting one) starts with the program, not with a
// local header, and is known by this.
bool EndsWithEndRecord(FILE* file, int64_t fileSize) {
    constexpr int64_t kMaxComment = 0xFFFF;
    int64_t tail = std::min<int64_t>(fileSize, kEndFixed + kMaxComment);
    if (tail < kEndFixed) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(tail));
    if (!ReadAt(file, fileSize - tail, bytes.data(), bytes.size())) return false;
    for (int64_t q = tail - kEndFixed; q >= 0; --q) {
        const uint8_t* b = bytes.data() + q;
        if (b[0] != 0x50 || b[1] != 0x4B || b[2] != 0x05 || b[3] != 0x06) continue;
        int64_t commentLength = b[20] | (b[21] << 8);
        if (q + kEndFixed + commentLength == tail) return true;
    }
    return false;
}

void NoZipInUse() {
    endRecordMembers = -1;
    archive.zipPath[0] = '\0';
    archive.zipName[0] = '\0';
    archive.memberCount = 0;
    archive.totalLength = 0;
    archive.totalSize = 0;
    archive.zipCommentOffset = 0;
    archive.zipCommentLength = 0;
}

}  // namespace

int ScanZipDirectory() {
    int64_t fileSize = -1;
    DosFilePtr file = OpenArchive(fileSize);
    if (!file || fileSize < 0) return kZipOpenFailed;
    // A read that fails part way leaves the ZIP in use as it was: a partial
    // table would pass for a smaller archive.
    const ArchiveState savedArchive = archive;
    const std::array<MemberEntry, kMaxMembers> savedTable = memberTable;
    const std::array<uint32_t, kMaxMembers> savedOffsets = memberHeaderOffset;
    const int savedRecordMembers = endRecordMembers;
    auto readFailed = [&] {
        endRecordMembers = savedRecordMembers;
        archive = savedArchive;
        memberTable = savedTable;
        memberHeaderOffset = savedOffsets;
        return kZipOpenFailed;
    };
    archive.zipFileIdKnown = DosGetOpenFileId(file.get(), archive.zipFileId) == 0;
    if (DosStatOpenFile(file.get(), archive.zipIdentity) != 0) archive.zipFileIdKnown = false;
    archive.memberCount = 0;
    archive.totalLength = 0;
    archive.totalSize = 0;
    endRecordMembers = -1;
    // A comment place found in an earlier archive must not outlive it.
    archive.zipCommentOffset = 0;
    archive.zipCommentLength = 0;

    // A file shorter than four bytes keeps the zeros: not a ZIP.
    uint8_t start[4] = {};
    if (fileSize >= 4 && !ReadAt(file.get(), 0, start, sizeof start)) return readFailed();
    if (std::memcmp(start, "PK\x05\x06", 4) == 0) return kZipReadDone;
    if (std::memcmp(start, "PK\x03\x04", 4) != 0 && !EndsWithEndRecord(file.get(), fileSize)) {
        file.reset();
        NoZipInUse();
        return kZipNotZip;
    }

    int count = ScanBackwards(file.get(), fileSize, true);
    if (count == kScanBrokenDirectory) {
        archive.totalLength = archive.totalSize = 0;
        archive.zipCommentOffset = 0;
        archive.zipCommentLength = 0;
        count = ScanBackwards(file.get(), fileSize, false);
    }
    file.reset();
    if (count == kScanReadFailed) return readFailed();
    if (count == kScanRefused) {
        NoZipInUse();
        return kZipTooManyMembers;
    }
    NameMembers(count);
    SortMembers(count);
    archive.memberCount = static_cast<int16_t>(count);
    return kZipReadDone;
}

int MemberStoredName(int index, std::string& stored) {
    if (index < 0 || index >= archive.memberCount) return 0;
    int64_t fileSize = -1;
    DosFilePtr file = OpenArchive(fileSize);
    if (!file) return 0;
    int64_t at = memberHeaderOffset[static_cast<size_t>(index)];
    uint8_t header[kCentralFixed];
    if (at + kCentralFixed > fileSize || !ReadAt(file.get(), at, header, sizeof header)) return 0;
    if (ZipGet32(header) != 0x02014B50) return 0;
    uint16_t nameLength = ZipGet16(header + 28);
    if (at + kCentralFixed + nameLength > fileSize) return 0;
    stored.assign(nameLength, '\0');
    if (!ReadAt(file.get(), at + kCentralFixed, reinterpret_cast<uint8_t*>(stored.data()), nameLength)) {
        stored.clear();
        return 0;
    }
    return 1;
}

int AllMembersTagged(int taggedCount) {
    return endRecordMembers >= 0 && taggedCount == endRecordMembers && archive.memberCount == endRecordMembers ? 1 : 0;
}

int DosStampsDiffer(uint16_t oldTime, uint16_t oldDate, uint16_t newTime, uint16_t newDate) {
    // The time word is two-second count, minute and hour: all of it counts.
    constexpr uint16_t kDayBits = 0x001F;
    return oldTime != newTime || ((oldDate ^ newDate) & kDayBits) != 0 ? 1 : 0;
}

int IsArchiveMember(const char* name) {
    // DOS names carry no letter case: FILE1.TXT on disk is the member
    // file1.txt (pkzip updates that member).
    auto same = [name](const char* member) {
        for (size_t i = 0; i < sizeof memberTable[0].name; ++i) {
            if (DosUpper(name[i]) != DosUpper(member[i])) return false;
            if (name[i] == '\0') return true;
        }
        return true;
    };
    for (int i = 0; i < archive.memberCount && i < kMaxMembers; ++i)
        if (same(memberTable[static_cast<size_t>(i)].name)) return 1;
    return 0;
}
