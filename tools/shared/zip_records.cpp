// Building the ZIP records of the new archive.
#include "tools/shared/zip_records.h"

#include <algorithm>

#include "tools/shared/zip_bytes.h"

namespace {

// An extra-field area without its ZIP64 field; bytes after the last whole
// field (padding) are kept as they are.
std::vector<uint8_t> WithoutZip64Field(const uint8_t* extra, size_t length) {
    std::vector<uint8_t> kept;
    size_t at = 0;
    while (at + kZipExtraHeader <= length) {
        size_t size = kZipExtraHeader + ZipGet16(extra + at + 2);
        // A field that claims more bytes than remain ends the walk; it and all that follows are
        // kept by the copy of the tail below.
        if (at + size > length) break;
        if (ZipGet16(extra + at) != kZipExtraZip64) kept.insert(kept.end(), extra + at, extra + at + size);
        at += size;
    }
    kept.insert(kept.end(), extra + at, extra + length);
    return kept;
}

// Makes the central record of an old member with ZIP64 fields classic.
void MakeClassicCentral(const OldMember& m, std::vector<uint8_t>& record) {
    uint8_t* h = record.data();
    const ZipCentralFields f = ZipDecodeCentral(h);
    // The extra field and comment are copied out first, because the resize below may cut off or
    // move the bytes they come from. `h` must not be used after that resize.
    std::vector<uint8_t> extra = WithoutZip64Field(h + f.ExtraAt(), f.extraLength);
    std::vector<uint8_t> comment(h + f.CommentAt(), h + f.RecordLength());
    if (f.version == kZipVersionZip64) ZipPut16(h + ZipCentral::kVersion, kZipVersionDeflate);
    // Must agree with MakeClassicLocalHeader, which settles the same flag in the local header
    // through KeepsDescriptor.
    if (!KeepsDescriptor(m)) ZipPut16(h + ZipCentral::kFlags, f.flags & ~kZipFlagDescriptor);
    ZipPut32(h + ZipCentral::kCrc, m.crc);
    // The cast keeps the low 32 bits, so sizes must already fit the classic fields, which have no
    // ZIP64 field left to back them.
    ZipPut32(h + ZipCentral::kCompressedSize, static_cast<uint32_t>(m.compSize));
    ZipPut32(h + ZipCentral::kSize, static_cast<uint32_t>(m.size));
    ZipPut16(h + ZipCentral::kExtraLength, extra.size());
    ZipPut16(h + ZipCentral::kStartDisk, 0);
    // Sized whole at once: the extra field and comment are copied in place.
    record.resize(f.ExtraAt() + extra.size() + comment.size());
    auto at = std::copy(extra.begin(), extra.end(), record.begin() + static_cast<ptrdiff_t>(f.ExtraAt()));
    std::copy(comment.begin(), comment.end(), at);
}

}  // namespace

// An encrypted member keeps its descriptor because, with traditional encryption, readers check the
// password against the DOS time when this flag is set and against the CRC otherwise; clearing it
// could make a right password fail. The answer comes from `m.central`, not from a record being
// rewritten, so it is the same for both headers.
bool KeepsDescriptor(const OldMember& m) {
    uint16_t flags = ZipDecodeCentral(m.central.data()).flags;
    return (flags & kZipFlagEncrypted) != 0 && (flags & kZipFlagDescriptor) != 0;
}

// Four 4-byte values: signature, CRC, compressed size and size, 16 bytes in all. A ZIP64
// descriptor has 8-byte sizes instead.
std::vector<uint8_t> ClassicDescriptor(const OldMember& m) {
    std::vector<uint8_t> d(kClassicDescriptorLength);
    ZipPut32(d.data(), kZipDescriptorSignature);
    ZipPut32(d.data() + 4, m.crc);
    ZipPut32(d.data() + 8, static_cast<uint32_t>(m.compSize));
    ZipPut32(d.data() + 12, static_cast<uint32_t>(m.size));
    return d;
}

std::vector<uint8_t> KeptCentralRecord(const OldMember& m) {
    std::vector<uint8_t> record = m.central;
    // Done before the comment is replaced, since it can shift where the comment starts.
    if (m.zip64) MakeClassicCentral(m, record);
    if (m.commentSet) {
        // Decoded afresh from the record as it now stands. Cutting here drops the old comment, so
        // a set but empty comment removes it.
        record.resize(ZipDecodeCentral(record.data()).CommentAt());
        record.insert(record.end(), m.comment.begin(), m.comment.end());
        ZipPut16(record.data() + ZipCentral::kCommentLength, m.comment.size());
    }
    // The member's place in the new archive is written for every kept record, changed otherwise or
    // not.
    ZipPut32(record.data() + ZipCentral::kLocalOffset, static_cast<uint32_t>(m.newAt));
    return record;
}

bool MakeClassicLocalHeader(const OldMember& m, std::vector<uint8_t>& header) {
    if (header.size() < ZipLocal::kFixed) return false;
    uint8_t* h = header.data();
    size_t nameLength = ZipGet16(h + ZipLocal::kNameLength), extraLength = ZipGet16(h + ZipLocal::kExtraLength);
    // The buffer must be exactly the fixed part, name and extra field. Both checks come before the
    // first write, so a false return leaves `header` as it was.
    if (ZipLocal::kFixed + nameLength + extraLength != header.size()) return false;
    std::vector<uint8_t> extra = WithoutZip64Field(h + ZipLocal::kFixed + nameLength, extraLength);
    if (ZipGet16(h + ZipLocal::kVersion) == kZipVersionZip64) ZipPut16(h + ZipLocal::kVersion, kZipVersionDeflate);
    if (KeepsDescriptor(m)) {
        // The CRC and sizes follow the data, in the descriptor.
        ZipPut16(h + ZipLocal::kFlags, ZipGet16(h + ZipLocal::kFlags) | kZipFlagDescriptor);
        // These zeros stand in the local header alone; MakeClassicCentral still puts the real CRC
        // and sizes in the central record.
        ZipPut32(h + ZipLocal::kCrc, 0);
        ZipPut32(h + ZipLocal::kCompressedSize, 0);
        ZipPut32(h + ZipLocal::kSize, 0);
    } else {
        ZipPut16(h + ZipLocal::kFlags, ZipGet16(h + ZipLocal::kFlags) & ~kZipFlagDescriptor);
        ZipPut32(h + ZipLocal::kCrc, m.crc);
        ZipPut32(h + ZipLocal::kCompressedSize, static_cast<uint32_t>(m.compSize));
        ZipPut32(h + ZipLocal::kSize, static_cast<uint32_t>(m.size));
    }
    ZipPut16(h + ZipLocal::kExtraLength, extra.size());
    // Cuts just after the name, then appends what is left of the extra field. An 8-byte name with
    // a lone 20-byte ZIP64 field goes from 30 + 8 + 20 = 58 bytes to 38.
    header.resize(ZipLocal::kFixed + nameLength);
    header.insert(header.end(), extra.begin(), extra.end());
    return true;
}

std::vector<uint8_t> NewLocalHeader(const NewMember& m) {
    // The vector starts zeroed, so the extra-field length, which is not set below, stays 0.
    std::vector<uint8_t> h(ZipLocal::kFixed + m.name.size());
    uint8_t* b = h.data();
    ZipPut32(b, kZipLocalSignature);
    ZipPut16(b + ZipLocal::kVersion, kZipVersionDeflate);
    ZipPut16(b + ZipLocal::kFlags, m.flags);
    ZipPut16(b + ZipLocal::kMethod, m.method);
    ZipPut16(b + ZipLocal::kTime, m.time);
    ZipPut16(b + ZipLocal::kDate, m.date);
    ZipPut32(b + ZipLocal::kCrc, m.crc);
    ZipPut32(b + ZipLocal::kCompressedSize, static_cast<uint32_t>(m.compSize));
    ZipPut32(b + ZipLocal::kSize, static_cast<uint32_t>(m.size));
    ZipPut16(b + ZipLocal::kNameLength, m.name.size());
    std::copy(m.name.begin(), m.name.end(), h.begin() + ZipLocal::kFixed);
    return h;
}

std::vector<uint8_t> NewCentralRecord(const NewMember& m) {
    // Sized whole at once: the name and comment are copied in place.
    std::vector<uint8_t> h(ZipCentral::kFixed + m.name.size() + m.comment.size());
    uint8_t* b = h.data();
    ZipPut32(b, kZipCentralSignature);
    ZipPut16(b + ZipCentral::kMadeBy, kZipVersionDeflate);  // made by: DOS, 2.0
    ZipPut16(b + ZipCentral::kVersion, kZipVersionDeflate);
    ZipPut16(b + ZipCentral::kFlags, m.flags);
    ZipPut16(b + ZipCentral::kMethod, m.method);
    ZipPut16(b + ZipCentral::kTime, m.time);
    ZipPut16(b + ZipCentral::kDate, m.date);
    ZipPut32(b + ZipCentral::kCrc, m.crc);
    ZipPut32(b + ZipCentral::kCompressedSize, static_cast<uint32_t>(m.compSize));
    ZipPut32(b + ZipCentral::kSize, static_cast<uint32_t>(m.size));
    ZipPut16(b + ZipCentral::kNameLength, m.name.size());
    ZipPut16(b + ZipCentral::kCommentLength, m.comment.size());
    ZipPut32(b + ZipCentral::kExternal, m.attributes);
    ZipPut32(b + ZipCentral::kLocalOffset, static_cast<uint32_t>(m.at));
    auto name = std::copy(m.name.begin(), m.name.end(), h.begin() + ZipCentral::kFixed);
    // The comment follows the name directly, as there is no extra field between them.
    std::copy(m.comment.begin(), m.comment.end(), name);
    return h;
}

std::vector<uint8_t> EndRecord(size_t count, uint64_t directorySize, uint64_t directoryAt, const std::string& comment) {
    // The two disk numbers are left at 0, and the same count goes into both count fields: the
    // archive is a single volume. The count and the comment length each have 16 bits, so neither
    // may pass 65535.
    std::vector<uint8_t> record(ZipEnd::kFixed + comment.size());
    uint8_t* b = record.data();
    ZipPut32(b, kZipEndSignature);
    ZipPut16(b + ZipEnd::kDiskCount, count);
    ZipPut16(b + ZipEnd::kCount, count);
    ZipPut32(b + ZipEnd::kDirectorySize, static_cast<uint32_t>(directorySize));
    ZipPut32(b + ZipEnd::kDirectoryOffset, static_cast<uint32_t>(directoryAt));
    ZipPut16(b + ZipEnd::kCommentLength, comment.size());
    std::copy(comment.begin(), comment.end(), record.begin() + ZipEnd::kFixed);
    return record;
}

std::string OldMemberName(const OldMember& member) {
    const uint8_t* h = member.central.data();
    // The name has no terminator in the record, so its length must come from the header. Its bytes
    // are returned as stored, with no change of character set.
    return std::string(reinterpret_cast<const char*>(h + ZipCentralFields::NameAt()), ZipDecodeCentral(h).nameLength);
}
