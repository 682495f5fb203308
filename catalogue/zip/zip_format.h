// The ZIP records: signatures, fixed sizes and field offsets by name,
// little-endian access, and the one choice of the end record that names an
// archive's members. The shell's reader and the archivers both take their
// layouts and their end record from here, so that they agree on which
// members an archive holds. No screen, no shell state, no libzip.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Signatures ---------------------------------------------------------------

constexpr uint32_t kZipLocalSignature = 0x04034B50;      // "PK\3\4"
constexpr uint32_t kZipCentralSignature = 0x02014B50;    // "PK\1\2"
constexpr uint32_t kZipEndSignature = 0x06054B50;        // "PK\5\6"
constexpr uint32_t kZip64EndSignature = 0x06064B50;      // "PK\6\6"
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;  // "PK\6\7"
constexpr uint32_t kZipDescriptorSignature = 0x08074B50;  // "PK\7\8"

// ---- Record layouts (offsets from the record's first byte) ------------------

struct ZipLocal {
    static constexpr size_t kFixed = 30;  // the name and extra field follow
    static constexpr size_t kSignature = 0, kVersion = 4, kFlags = 6, kMethod = 8, kTime = 10, kDate = 12,
                            kCrc = 14, kCompressedSize = 18, kSize = 22, kNameLength = 26, kExtraLength = 28;
};

struct ZipCentral {
    static constexpr size_t kFixed = 46;  // the name, extra field and comment follow
    static constexpr size_t kSignature = 0, kMadeBy = 4, kVersion = 6, kFlags = 8, kMethod = 10, kTime = 12,
                            kDate = 14, kCrc = 16, kCompressedSize = 20, kSize = 24, kNameLength = 28,
                            kExtraLength = 30, kCommentLength = 32, kStartDisk = 34, kInternal = 36,
                            kExternal = 38, kLocalOffset = 42;
};

struct ZipEnd {
    static constexpr size_t kFixed = 22;  // the archive comment follows
    static constexpr size_t kSignature = 0, kDisk = 4, kDirectoryDisk = 6, kDiskCount = 8, kCount = 10,
                            kDirectorySize = 12, kDirectoryOffset = 16, kCommentLength = 20;
    static constexpr size_t kMaxComment = 0xFFFF;
};

struct Zip64End {
    static constexpr size_t kFixed = 56;  // kRecordSize counts the bytes after its own field
    static constexpr size_t kSignature = 0, kRecordSize = 4, kMadeBy = 12, kVersion = 14, kDisk = 16,
                            kDirectoryDisk = 20, kDiskCount = 24, kCount = 32, kDirectorySize = 40,
                            kDirectoryOffset = 48;
    static constexpr size_t kSizeCounted = 12;  // the bytes kRecordSize leaves out
};

struct Zip64Locator {
    static constexpr size_t kFixed = 20;  // right before the end record
    static constexpr size_t kSignature = 0, kDisk = 4, kRecordOffset = 8, kDisks = 16;
};

constexpr uint16_t kZipFlagEncrypted = 0x0001;   // general-purpose bit 0
constexpr uint16_t kZipFlagDescriptor = 0x0008;  // general-purpose bit 3
constexpr uint16_t kZipFlagUtf8 = 0x0800;        // general-purpose bit 11
constexpr uint16_t kZipExtraZip64 = 0x0001;      // extra-field id of the ZIP64 field
constexpr size_t kZipExtraHeader = 4;            // an extra field's id and length
constexpr uint16_t kZipMethodStore = 0;
constexpr uint16_t kZipMethodDeflate = 8;
constexpr uint16_t kZipVersionDeflate = 20, kZipVersionZip64 = 45;
// A classic field holding all ones: its value is in the ZIP64 record or field.
constexpr uint16_t kZip16Marker = 0xFFFF;
constexpr uint32_t kZip32Marker = 0xFFFFFFFF;

// ---- Little-endian fields -----------------------------------------------------

inline uint16_t ZipGet16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
inline uint32_t ZipGet32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}
inline uint64_t ZipGet64(const uint8_t* b) {
    return static_cast<uint64_t>(ZipGet32(b)) | static_cast<uint64_t>(ZipGet32(b + 4)) << 32;
}
// Stores the low 16 bits of `value` (a length the caller has bounded).
inline void ZipPut16(uint8_t* b, size_t value) {
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
}
inline void ZipPut32(uint8_t* b, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
}
// True when the four bytes at b are `signature`.
inline bool ZipIsSignature(const uint8_t* b, uint32_t signature) { return ZipGet32(b) == signature; }

// ---- A central header, decoded -------------------------------------------------

// The fields of a central header's fixed part, as they stand (a field
// holding its all-ones marker is left so: its value is in the ZIP64 field),
// and where the parts after it lie, counted from the record's first byte.
struct ZipCentralFields {
    uint16_t madeBy = 0, version = 0, flags = 0, method = 0, time = 0, date = 0;
    uint32_t crc = 0, compressedSize = 0, size = 0;
    uint16_t nameLength = 0, extraLength = 0, commentLength = 0, startDisk = 0, internal = 0;
    uint32_t external = 0, localOffset = 0;

    static constexpr size_t NameAt() { return ZipCentral::kFixed; }
    size_t ExtraAt() const { return NameAt() + nameLength; }
    size_t CommentAt() const { return ExtraAt() + extraLength; }
    // The whole record: the fixed part, its name, extra field and comment.
    size_t RecordLength() const { return CommentAt() + commentLength; }
};

// Decodes the fixed part at `h` (ZipCentral::kFixed bytes the caller holds;
// the signature is the caller's to check).
inline ZipCentralFields ZipDecodeCentral(const uint8_t* h) {
    ZipCentralFields f;
    f.madeBy = ZipGet16(h + ZipCentral::kMadeBy);
    f.version = ZipGet16(h + ZipCentral::kVersion);
    f.flags = ZipGet16(h + ZipCentral::kFlags);
    f.method = ZipGet16(h + ZipCentral::kMethod);
    f.time = ZipGet16(h + ZipCentral::kTime);
    f.date = ZipGet16(h + ZipCentral::kDate);
    f.crc = ZipGet32(h + ZipCentral::kCrc);
    f.compressedSize = ZipGet32(h + ZipCentral::kCompressedSize);
    f.size = ZipGet32(h + ZipCentral::kSize);
    f.nameLength = ZipGet16(h + ZipCentral::kNameLength);
    f.extraLength = ZipGet16(h + ZipCentral::kExtraLength);
    f.commentLength = ZipGet16(h + ZipCentral::kCommentLength);
    f.startDisk = ZipGet16(h + ZipCentral::kStartDisk);
    f.internal = ZipGet16(h + ZipCentral::kInternal);
    f.external = ZipGet32(h + ZipCentral::kExternal);
    f.localOffset = ZipGet32(h + ZipCentral::kLocalOffset);
    return f;
}

// The whole length of the central record whose fixed part is at `h`.
inline int64_t ZipCentralRecordLength(const uint8_t* h) {
    return static_cast<int64_t>(ZipDecodeCentral(h).RecordLength());
}

// ---- The end record that names the members ------------------------------------
//
// An end record is usable when it lies whole in the file with its comment
// ending the file, its two counts agree, and the directory of its count of
// central headers lies inside the file before it, starting with a central
// header. The directory is looked for where the record says, else shifted by
// the bytes in front of the archive that the offsets leave out (data before
// the first member): the difference between where the directory would end by
// the record and where it does end (at the end record, or at the ZIP64 end
// record). A directory of no headers lies at the record. When a classic
// field of the end record holds its all-ones marker, the counts, size and
// offset come from the ZIP64 end record, found through the locator right
// before the end record (at the place the locator names, or, when bytes in
// front moved it, right before the locator).
//
// The members are those of the last usable end record in the file whose
// directory holds exactly its count of whole headers, one after another
// (headers elsewhere are member data). An end record lying inside the
// comment of an earlier usable end record is comment data: where, below the
// archive found, a usable end record's comment reaches over it (from its
// first local header to its end record), that earlier record names the
// members, again and again. A last usable end record whose directory does
// not hold up leaves the archive without a good directory (the shell then
// lists the headers it finds; the archivers refuse it).

// Where the bytes of an archive come from: `read` fills `out` with
// [pos, pos + length), which the caller keeps inside the file, and is false
// when the read failed. `hold`, when set, is told of a directory about to be
// walked (so that it can be read in one go); false when that read failed.
struct ZipBytes {
    void* context = nullptr;
    bool (*read)(void* context, int64_t pos, uint8_t* out, size_t length) = nullptr;
    bool (*hold)(void* context, int64_t start, int64_t end) = nullptr;
    int64_t size = 0;   // the file's size
    // The highest place an end record may have for this caller (a reader
    // of 32-bit offsets passes over records above 4 GiB).
    int64_t recordLimit = INT64_MAX;
};

enum ZipRecordResult { kZipRecordTaken, kZipRecordNone, kZipRecordReadFailed };

// What an end record says of its directory, the ZIP64 end record's values
// taken where it has one (see above).
struct ZipEndFacts {
    uint64_t disk = 0, directoryDisk = 0;
    uint64_t diskCount = 0;     // entries on this disk
    uint64_t count = 0;         // entries in all
    uint64_t size = 0;          // directory size and offset as stated
    uint64_t start = 0;
    int64_t below = 0;          // where the directory ends when nothing moved it:
                                // the end record, or the ZIP64 end record
    uint16_t commentLength = 0;
    bool marked = false;        // a classic field holds its all-ones marker
    bool zip64Disagrees = false;// a classic field without its marker differs
                                // from the ZIP64 end record's value
};

// The directory a usable end record names, where it lies in the file.
struct ZipDirectory {
    int64_t record = 0;         // the end record
    ZipEndFacts facts;
    uint64_t count = 0;
    int64_t start = 0, end = 0; // the directory's bytes
    int64_t shift = 0;          // bytes in front of the archive that its offsets leave out
    int64_t archiveStart = 0;   // its lowest local header or directory start,
                                // shifted; for no members, the record's place
};

// The facts of the end record at p (its 22 bytes inside the file).
ZipRecordResult ZipReadEndFacts(const ZipBytes& bytes, int64_t p, ZipEndFacts& facts);

// Whether the end record at p is usable (without walking its directory).
ZipRecordResult ZipUsableEndRecord(const ZipBytes& bytes, int64_t p, ZipDirectory& dir);

// The 64-bit values of a central header's ZIP64 field (id 0x0001 in its
// extra field, `extra` of `length` bytes) for those of size, compressed
// size and local header offset that hold all ones, in this order. The field
// lists only the values whose classic fields are marked.
void ZipTakeZip64Values(const uint8_t* extra, size_t length, uint64_t& size, uint64_t& compressed, uint64_t& local);

// What the choice from an end record ended with.
enum ZipEndChoice {
    kZipEndFound,           // `dir` names the members
    kZipEndNone,            // not usable (ZipChooseEndRecord), or no usable end record (ZipFindEndRecord)
    kZipEndBroken,          // the last usable end record's directory does not hold up
    kZipEndReadFailed,
};

// The choice when the end record at p is the last usable one met (the
// reader's backward scan meets them from the end): its directory walked
// (only when it has at most `walkLimit` members: a caller that refuses
// larger archives need not walk them), then any end record whose comment
// holds it taken in its place.
ZipEndChoice ZipChooseEndRecord(const ZipBytes& bytes, int64_t p, ZipDirectory& dir, uint64_t walkLimit);

// The whole choice over the file: the end records whose comment ends the
// file, from the last one back, until one is usable. `anyEndRecord` tells
// whether any end record ended the file (usable or not).
ZipEndChoice ZipFindEndRecord(const ZipBytes& bytes, ZipDirectory& dir, uint64_t walkLimit, bool& anyEndRecord);

// Bytes after the end record's comment (junk appended to an archive, or a
// comment length shorter than the comment) are not the archive's. Where no
// end record ends the file (ZipFindEndRecord found none usable), the end
// records in the last 65,557 bytes whose record and comment lie inside the
// file with bytes after them are tried from the last one back, each as if
// the file ended with its comment, until one is usable; the bytes after it
// must hold no central header nor end record signature (a cut archive whose
// last member is a stored ZIP is not taken for that ZIP). `archiveEnd` is
// where the chosen record's comment ends. kZipEndNone when none is usable.
ZipEndChoice ZipFindTrailedEndRecord(const ZipBytes& bytes, ZipDirectory& dir, uint64_t walkLimit,
                                     int64_t& archiveEnd);

// A part of a split (multi-disk) archive: the last end record in the
// file's last 65,557 bytes whose record and comment lie inside the file
// names another disk than the first (its disk or its directory's disk, the
// ZIP64 end record's values where it has one), or the file has no such
// record and starts with the spanning marker `PK\7\8` (a split archive's
// first part; a whole archive may start with it too). `split` tells.
ZipRecordResult ZipSplitArchive(const ZipBytes& bytes, bool& split);
// True when an end record's facts name another disk than the first.
inline bool ZipFactsSplit(const ZipEndFacts& facts) { return facts.disk != 0 || facts.directoryDisk != 0; }
constexpr uint32_t kZipSpanSignature = 0x08074B50;       // "PK\7\8", also a data descriptor's

// True when the bytes at b (`at` in a file of `fileSize` bytes, with at
// least 22 bytes at b) are an end record whose comment ends the file.
inline bool ZipEndsFileAt(const uint8_t* b, int64_t at, int64_t fileSize) {
    return ZipIsSignature(b, kZipEndSignature) &&
           at + static_cast<int64_t>(ZipEnd::kFixed) + ZipGet16(b + ZipEnd::kCommentLength) == fileSize;
}
