// The central directory scan into a listing; no screen and no shell state
// here (the archivers and the fuzz target use it as it is).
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

namespace {

constexpr int64_t kBlockSize = 1004;
constexpr int64_t kBlockStep = 999;     // consecutive blocks share 5 bytes
constexpr int kCollectionLimit = 500;   // bytes passed that end the scan
constexpr int64_t kCentralFixed = 46;
constexpr int64_t kEndFixed = 22;
constexpr int64_t kMaxOffset = 0xFFFFFFFF;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint16_t kZip64Field = 0x0001;


// The archive file being read, with the counts of what was asked of it.
struct ArchiveFile {
    FILE* file = nullptr;
    ZipScanResult* counts = nullptr;
    int failingRead = 0;        // n > 0: the n-th read from now fails
};

// Reads at a file position; every byte read is counted, and so is a read
// that comes back short (callers only ask for bytes inside the file).
// One pread a block: no seek before it.
bool ReadAt(ArchiveFile& from, int64_t pos, uint8_t* out, size_t length) {
    if (length == 0) return true;
    if (from.failingRead > 0 && --from.failingRead == 0) return false;
    int fd = fileno(from.file);
    size_t got = 0;
    while (got < length) {
        ssize_t n = pread(fd, out + got, length - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    from.counts->bytesRead += got;
    if (got != length) ++from.counts->shortReads;
    return got == length;
}

// Opens `dosPath` unbuffered (blocks are read where they lie; a stream
// buffer would read round them) and takes its size, -1 when it cannot be
// told, so that no read ever asks for bytes past the end.
DosFilePtr OpenArchive(const char* dosPath, int64_t& size) {
    size = -1;
    DosFilePtr file(DosOpen(dosPath, "rb"));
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
    ArchiveFile* file = nullptr;
    // Where decoded records go.
    ZipListing* listing = nullptr;
    std::array<Block, 2> blocks{};
    int scanned = 0;  // index of the block being scanned
    // A central directory read whole for the walk over it (empty when none
    // is held), so that its headers are not each read on their own.
    std::vector<uint8_t> directory;
    int64_t directoryStart = 0;
    bool held = false;

    // Reads [start, end) as the block to scan, over the older block; the
    // bytes, or nullptr when the read failed.
    const uint8_t* Load(int64_t start, int64_t end) {
        scanned ^= 1;
        Block& block = blocks[static_cast<size_t>(scanned)];
        block.start = start;
        block.end = end;
        if (!ReadAt(*file, start, block.bytes.data(), static_cast<size_t>(end - start))) return nullptr;
        return block.bytes.data();
    }

    // Reads and holds the part of [start, end) that lies below the block
    // being scanned (the blocks hold the rest); false when the read failed.
    bool Hold(int64_t start, int64_t end) {
        end = std::min(end, blocks[static_cast<size_t>(scanned)].start);
        if (end <= start) return true;
        // Checked, then decoded: the same directory is read once.
        if (held && directoryStart == start && directory.size() == static_cast<size_t>(end - start)) return true;
        held = false;
        directory.resize(static_cast<size_t>(end - start));
        directoryStart = start;
        held = ReadAt(*file, start, directory.data(), directory.size());
        return held;
    }

    // Bytes [pos, pos + length), which the caller has checked lie inside the
    // file: from the held directory or the two blocks when they hold them,
    // else read directly.
    bool Fetch(int64_t pos, uint8_t* out, size_t length) {
        if (held && pos >= directoryStart &&
            pos + static_cast<int64_t>(length) <= directoryStart + static_cast<int64_t>(directory.size())) {
            std::memcpy(out, directory.data() + (pos - directoryStart), length);
            return true;
        }
        const Block& current = blocks[static_cast<size_t>(scanned)];
        const Block& above = blocks[static_cast<size_t>(scanned ^ 1)];
        int64_t cachedEnd = (above.end > current.end && above.start <= current.end) ? above.end : current.end;
        if (pos < current.start || pos + static_cast<int64_t>(length) > cachedEnd) return ReadAt(*file, pos, out, length);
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

uint64_t ZipGet64(const uint8_t* b) { return static_cast<uint64_t>(ZipGet32(b)) | static_cast<uint64_t>(ZipGet32(b + 4)) << 32; }

// A central header's 32-bit sizes and local header offset that hold all
// ones take their 64-bit values from its ZIP64 field (id 0x0001), which
// holds, in this order, only the values whose fields are all ones. The
// extra field is read only when one of them is.
bool Zip64Values(BlockCache& cache, int64_t p, const uint8_t* header, uint64_t& size, uint64_t& length,
                 uint64_t& local) {
    uint16_t nameLength = ZipGet16(header + 28);
    uint16_t extraLength = ZipGet16(header + 30);
    if ((size != 0xFFFFFFFF && length != 0xFFFFFFFF && local != 0xFFFFFFFF) || extraLength == 0) return true;
    if (!cache.Fetch(p + kCentralFixed + nameLength, extraBuffer.data(), extraLength)) return false;
    for (size_t at = 0; at + 4 <= extraLength;) {
        uint16_t id = ZipGet16(extraBuffer.data() + at), fieldLength = ZipGet16(extraBuffer.data() + at + 2);
        if (at + 4 + fieldLength > extraLength) break;
        if (id == kZip64Field) {
            const uint8_t* field = extraBuffer.data() + at + 4;
            size_t used = 0;
            for (uint64_t* value : {&size, &length, &local}) {
                if (*value != 0xFFFFFFFF || used + 8 > fieldLength) continue;
                *value = ZipGet64(field + used);
                used += 8;
            }
            break;
        }
        at += 4 + fieldLength;
    }
    return true;
}

// What an end record at p (whose 22 bytes lie in the file) says of its
// directory. Where one of its fields holds the all-ones marker, the ZIP64
// end record found through the locator right before it gives the counts,
// the size and the offset: at the place the locator names, or, when the
// bytes in front of the archive moved it, right before the locator.
struct EndFacts {
    uint64_t diskCount = 0;     // entries on this disk
    uint64_t count = 0;         // entries in all
    uint64_t size = 0;          // directory size and offset as stated
    uint64_t start = 0;
    int64_t below = 0;          // where the directory ends when nothing moved
                                // it: the end record, or the ZIP64 end record
    uint16_t commentLength = 0;
};

RecordResult ReadEndFacts(BlockCache& cache, int64_t p, EndFacts& facts) {
    uint8_t record[kEndFixed];
    if (!cache.Fetch(p, record, sizeof record)) return kReadFailed;
    facts.diskCount = ZipGet16(record + 8);
    facts.count = ZipGet16(record + 10);
    facts.size = ZipGet32(record + 12);
    facts.start = ZipGet32(record + 16);
    facts.below = p;
    facts.commentLength = ZipGet16(record + 20);
    bool marked = facts.diskCount == 0xFFFF || facts.count == 0xFFFF || facts.size == 0xFFFFFFFF ||
                  facts.start == 0xFFFFFFFF || ZipGet16(record + 4) == 0xFFFF || ZipGet16(record + 6) == 0xFFFF;
    constexpr int64_t kLocator = 20;
    constexpr int64_t kZip64End = 56;
    if (!marked || p < kLocator + kZip64End) return kRecordTaken;
    uint8_t locator[kLocator];
    if (!cache.Fetch(p - kLocator, locator, sizeof locator)) return kReadFailed;
    if (ZipGet32(locator) != 0x07064B50) return kRecordTaken;
    uint64_t named = ZipGet64(locator + 8);
    int64_t places[2] = {-1, p - kLocator - kZip64End};
    if (named <= static_cast<uint64_t>(p - kLocator - kZip64End)) places[0] = static_cast<int64_t>(named);
    for (int64_t at : places) {
        if (at < 0) continue;
        uint8_t zip64[kZip64End];
        if (!cache.Fetch(at, zip64, sizeof zip64)) return kReadFailed;
        if (ZipGet32(zip64) != 0x06064B50) continue;
        facts.diskCount = ZipGet64(zip64 + 24);
        facts.count = ZipGet64(zip64 + 32);
        facts.size = ZipGet64(zip64 + 40);
        facts.start = ZipGet64(zip64 + 48);
        facts.below = at;
        break;
    }
    return kRecordTaken;
}

// An end record at p met by the scan that names no directory it can walk:
// it gives the comment place, and refuses the archive when its count (the
// ZIP64 one where it has one) is above 500. A record cut off by the end of
// the file, its comment included, yields nothing.
RecordResult EndRecord(BlockCache& cache, int64_t fileSize, int64_t p) {
    if (p + kEndFixed > fileSize) return kRecordNone;
    EndFacts facts;
    if (ReadEndFacts(cache, p, facts) == kReadFailed) return kReadFailed;
    if (p + kEndFixed + facts.commentLength > fileSize || p + kEndFixed > kMaxOffset) return kRecordNone;
    if (facts.count > kMaxMembers) return kRecordRefused;
    cache.listing->commentLength = facts.commentLength;
    cache.listing->commentOffset = static_cast<uint32_t>(p + kEndFixed);
    return kRecordTaken;
}

// A central header at p, decoded into entry `index`. A header cut off by
// the end of the file (name, extra field and comment included) yields
// nothing.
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

    ZipListing& listing = *cache.listing;
    MemberEntry& entry = listing.members[static_cast<size_t>(index)];
    entry.scanIndex = static_cast<uint16_t>(index);
    entry.time = ZipGet16(header + 12);
    entry.date = ZipGet16(header + 14);
    entry.length = ZipGet32(header + 20);
    entry.size = ZipGet32(header + 24);
    // A member of 4 GiB or more keeps its sizes in a ZIP64 field.
    uint64_t local = 0;
    if (!Zip64Values(cache, p, header, entry.size, entry.length, local)) return kReadFailed;
    entry.commentLength = commentLength;
    entry.commentOffset = commentLength != 0 ? static_cast<uint32_t>(commentAt) : 0;
    listing.totalLength += entry.length;
    listing.totalSize += entry.size;
    listing.headerOffset[static_cast<size_t>(index)] = static_cast<uint32_t>(p);
    MakeMemberNameKey(std::string_view(reinterpret_cast<const char*>(nameBuffer.data()), nameLength),
                      scanKeys[static_cast<size_t>(index)], (ZipGet16(header + 8) & kUtf8Flag) != 0);
    return kRecordTaken;
}

constexpr int kScanRefused = -1;
constexpr int kScanReadFailed = -2;
constexpr int kScanBrokenDirectory = -3;

// The directory a usable end record names, where it lies in the file.
struct Directory {
    int64_t record = 0;         // the end record
    uint64_t count = 0;
    int64_t start = 0, end = 0;
    int64_t shift = 0;          // bytes in front of the archive that its offsets leave out
    int64_t archiveStart = 0;   // its lowest local header or directory start,
                                // shifted; for no members, the record's place
};

// An end record at p that can be trusted: whole inside the file with its
// comment ending the file, its two counts agreeing, and a directory (of
// count headers) lying inside the file before it and starting with a
// central header. The directory is looked for where the record says, else
// shifted by the bytes in front of the archive that the offsets leave out
// (data before the first member): the difference between where the
// directory would end by the record (offset + size) and where it does end
// (at the end record, or at the ZIP64 end record). A directory of no
// headers lies at the record.
RecordResult UsableEndRecord(BlockCache& cache, int64_t fileSize, int64_t p, Directory& dir) {
    if (p + kEndFixed > fileSize || p > kMaxOffset) return kRecordNone;
    EndFacts facts;
    if (ReadEndFacts(cache, p, facts) == kReadFailed) return kReadFailed;
    if (p + kEndFixed + facts.commentLength != fileSize) return kRecordNone;
    if (facts.diskCount != facts.count || facts.start > static_cast<uint64_t>(fileSize) ||
        facts.size > static_cast<uint64_t>(fileSize))
        return kRecordNone;
    dir.record = p;
    dir.count = facts.count;
    dir.shift = 0;
    if (facts.count == 0) {
        dir.start = dir.end = dir.archiveStart = facts.below;
        return kRecordTaken;
    }
    const int64_t start = static_cast<int64_t>(facts.start), size = static_cast<int64_t>(facts.size);
    const int64_t shifts[2] = {0, facts.below - (start + size)};
    for (int i = 0; i < 2; ++i) {
        int64_t at = start + shifts[i];
        if (shifts[i] < 0 || (i == 1 && shifts[i] == 0) || size < 4 || at + size > facts.below) continue;
        uint8_t signature[4];
        if (!cache.Fetch(at, signature, sizeof signature)) return kReadFailed;
        if (ZipGet32(signature) != 0x02014B50) continue;
        dir.start = dir.archiveStart = at;
        dir.end = at + size;
        dir.shift = shifts[i];
        return kRecordTaken;
    }
    return kRecordNone;
}

// The members of a usable end record: exactly the central headers of its
// directory, one after another; headers elsewhere in the file are member
// data (a ZIP stored inside the ZIP). With `decode`, decodes them in scan
// order (the last header first); without, only checks them and finds the
// lowest local header (dir.archiveStart). kRecordTaken, kRecordNone when
// the directory does not hold exactly its count of whole headers, or
// kReadFailed.
RecordResult WalkDirectory(BlockCache& cache, int64_t fileSize, Directory& dir, bool decode) {
    // One read for the directory unless it is very large (long extra fields
    // or comments); then each header is fetched where it lies.
    constexpr int64_t kDirectoryHeld = int64_t{1} << 20;
    if (dir.end - dir.start <= kDirectoryHeld && !cache.Hold(dir.start, dir.end)) return kReadFailed;
    int64_t p = dir.start;
    int count = static_cast<int>(std::min<uint64_t>(dir.count, 0xFFFFFFFF));
    if (decode && count > kMaxMembers) return kRecordNone;
    for (int k = 0; k < count; ++k) {
        uint8_t header[kCentralFixed];
        if (p + kCentralFixed > dir.end) return kRecordNone;
        if (!cache.Fetch(p, header, sizeof header)) return kReadFailed;
        if (ZipGet32(header) != 0x02014B50) return kRecordNone;
        int64_t next = p + kCentralFixed + ZipGet16(header + 28) + ZipGet16(header + 30) + ZipGet16(header + 32);
        if (next > dir.end) return kRecordNone;
        if (decode) {
            RecordResult result = CentralHeader(cache, fileSize, p, count - 1 - k);
            if (result != kRecordTaken) return result;
        } else {
            uint64_t size = 0, length = 0, local = ZipGet32(header + 42);
            if (!Zip64Values(cache, p, header, size, length, local)) return kReadFailed;
            if (local + static_cast<uint64_t>(dir.shift) < static_cast<uint64_t>(dir.archiveStart))
                dir.archiveStart = static_cast<int64_t>(local) + dir.shift;
        }
        p = next;
    }
    return p == dir.end ? kRecordTaken : kRecordNone;
}

// A usable end record whose directory holds what it says: checked by a
// walk (a count above 500 is not walked: it refuses the archive anyway).
RecordResult CheckedEndRecord(BlockCache& cache, int64_t fileSize, int64_t p, Directory& dir) {
    RecordResult usable = UsableEndRecord(cache, fileSize, p, dir);
    if (usable != kRecordTaken || dir.count > kMaxMembers) return usable;
    return WalkDirectory(cache, fileSize, dir, false);
}

// An end record whose comment holds a whole archive (from its first local
// header to its end record, which ends the file) is the archive's: the
// archive in the comment is comment data. So below the archive `dir`
// names, as far back as a comment reaches, an end record whose comment
// ends the file and whose own directory holds up takes its place, again
// and again. kRecordTaken (dir may have changed) or kReadFailed.
RecordResult OutermostEndRecord(BlockCache& cache, int64_t fileSize, Directory& dir) {
    constexpr int64_t kMaxComment = 0xFFFF;
    const int64_t lowest = std::max<int64_t>(0, fileSize - kEndFixed - kMaxComment);
    std::vector<uint8_t> bytes;
    for (;;) {
        int64_t below = std::min(dir.archiveStart, dir.record);
        if (below <= lowest) return kRecordTaken;
        // The region and the comment length fields of records near its top.
        int64_t regionEnd = std::min(below + kEndFixed, fileSize);
        bytes.resize(static_cast<size_t>(regionEnd - lowest));
        if (!ReadAt(*cache.file, lowest, bytes.data(), bytes.size())) return kReadFailed;
        bool moved = false;
        for (int64_t q = below - 1; q >= lowest && !moved; --q) {
            const uint8_t* b = bytes.data() + (q - lowest);
            if (b[0] != 0x50 || b[1] != 0x4B || b[2] != 0x05 || b[3] != 0x06) continue;
            if (q + kEndFixed + ZipGet16(b + 20) != fileSize) continue;
            Directory outer;
            RecordResult result = CheckedEndRecord(cache, fileSize, q, outer);
            if (result == kReadFailed) return kReadFailed;
            if (result != kRecordTaken) continue;
            dir = outer;
            moved = true;
        }
        if (!moved) return kRecordTaken;
    }
}

// How the backward scan ended.
struct ScanOutcome {
    bool endRecord = false;     // a whole end record was met (or named the members)
};

// The last central header in the file starts within this many bytes of its
// end: after its start come at most the rest of it and a header cut off by
// the end of the file (each at most 46 bytes and three 16-bit lengths), or
// the end records and a comment, which are shorter. Where no header has
// been met this far back, none lies further back: the scan ends there, so
// a file that starts like a ZIP but has no directory is not read to its
// first byte.
constexpr int64_t kHeaderReach = 2 * (kCentralFixed + 3 * int64_t{0xFFFF});

// The backward scan. Returns the number of headers decoded, kScanRefused when
// an end record refuses the archive, kScanReadFailed when a read failed, or
// kScanBrokenDirectory when a usable end record's directory turned out
// broken (the caller scans again without walking directories).
int ScanBackwards(ArchiveFile& file, ZipListing& listing, int64_t fileSize, bool walk, ScanOutcome& outcome) {
    BlockCache cache;
    cache.file = &file;
    cache.listing = &listing;
    int count = 0;      // collection count: bytes passed since the last header or restart
    bool found = false;
    int decoded = 0;
    const int64_t reach = fileSize - kHeaderReach;
    int64_t blockStart = std::max<int64_t>(0, fileSize - kBlockSize);
    int64_t blockEnd = fileSize;
    int64_t p = fileSize - 4;
    while (p >= 0 && (found || p >= reach)) {
        const uint8_t* block = cache.Load(blockStart, blockEnd);
        if (block == nullptr) return kScanReadFailed;
        for (; p >= blockStart && (found || p >= reach); --p) {
            const uint8_t* b = block + (p - blockStart);
            bool pk = b[0] == 0x50 && b[1] == 0x4B;
            if (pk && b[2] == 0x05 && b[3] == 0x06) {
                // The last usable end record in the file names the members,
                // unless it lies in the comment of an earlier one.
                Directory dir;
                RecordResult usable = walk ? UsableEndRecord(cache, fileSize, p, dir) : kRecordNone;
                if (usable == kReadFailed) return kScanReadFailed;
                if (usable == kRecordTaken) {
                    RecordResult walked = dir.count > kMaxMembers ? kRecordTaken : WalkDirectory(cache, fileSize, dir, false);
                    if (walked == kReadFailed) return kScanReadFailed;
                    if (walked != kRecordTaken) return kScanBrokenDirectory;
                    if (OutermostEndRecord(cache, fileSize, dir) == kReadFailed) return kScanReadFailed;
                    if (dir.count > kMaxMembers) return kScanRefused;
                    listing.totalLength = listing.totalSize = 0;
                    walked = WalkDirectory(cache, fileSize, dir, true);
                    if (walked == kReadFailed) return kScanReadFailed;
                    if (walked != kRecordTaken) return kScanBrokenDirectory;
                    outcome.endRecord = true;
                    listing.endRecordMembers = static_cast<int>(dir.count);
                    EndRecord(cache, fileSize, dir.record);
                    return static_cast<int>(dir.count);
                }
                // An end record signature never counts as a passed byte,
                // whether or not its record lies whole inside the file.
                RecordResult result = EndRecord(cache, fileSize, p);
                if (result == kReadFailed) return kScanReadFailed;
                if (result == kRecordRefused) return kScanRefused;
                if (result == kRecordTaken) outcome.endRecord = true;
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
void NameMembers(ZipListing& listing, int count) {
    for (int i = 0; i < count; ++i)
        directoryKeys[static_cast<size_t>(i)] = scanKeys[static_cast<size_t>(count - 1 - i)];
    NumberMemberAliases(std::span<MemberNameKey>(directoryKeys.data(), static_cast<size_t>(count)));
    for (int i = 0; i < count; ++i)
        std::memcpy(listing.members[static_cast<size_t>(count - 1 - i)].name,
                    directoryKeys[static_cast<size_t>(i)].name, sizeof listing.members[0].name);
}

void SortMembers(ZipListing& listing, int count) {
    std::array<uint16_t, kMaxMembers> order;
    for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    const std::array<MemberEntry, kMaxMembers> entries = listing.members;
    const std::array<uint32_t, kMaxMembers> offsets = listing.headerOffset;
    std::stable_sort(order.begin(), order.begin() + count,
                     [&entries](uint16_t a, uint16_t b) { return std::strcmp(entries[a].name, entries[b].name) < 0; });
    for (int i = 0; i < count; ++i) {
        listing.members[static_cast<size_t>(i)] = entries[order[static_cast<size_t>(i)]];
        listing.headerOffset[static_cast<size_t>(i)] = offsets[order[static_cast<size_t>(i)]];
    }
}

// True when the file ends with an end record: a signature whose record and
// comment reach exactly the end of the file. An archive with a program in
// front of it (a self-extracting one) starts with the program, not with a
// local header, and is known by this.
bool EndsWithEndRecord(ArchiveFile& file, int64_t fileSize) {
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

}  // namespace

ZipScanResult ScanZipDirectory(const char* dosPath, ZipListing& listing, int failingRead) {
    ZipScanResult result;
    listing = ZipListing{};
    auto done = [&](int status) {
        listing.status = result.status = status;
        return result;
    };
    int64_t fileSize = -1;
    DosFilePtr opened = OpenArchive(dosPath, fileSize);
    if (!opened || fileSize < 0) return done(kZipOpenFailed);
    ArchiveFile file{opened.get(), &result, failingRead};
    // A read that fails part way leaves nothing but the status: a partial
    // table would pass for a smaller archive.
    auto readFailed = [&] {
        listing = ZipListing{};
        return done(kZipOpenFailed);
    };
    // No members and no counts with no ZIP: the file's identity stays.
    auto noZip = [&](int status) {
        ZipListing known;
        known.fileId = listing.fileId;
        known.fileIdKnown = listing.fileIdKnown;
        known.identity = listing.identity;
        listing = known;
        return done(status);
    };
    listing.fileIdKnown = DosGetOpenFileId(opened.get(), listing.fileId) == 0;
    if (DosStatOpenFile(opened.get(), listing.identity) != 0) listing.fileIdKnown = false;

    // A file shorter than four bytes keeps the zeros: not a ZIP.
    uint8_t start[4] = {};
    if (fileSize >= 4 && !ReadAt(file, 0, start, sizeof start)) return readFailed();
    if (std::memcmp(start, "PK\x05\x06", 4) == 0) return done(kZipReadDone);
    if (std::memcmp(start, "PK\x03\x04", 4) != 0 && !EndsWithEndRecord(file, fileSize)) return noZip(kZipNotZip);

    ScanOutcome outcome;
    int count = ScanBackwards(file, listing, fileSize, true, outcome);
    if (count == kScanBrokenDirectory) {
        listing.totalLength = listing.totalSize = 0;
        listing.commentOffset = 0;
        listing.commentLength = 0;
        listing.endRecordMembers = -1;
        outcome = ScanOutcome{};
        count = ScanBackwards(file, listing, fileSize, false, outcome);
    }
    opened.reset();
    if (count == kScanReadFailed) return readFailed();
    if (count == kScanRefused) return noZip(kZipTooManyMembers);
    // No end record and no header: a file cut before its directory, or one
    // that only starts like a ZIP. An empty table would pass it for an
    // archive of no members.
    if (count == 0 && !outcome.endRecord) return noZip(kZipNotZip);
    NameMembers(listing, count);
    SortMembers(listing, count);
    listing.memberCount = count;
    return done(kZipReadDone);
}

int ReadStoredName(const char* dosPath, uint32_t headerOffset, std::string& stored) {
    int64_t fileSize = -1;
    DosFilePtr opened = OpenArchive(dosPath, fileSize);
    if (!opened) return 0;
    ZipScanResult counts;
    ArchiveFile file{opened.get(), &counts, 0};
    int64_t at = headerOffset;
    uint8_t header[kCentralFixed];
    if (at + kCentralFixed > fileSize || !ReadAt(file, at, header, sizeof header)) return 0;
    if (ZipGet32(header) != 0x02014B50) return 0;
    uint16_t nameLength = ZipGet16(header + 28);
    if (at + kCentralFixed + nameLength > fileSize) return 0;
    stored.assign(nameLength, '\0');
    if (!ReadAt(file, at + kCentralFixed, reinterpret_cast<uint8_t*>(stored.data()), nameLength)) {
        stored.clear();
        return 0;
    }
    return 1;
}

int DosStampsDiffer(uint16_t oldTime, uint16_t oldDate, uint16_t newTime, uint16_t newDate) {
    // The time word is two-second count, minute and hour: all of it counts.
    constexpr uint16_t kDayBits = 0x001F;
    return oldTime != newTime || ((oldDate ^ newDate) & kDayBits) != 0 ? 1 : 0;
}
