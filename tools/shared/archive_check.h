// The check of an archive before the archivers use it. Members are copied
// from wherever their local headers point and extracted from there, so a
// damaged archive is refused before anything is written: the end record
// is the one the shell's reader takes (catalogue/zip_format.h), its
// directory must lie right before it (bytes in front of the first member
// that the offsets leave out are allowed) and hold exactly its count of
// headers, and every local header must agree with its central one
// (signature, name, method; sizes and CRC too unless the member has a data
// descriptor, as archives written to a pipe do). ZIP64 records and fields
// are read; an archive is refused as ZIP64 only where a count, size or
// offset does not fit the classic fields.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A member of the old archive, as the check read it, and what a rewrite
// does with it.
struct OldMember {
    std::vector<uint8_t> central;   // its central record (fixed part, name, extra, comment)
    // Its local header, its data, and the end of its bytes: the next member
    // that starts at or after the end of its data (its data descriptor and
    // anything between come along), or the directory.
    uint64_t localAt = 0, dataAt = 0, spanEnd = 0;
    uint64_t compSize = 0, size = 0;
    uint32_t crc = 0;
    bool zip64 = false;             // ZIP64 fields: written again as a classic member
    bool dropped = false;           // deleted or replaced
    bool commentSet = false;
    std::string comment;            // the new comment when commentSet
    uint64_t newAt = 0;             // its local header in the new file
};

// A member as the check for reading keeps it: small, for archives of tens
// of thousands of members. Places are file offsets.
struct CheckedMember {
    uint64_t localAt = 0, dataAt = 0, compSize = 0, size = 0;
    uint32_t crc = 0;
    uint32_t nameAt = 0;        // its stored name's place in the layout's `names`
    uint16_t nameLength = 0;
    // The central record's fields a reader needs.
    uint16_t method = 0, flags = 0, dosDate = 0, dosTime = 0;
    uint8_t attributes = 0;     // the external attributes' low byte (DOS)
};

// What the check learns of a good archive. Every place is a file offset.
struct ArchiveLayout {
    std::vector<OldMember> members;  // in central-directory order
    // Each member's local header start and the end of its data.
    std::vector<std::pair<uint64_t, uint64_t>> memberSpans;
    // Where central extra-field areas end in 1-3 bytes of padding that are
    // not zeros (file offset, length): libzip reads such an area only with
    // zeros there, so a reader hands it zeros.
    std::vector<std::pair<int64_t, size_t>> paddingTails;
    uint64_t directoryAt = 0;       // where the central directory starts
    // Bytes in front of the first member that the archive's offsets do not
    // count (junk, or a program whose writer left the offsets as they were).
    int64_t front = 0;
    // The end record that names the members (the one the shell's reader
    // takes: an archive stored in the comment of another is comment data),
    // and its comment, raw bytes.
    int64_t endRecord = 0;
    std::string comment;
    // The check for reading fills these instead of `members` (whose
    // records it does not copy): the stored names one after another, and
    // each member in central-directory order.
    bool compact = false;
    std::string names;
    std::vector<CheckedMember> checked;
};

enum {
    kArchiveGood,
    kArchiveNotZip,     // no end record and no member (an empty file included)
    kArchiveDamaged,
    kArchiveZip64,
    kArchiveReadError,
    kArchiveSplit,      // a part of an archive spread over several files
    // Damaged: no end record, or one cut off by the end of the file, and the
    // members the shell's reader lists are whole central headers, one after
    // another up to the cut, each agreeing with its local header. The layout
    // holds them (`endRecord` is where the end record would start, the
    // comment is empty): they can be read, the archive must not be changed.
    kArchiveCut,
    // pkzip's, never the check's: a ZIP64 result whose classic end record
    // only fills its member count (65,535), with no ZIP64 records.
    kArchiveTooMany,
};

// Checks the archive in `fd` (`fileSize` bytes) and fills `layout` (only
// meaningful when the result is kArchiveGood or kArchiveCut; its end record
// and comment also after kArchiveZip64). Returns one of the results above.
// Bytes after the end record's comment are not the archive's (see
// ZipFindTrailedEndRecord); a gap between the directory and the end record
// is damage.
int CheckArchive(int fd, int64_t fileSize, ArchiveLayout& layout);

// The same check for a program that only reads the archive (pkunzip),
// which fills `names` and `checked` in place of `members`: also
// no member's local header and data may overlap another's, and every
// central extra-field area is whole fields (padding of up to 3 bytes after
// them allowed).
int CheckArchiveForReading(int fd, int64_t fileSize, ArchiveLayout& layout);
