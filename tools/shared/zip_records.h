// The records a rewrite writes: the headers of the members it writes, the
// central records of the old members it keeps, classic headers for old
// members that had ZIP64 fields, and the end record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/zip/zip_format.h"
#include "tools/shared/archive_check.h"

// A member this run writes (deflated, or stored where deflating would not
// make it smaller; no data descriptor).
struct NewMember {
    std::string name;               // stored name, raw bytes
    std::string comment;
    uint16_t method = kZipMethodDeflate;
    uint16_t flags = 0, time = 0, date = 0;
    uint32_t attributes = 0;        // external attributes (DOS attributes)
    int replaces = -1;              // the old member whose place in the directory it takes
    uint64_t at = 0, compSize = 0, size = 0;
    uint32_t crc = 0;
};

// Where the CRC and the two sizes stand in a local header (12 bytes).
constexpr uint64_t kLocalSizesAt = ZipLocal::kCrc;

// The local header of a new member, with the sizes and CRC as known.
std::vector<uint8_t> NewLocalHeader(const NewMember& m);
// The central record of a new member.
std::vector<uint8_t> NewCentralRecord(const NewMember& m);
// Whether an old member keeps its data descriptor (and flag bit 3) when it
// is written again as a classic member: an encrypted one does, since bit 3
// decides which byte its password check compares (the time's, not the
// CRC's), so dropping it would make every reader refuse the password.
bool KeepsDescriptor(const OldMember& m);
// A classic data descriptor (signature, CRC, 32-bit sizes) for such a member.
constexpr size_t kClassicDescriptorLength = 16;
std::vector<uint8_t> ClassicDescriptor(const OldMember& m);
// The central record of a kept old member at its new offset `m.newAt`,
// with its new comment when set; one with ZIP64 fields becomes a classic
// one (no ZIP64 field, its sizes in place, no data-descriptor flag unless
// KeepsDescriptor).
std::vector<uint8_t> KeptCentralRecord(const OldMember& m);
// `header` (an old member's local header as read) made classic in the same
// way. False when it is not a header of the length its fields give.
bool MakeClassicLocalHeader(const OldMember& m, std::vector<uint8_t>& header);
// The end record for `count` members and the archive comment after it,
// the last bytes of every archive.
std::vector<uint8_t> EndRecord(size_t count, uint64_t directorySize, uint64_t directoryAt, const std::string& comment);

// The stored name of an old member, raw bytes.
std::string OldMemberName(const OldMember& member);
