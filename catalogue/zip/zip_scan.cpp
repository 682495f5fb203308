// The central directory scan into a listing; no screen and no shell state
// here (the archivers and the fuzz target use it as it is).
//
// The reader finds the central directory by content: it scans the file
// backwards in overlapping blocks for header and end record signatures, so
// only the end of a large archive is ever read.
#include "catalogue/zip/zip_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "catalogue/zip/zip_format.h"
#include "platform/disk/dos_chars.h"
#include "platform/disk/dos_file.h"

namespace {

constexpr int64_t kBlockSize = 1004;
constexpr int64_t kBlockStep = 999;     // consecutive blocks share 5 bytes
constexpr int kCollectionLimit = 500;   // bytes passed that end the scan
constexpr int64_t kCentralFixed = ZipCentral::kFixed;
constexpr int64_t kEndFixed = ZipEnd::kFixed;
constexpr int64_t kMaxOffset = 0xFFFFFFFF;


// The archive file being read, with the counts of what was asked of it.
struct ArchiveFile {
    int fd = -1;
    ZipScanResult* counts = nullptr;
    int failingRead = 0;        // n > 0: the n-th read from now fails
};

// Reads at a file position; every byte read is counted, and so is a read
// that comes back short (callers only ask for bytes inside the file).
// One pread a block: no seek before it.
bool ReadAt(ArchiveFile& from, int64_t pos, uint8_t* out, size_t length) {
    if (length == 0) return true;
    if (from.failingRead > 0 && --from.failingRead == 0) return false;
    int fd = from.fd;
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
    int64_t fileSize = 0;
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

    // The cache as the end-record choice reads the file.
    ZipBytes Bytes() {
        ZipBytes bytes;
        bytes.context = this;
        bytes.read = [](void* context, int64_t pos, uint8_t* out, size_t length) {
            return static_cast<BlockCache*>(context)->Fetch(pos, out, length);
        };
        // One read for a directory unless it is very large (long extra
        // fields or comments); then each header is fetched where it lies.
        bytes.hold = [](void* context, int64_t start, int64_t end) {
            constexpr int64_t kDirectoryHeld = int64_t{1} << 20;
            return end - start > kDirectoryHeld || static_cast<BlockCache*>(context)->Hold(start, end);
        };
        bytes.size = fileSize;
        bytes.recordLimit = kMaxOffset;
        return bytes;
    }
};

enum RecordResult { kRecordTaken, kRecordNone, kRecordRefused, kReadFailed, kRecordSplit };

// A stored name and an extra field may be as long as their 16-bit lengths
// allow.
std::array<uint8_t, 65536> nameBuffer;
std::array<uint8_t, 65536> extraBuffer;
// Name keys in scan order, then in central-directory order for numbering.
std::array<MemberNameKey, kMaxMembers> scanKeys;
std::array<MemberNameKey, kMaxMembers> directoryKeys;

// A central header's 32-bit sizes and local header offset that hold all
// ones take their 64-bit values from its ZIP64 field. The extra field is
// read only when one of them is.
bool Zip64Values(BlockCache& cache, int64_t p, const ZipCentralFields& header, uint64_t& size, uint64_t& length,
                 uint64_t& local) {
    uint16_t extraLength = header.extraLength;
    if ((size != kZip32Marker && length != kZip32Marker && local != kZip32Marker) || extraLength == 0) return true;
    if (!cache.Fetch(p + static_cast<int64_t>(header.ExtraAt()), extraBuffer.data(), extraLength)) return false;
    ZipTakeZip64Values(extraBuffer.data(), extraLength, size, length, local);
    return true;
}

// An end record at p met by the scan that names no directory it can walk:
// it gives the comment place, and refuses the archive when its count (the
// ZIP64 one where it has one) is above 500. A record cut off by the end of
// the file, its comment included, yields nothing.
RecordResult EndRecord(BlockCache& cache, int64_t fileSize, int64_t p) {
    if (p + kEndFixed > fileSize) return kRecordNone;
    ZipEndFacts facts;
    if (ZipReadEndFacts(cache.Bytes(), p, facts) == kZipRecordReadFailed) return kReadFailed;
    if (p + kEndFixed + facts.commentLength > fileSize || p + kEndFixed > kMaxOffset) return kRecordNone;
    // The first whole end record met from the end tells a split archive.
    if (cache.listing->commentOffset == 0 && ZipFactsSplit(facts)) return kRecordSplit;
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
    uint8_t fixed[kCentralFixed];
    if (!cache.Fetch(p, fixed, sizeof fixed)) return kReadFailed;
    const ZipCentralFields header = ZipDecodeCentral(fixed);
    uint16_t nameLength = header.nameLength;
    uint16_t commentLength = header.commentLength;
    int64_t commentAt = p + static_cast<int64_t>(header.CommentAt());
    if (commentAt + commentLength > fileSize || commentAt > kMaxOffset) return kRecordNone;
    if (!cache.Fetch(p + kCentralFixed, nameBuffer.data(), nameLength)) return kReadFailed;

    ZipListing& listing = *cache.listing;
    MemberEntry& entry = listing.members[static_cast<size_t>(index)];
    entry.scanIndex = static_cast<uint16_t>(index);
    entry.time = header.time;
    entry.date = header.date;
    entry.length = header.compressedSize;
    entry.size = header.size;
    // A member of 4 GiB or more keeps its sizes in a ZIP64 field.
    uint64_t local = 0;
    if (!Zip64Values(cache, p, header, entry.size, entry.length, local)) return kReadFailed;
    entry.commentLength = commentLength;
    entry.commentOffset = commentLength != 0 ? static_cast<uint32_t>(commentAt) : 0;
    listing.totalLength += entry.length;
    listing.totalSize += entry.size;
    listing.headerOffset[static_cast<size_t>(index)] = static_cast<uint32_t>(p);
    MakeMemberNameKey(std::string_view(reinterpret_cast<const char*>(nameBuffer.data()), nameLength),
                      scanKeys[static_cast<size_t>(index)],
                      (header.flags & kZipFlagUtf8) != 0);
    return kRecordTaken;
}

constexpr int kScanRefused = -1;
constexpr int kScanReadFailed = -2;
constexpr int kScanBrokenDirectory = -3;
constexpr int kScanSplit = -4;
constexpr int kScanNoArchive = -5;

// Decodes the members of the directory the end-record choice took (the
// choice walked it already), in scan order: the last header first.
// kRecordTaken, kRecordNone when the directory no longer holds its count of
// whole headers, or kReadFailed.
RecordResult DecodeDirectory(BlockCache& cache, int64_t fileSize, const ZipDirectory& dir) {
    const ZipBytes bytes = cache.Bytes();
    if (!bytes.hold(bytes.context, dir.start, dir.end)) return kReadFailed;
    int64_t p = dir.start;
    const int count = static_cast<int>(dir.count);
    for (int k = 0; k < count; ++k) {
        uint8_t header[kCentralFixed];
        if (p + kCentralFixed > dir.end) return kRecordNone;
        if (!cache.Fetch(p, header, sizeof header)) return kReadFailed;
        if (!ZipIsSignature(header, kZipCentralSignature)) return kRecordNone;
        int64_t next = p + ZipCentralRecordLength(header);
        if (next > dir.end) return kRecordNone;
        RecordResult result = CentralHeader(cache, fileSize, p, count - 1 - k);
        if (result != kRecordTaken) return result;
        p = next;
    }
    return p == dir.end ? kRecordTaken : kRecordNone;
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
    cache.fileSize = fileSize;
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
            if (ZipIsSignature(b, kZipEndSignature)) {
                // The last usable end record in the file names the members,
                // unless it lies in the comment of an earlier one.
                ZipDirectory dir;
                ZipEndChoice choice = walk ? ZipChooseEndRecord(cache.Bytes(), p, dir, kMaxMembers) : kZipEndNone;
                if (choice == kZipEndReadFailed) return kScanReadFailed;
                if (choice == kZipEndBroken) return kScanBrokenDirectory;
                if (choice == kZipEndFound) {
                    if (ZipFactsSplit(dir.facts)) return kScanSplit;
                    if (dir.count > kMaxMembers) return kScanRefused;
                    listing.totalLength = listing.totalSize = 0;
                    RecordResult decoded = DecodeDirectory(cache, fileSize, dir);
                    if (decoded == kReadFailed) return kScanReadFailed;
                    if (decoded != kRecordTaken) return kScanBrokenDirectory;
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
                if (result == kRecordSplit) return kScanSplit;
                if (result == kRecordTaken) outcome.endRecord = true;
                continue;
            }
            if (ZipIsSignature(b, kZipCentralSignature)) {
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

// An archive followed by bytes that are not its own (see
// ZipFindTrailedEndRecord), read when the backward scan met no end record
// that names the members: the members are those of its directory. Returns
// the count, kScanNoArchive when there is no such archive (the scan's
// reading stands, untouched), or kScan* as ScanBackwards.
int ReadTrailedArchive(ArchiveFile& file, ZipListing& listing, int64_t fileSize) {
    BlockCache cache;
    cache.file = &file;
    cache.listing = &listing;
    cache.fileSize = fileSize;
    ZipDirectory dir;
    int64_t archiveEnd = 0;
    switch (ZipFindTrailedEndRecord(cache.Bytes(), dir, kMaxMembers, archiveEnd)) {
    case kZipEndFound: break;
    case kZipEndReadFailed: return kScanReadFailed;
    default: return kScanNoArchive;
    }
    if (ZipFactsSplit(dir.facts)) return kScanSplit;
    if (dir.count > kMaxMembers) return kScanRefused;
    ZipListing fresh;
    fresh.identityKnown = listing.identityKnown;
    fresh.identity = listing.identity;
    listing = fresh;
    RecordResult decoded = DecodeDirectory(cache, fileSize, dir);
    if (decoded == kReadFailed) return kScanReadFailed;
    if (decoded != kRecordTaken) return kScanBrokenDirectory;
    listing.endRecordMembers = static_cast<int>(dir.count);
    if (EndRecord(cache, fileSize, dir.record) == kReadFailed) return kScanReadFailed;
    return static_cast<int>(dir.count);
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
    int64_t tail = std::min<int64_t>(fileSize, kEndFixed + static_cast<int64_t>(ZipEnd::kMaxComment));
    if (tail < kEndFixed) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(tail));
    if (!ReadAt(file, fileSize - tail, bytes.data(), bytes.size())) return false;
    for (int64_t q = tail - kEndFixed; q >= 0; --q)
        if (ZipEndsFileAt(bytes.data() + q, q, tail)) return true;
    return false;
}

}  // namespace

namespace {

// The reading of the archive open as `file` (`fileSize` bytes) into
// `listing`, whose identity the caller has filled; the status.
int ScanOpenArchive(ArchiveFile& file, int64_t fileSize, ZipListing& listing) {
    // A read that fails part way leaves nothing but the status: a partial
    // table would pass for a smaller archive.
    auto readFailed = [&] {
        listing = ZipListing{};
        return kZipOpenFailed;
    };
    // No members and no counts with no ZIP: the file's identity stays.
    auto noZip = [&](int status) {
        ZipListing known;
        known.identityKnown = listing.identityKnown;
        known.identity = listing.identity;
        listing = known;
        return status;
    };
    // A file shorter than four bytes keeps the zeros: not a ZIP.
    uint8_t start[kEndFixed] = {};
    if (fileSize >= 4 && !ReadAt(file, 0, start, 4)) return readFailed();
    if (ZipIsSignature(start, kZipEndSignature)) {
        // An archive of no members, when its end record is whole (a bare
        // signature, or a record cut short, is no archive).
        if (fileSize < kEndFixed || !ReadAt(file, 4, start + 4, kEndFixed - 4)) {
            if (fileSize >= kEndFixed) return readFailed();
            return noZip(kZipNotZip);
        }
        if (kEndFixed + ZipGet16(start + ZipEnd::kCommentLength) > fileSize) return noZip(kZipNotZip);
        return kZipReadDone;
    }
    if (!ZipIsSignature(start, kZipLocalSignature) && !EndsWithEndRecord(file, fileSize))
        return noZip(ZipIsSignature(start, kZipSpanSignature) ? kZipSplitArchive : kZipNotZip);

    ScanOutcome outcome;
    int count = ScanBackwards(file, listing, fileSize, true, outcome);
    // Only where a whole end record was met that named no members (junk
    // after its comment): an archive without one is read no further.
    if (count >= 0 && listing.endRecordMembers < 0 && listing.commentOffset != 0) {
        int trailed = ReadTrailedArchive(file, listing, fileSize);
        if (trailed != kScanNoArchive) {
            count = trailed;
            outcome.endRecord = true;
        }
    }
    if (count == kScanBrokenDirectory) {
        listing.totalLength = listing.totalSize = 0;
        listing.commentOffset = 0;
        listing.commentLength = 0;
        listing.endRecordMembers = -1;
        outcome = ScanOutcome{};
        count = ScanBackwards(file, listing, fileSize, false, outcome);
    }
    if (count == kScanReadFailed) return readFailed();
    if (count == kScanRefused) return noZip(kZipTooManyMembers);
    if (count == kScanSplit) return noZip(kZipSplitArchive);
    // No end record and no header: a file cut before its directory, or one
    // that only starts like a ZIP. An empty table would pass it for an
    // archive of no members.
    if (count == 0 && !outcome.endRecord)
        return noZip(ZipIsSignature(start, kZipSpanSignature) ? kZipSplitArchive : kZipNotZip);
    NameMembers(listing, count);
    SortMembers(listing, count);
    listing.memberCount = count;
    return kZipReadDone;
}

}  // namespace

ZipScanResult ScanZipDirectory(const char* dosPath, ZipListing& listing, int failingRead) {
    ZipScanResult result;
    listing = ZipListing{};
    int64_t fileSize = -1;
    DosFilePtr opened = OpenArchive(dosPath, fileSize);
    if (!opened || fileSize < 0) {
        listing.status = result.status = kZipOpenFailed;
        return result;
    }
    listing.identityKnown = DosStatOpenFile(opened.get(), listing.identity) == 0;
    ArchiveFile file{fileno(opened.get()), &result, failingRead};
    listing.status = result.status = ScanOpenArchive(file, fileSize, listing);
    return result;
}

ZipScanResult ScanZipFile(int fd, int64_t fileSize, ZipListing& listing) {
    ZipScanResult result;
    listing = ZipListing{};
    ArchiveFile file{fd, &result, 0};
    listing.status = result.status = ScanOpenArchive(file, fileSize, listing);
    return result;
}

bool ReadStoredName(const char* dosPath, uint32_t headerOffset, std::string& stored) {
    int64_t fileSize = -1;
    DosFilePtr opened = OpenArchive(dosPath, fileSize);
    if (!opened) return false;
    ZipScanResult counts;
    ArchiveFile file{fileno(opened.get()), &counts, 0};
    int64_t at = headerOffset;
    uint8_t header[kCentralFixed];
    if (at + kCentralFixed > fileSize || !ReadAt(file, at, header, sizeof header)) return false;
    if (!ZipIsSignature(header, kZipCentralSignature)) return false;
    uint16_t nameLength = ZipDecodeCentral(header).nameLength;
    if (at + kCentralFixed + nameLength > fileSize) return false;
    stored.assign(nameLength, '\0');
    if (!ReadAt(file, at + kCentralFixed, reinterpret_cast<uint8_t*>(stored.data()), nameLength)) {
        stored.clear();
        return false;
    }
    return true;
}

bool DosStampsDiffer(uint16_t oldTime, uint16_t oldDate, uint16_t newTime, uint16_t newDate) {
    // The time word is two-second count, minute and hour: all of it counts.
    constexpr uint16_t kDayBits = 0x001F;
    return oldTime != newTime || ((oldDate ^ newDate) & kDayBits) != 0;
}
