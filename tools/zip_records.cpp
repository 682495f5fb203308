// Building the ZIP records of the new archive.
#include "tools/zip_records.h"

#include <algorithm>

#include "tools/zip_bytes.h"

namespace {

// Builds ZIP headers as byte vectors, writing little-endian fields at fixed offsets; nothing here
// touches a file. A new member gets its local header before its data and its central record once
// offset, CRC and sizes are known. Old members start from the bytes that were read; those with
// ZIP64 fields lose that field and have their 32-bit fields filled from the checked values. A kept
// member's central record needs `newAt`, so it is built after the copying has set that offset.
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kVersionDeflate = 20;
constexpr uint16_t kMethodDeflate = 8;

// An extra-field area without its ZIP64 field; bytes after the last whole
// field (padding) are kept as they are.
std::vector<uint8_t> WithoutZip64Field(const uint8_t* extra, size_t length) {
    std::vector<uint8_t> kept;
    size_t at = 0;
    // Example: a 20-byte ZIP64 field, a 9-byte field and 2 stray bytes make 31. The walk skips to
    // 20, keeps 9 bytes up to 29 and stops, since 29 + 4 > 31; the tail brings the result to 11.
    while (at + 4 <= length) {
        size_t size = ZipGet16(extra + at + 2);
        // A field that claims more bytes than are left ends the walk; it and what follows are
        // kept, even when its id is the ZIP64 one.
        if (at + 4 + size > length) break;
        if (ZipGet16(extra + at) != kZip64Field) kept.insert(kept.end(), extra + at, extra + at + 4 + size);
        at += 4 + size;
    }
    kept.insert(kept.end(), extra + at, extra + length);
    return kept;
}

// Makes the central record of an old member with ZIP64 fields classic.
void MakeClassicCentral(const OldMember& m, std::vector<uint8_t>& record) {
    uint8_t* h = record.data();
    size_t nameLength = ZipGet16(h + 28), extraLength = ZipGet16(h + 30), commentLength = ZipGet16(h + 32);
    std::vector<uint8_t> extra = WithoutZip64Field(h + kCentralFixed + nameLength, extraLength);
    std::vector<uint8_t> comment(h + kCentralFixed + nameLength + extraLength,
                                 h + kCentralFixed + nameLength + extraLength + commentLength);
    if (ZipGet16(h + 6) == kVersionZip64) PutLittle16(h + 6, kVersionDeflate);
    PutLittle16(h + 8, ZipGet16(h + 8) & ~kDataDescriptorFlag);
    PutLittle32(h + 16, m.crc);
    // The casts lose nothing: the archive check refuses members whose sizes reach 0xFFFFFFFF.
    PutLittle32(h + 20, static_cast<uint32_t>(m.compSize));
    PutLittle32(h + 24, static_cast<uint32_t>(m.size));
    PutLittle16(h + 30, extra.size());
    // This may hold the 0xFFFF marker, whose value went with the ZIP64 field; the check accepts
    // only disk 0.
    PutLittle16(h + 34, 0);
    record.resize(kCentralFixed + nameLength);
    record.insert(record.end(), extra.begin(), extra.end());
    std::copy(comment.begin(), comment.end(), record.begin() + kEndRecordSize);
}

}  // namespace

std::vector<uint8_t> KeptCentralRecord(const OldMember& m) {
    std::vector<uint8_t> record = m.central;
    if (m.zip64) MakeClassicCentral(m, record);
    if (m.commentSet) {
        // Read after the ZIP64 step, which can shorten the extra area. With an 8-byte name and no
        // extra left, the cut falls at 46 + 8 = 54; an empty new comment then leaves none.
        size_t nameLength = ZipGet16(record.data() + 28), extraLength = ZipGet16(record.data() + 30);
        record.resize(kCentralFixed + nameLength + extraLength);
        record.insert(record.end(), m.comment.begin(), m.comment.end());
        PutLittle16(record.data() + 32, m.comment.size());
    }
    // The pointer is taken anew because the inserts above may have moved the bytes.
    PutLittle32(record.data() + 42, static_cast<uint32_t>(m.newAt));
    return record;
}

bool MakeClassicLocalHeader(const OldMember& m, std::vector<uint8_t>& header) {
    if (header.size() < kLocalFixed) return false;
    size_t nameLength = ZipGet16(header.data() + 26), extraLength = ZipGet16(header.data() + 28);
    // The caller read exactly the bytes between header start and data, so other lengths mean the
    // file no longer reads as checked. Refusing here leaves `header` unaltered and keeps the
    // extra-field walk within it.
    if (kLocalFixed + nameLength + extraLength != header.size()) return false;
    std::vector<uint8_t> extra = WithoutZip64Field(header.data() + kLocalFixed + nameLength, extraLength);
    if (ZipGet16(header.data() + 4) == kVersionZip64) PutLittle16(header.data() + 4, kVersionDeflate);
    PutLittle16(header.data() + 6, ZipGet16(header.data() + 6) & ~kDataDescriptorFlag);
    PutLittle32(header.data() + 14, m.crc);
    PutLittle32(header.data() + 18, static_cast<uint32_t>(m.compSize));
    PutLittle32(header.data() + 22, static_cast<uint32_t>(m.size));
    PutLittle16(header.data() + 28, extra.size());
    header.resize(kLocalFixed + nameLength);
    header.insert(header.end(), extra.begin(), extra.end());
    return true;
}

std::vector<uint8_t> NewLocalHeader(const NewMember& m) {
    // Zero-filled, so the extra length stays 0 and the data starts right after the name.
    std::vector<uint8_t> h(kLocalFixed + m.name.size());
    PutLittle32(h.data(), kLocalSignature);
    PutLittle16(h.data() + 4, kVersionDeflate);
    PutLittle16(h.data() + 6, m.flags);
    PutLittle16(h.data() + 8, kMethodDeflate);
    PutLittle16(h.data() + 10, m.time);
    PutLittle16(h.data() + 12, m.date);
    // CRC and sizes are still 0 when a member is started; EndNewMember patches these 12 bytes in
    // place.
    PutLittle32(h.data() + 14, m.crc);
    PutLittle32(h.data() + 18, static_cast<uint32_t>(m.compSize));
    PutLittle32(h.data() + 22, static_cast<uint32_t>(m.size));
    PutLittle16(h.data() + 26, m.name.size());
    std::copy(m.name.begin(), m.name.end(), h.begin() + kLocalFixed);
    return h;
}

std::vector<uint8_t> NewCentralRecord(const NewMember& m) {
    // Sized whole at once: the name and comment are copied in place.
    std::vector<uint8_t> h(kCentralFixed + m.name.size() + m.comment.size());
    PutLittle32(h.data(), kCentralSignature);
    PutLittle16(h.data() + 4, kVersionDeflate);  // made by: DOS, 2.0
    PutLittle16(h.data() + 6, kVersionDeflate);
    PutLittle16(h.data() + 8, m.flags);
    PutLittle16(h.data() + 10, kMethodDeflate);
    PutLittle16(h.data() + 12, m.time);
    PutLittle16(h.data() + 14, m.date);
    PutLittle32(h.data() + 16, m.crc);
    PutLittle32(h.data() + 20, static_cast<uint32_t>(m.compSize));
    PutLittle32(h.data() + 24, static_cast<uint32_t>(m.size));
    PutLittle16(h.data() + 28, m.name.size());
    PutLittle16(h.data() + 32, m.comment.size());
    PutLittle32(h.data() + 38, m.attributes);
    PutLittle32(h.data() + 42, static_cast<uint32_t>(m.at));
    auto name = std::copy(m.name.begin(), m.name.end(), h.begin() + kCentralFixed);
    std::copy(m.comment.begin(), m.comment.end(), name);
    return h;
}

// The disk numbers at 4 and 6 stay zero. The caller must keep `count` below 65,535 and the comment
// within 65,535 bytes, as both go into 16-bit fields.
std::vector<uint8_t> EndRecord(size_t count, uint64_t directorySize, uint64_t directoryAt, const std::string& comment) {
    std::vector<uint8_t> record(kEndRecordSize + comment.size());
    PutLittle32(record.data(), kEndSignature);
    PutLittle16(record.data() + 8, count);
    PutLittle16(record.data() + 10, count);
    PutLittle32(record.data() + 12, static_cast<uint32_t>(directorySize));
    PutLittle32(record.data() + 16, static_cast<uint32_t>(directoryAt));
    PutLittle16(record.data() + 20, comment.size());
    std::copy(comment.begin(), comment.end(), record.begin() + kEndRecordSize);
    return record;
}

std::string OldMemberName(const OldMember& member) {
    const uint8_t* h = member.central.data();
    // Built from a length, so zero bytes in the name survive.
    return std::string(reinterpret_cast<const char*>(h + kCentralFixed), ZipGet16(h + 28));
}
