// The archive's check: the end record, the ZIP64 end record where the end
// record points to one, the directory's place, then each central record
// against its local header.
#include "tools/archive_check.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "tools/zip_bytes.h"

namespace {

constexpr size_t kMaxEndComment = 65535;

// The directory as the end records give it, and where it must end.
struct DirectoryPlace {
    int64_t end = -1;           // the end record
    int64_t directoryEnd = 0;   // the ZIP64 end record, or the end record
    uint64_t disk = 0, cdDisk = 0, onDisk = 0, count = 0, cdSize = 0, cdOffset = 0;
    int64_t base = 0;           // bytes in front that the offsets do not count
};

// The ZIP64 field of an extra-field area: its data and size, or nullptr.
const uint8_t* FindZip64Field(const uint8_t* extra, size_t length, size_t& size) {
    for (size_t at = 0; at + 4 <= length;) {
        size_t fieldSize = ZipGet16(extra + at + 2);
        if (at + 4 + fieldSize > length) break;
        if (ZipGet16(extra + at) == kZip64Field) {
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

// The end record is the last one whose comment ends the file. Takes its
// values and the comment. Without one, a file that starts like a member is
// damaged, anything else no ZIP file.
int ReadEndRecord(int fd, int64_t fileSize, DirectoryPlace& place, std::string& comment) {
    size_t tail = static_cast<size_t>(std::min<int64_t>(fileSize, kEndRecordSize + kMaxEndComment));
    std::vector<uint8_t> bytes(tail);
    int64_t tailStart = fileSize - static_cast<int64_t>(tail);
    if (!ReadFully(fd, bytes.data(), tail, tailStart)) return kArchiveReadError;
    for (size_t p = tail - kEndRecordSize + 1; p-- > 0;) {
        if (ZipGet32(bytes.data() + p) != kEndSignature) continue;
        if (p + kEndRecordSize + ZipGet16(bytes.data() + p + 20) == tail) {
            place.end = tailStart + static_cast<int64_t>(p);
            break;
        }
    }
    if (place.end < 0) {
        uint8_t start[4] = {};
        bool zipStart = ReadFully(fd, start, 4, 0) && ZipGet32(start) == kLocalSignature;
        return zipStart ? kArchiveDamaged : kArchiveNotZip;
    }
    const uint8_t* record = bytes.data() + (place.end - tailStart);
    comment.assign(reinterpret_cast<const char*>(record) + kEndRecordSize, ZipGet16(record + 20));
    place.disk = ZipGet16(record + 4);
    place.cdDisk = ZipGet16(record + 6);
    place.onDisk = ZipGet16(record + 8);
    place.count = ZipGet16(record + 10);
    place.cdSize = ZipGet32(record + 12);
    place.cdOffset = ZipGet32(record + 16);
    place.directoryEnd = place.end;
    return kArchiveGood;
}

// The ZIP64 end record's values stand where the classic ones hold their
// marker; the others must agree with it.
int MergeZip64Values(const uint8_t* zip64End, DirectoryPlace& place) {
    uint64_t values[] = {ZipGet32(zip64End + 16), ZipGet32(zip64End + 20), ZipGet64(zip64End + 24),
                         ZipGet64(zip64End + 32), ZipGet64(zip64End + 40), ZipGet64(zip64End + 48)};
    uint64_t* classic[] = {&place.disk, &place.cdDisk, &place.onDisk, &place.count, &place.cdSize, &place.cdOffset};
    uint64_t marker[] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, kAllOnes32, kAllOnes32};
    for (size_t i = 0; i < 6; ++i) {
        if (*classic[i] == marker[i])
            *classic[i] = values[i];
        else if (*classic[i] != values[i])
            return kArchiveDamaged;
    }
    return kArchiveGood;
}

// Reads the ZIP64 end record where a locator just before the end record
// points to one; the directory then ends where that record starts. A
// locator whose record is not there is only taken for damage when the end
// record needs the values (the bytes may be the end of a classic
// directory's last name or comment).
int ReadZip64End(int fd, DirectoryPlace& place) {
    int64_t end = place.end;
    uint8_t locator[20];
    if (end >= 20 && !ReadFully(fd, locator, sizeof locator, end - 20)) return kArchiveReadError;
    bool markers = place.count == 0xFFFF || place.cdSize == kAllOnes32 || place.cdOffset == kAllOnes32;
    if (end < 20 || ZipGet32(locator) != kZip64LocatorSignature)
        return markers ? kArchiveZip64 : kArchiveGood;  // markers without the record that holds the values
    uint64_t recordAt = ZipGet64(locator + 8);
    uint8_t zip64End[56];
    bool found = ZipGet32(locator + 4) == 0 && ZipGet32(locator + 16) <= 1 &&
                 recordAt + sizeof zip64End <= static_cast<uint64_t>(end - 20);
    if (found && !ReadFully(fd, zip64End, sizeof zip64End, static_cast<int64_t>(recordAt))) return kArchiveReadError;
    found = found && ZipGet32(zip64End) == kZip64EndSignature &&
            recordAt + 12 + ZipGet64(zip64End + 4) == static_cast<uint64_t>(end - 20);
    if (!found) return markers ? kArchiveDamaged : kArchiveGood;
    if (MergeZip64Values(zip64End, place) != kArchiveGood) return kArchiveDamaged;
    place.directoryEnd = static_cast<int64_t>(recordAt);
    return kArchiveGood;
}

// The directory must lie right before where it ends; with `allowFront`
// bytes in front that the offsets do not count are taken into `base` when
// a central record starts where the directory then would.
int PlaceDirectory(int fd, bool allowFront, DirectoryPlace& place) {
    if (place.count >= 0xFFFF || place.cdSize >= kAllOnes32 || place.cdOffset >= kAllOnes32) return kArchiveZip64;
    if (place.disk != 0 || place.cdDisk != 0 || place.onDisk != place.count) return kArchiveDamaged;
    uint64_t directoryEnd = static_cast<uint64_t>(place.directoryEnd);
    if (allowFront && place.cdOffset + place.cdSize < directoryEnd) {
        uint8_t signature[4] = {};
        if (!ReadFully(fd, signature, 4, place.directoryEnd - static_cast<int64_t>(place.cdSize)))
            return kArchiveReadError;
        if (place.cdSize > 0 && ZipGet32(signature) == kCentralSignature)
            place.base = place.directoryEnd - static_cast<int64_t>(place.cdSize + place.cdOffset);
    }
    if (static_cast<uint64_t>(place.base) + place.cdOffset + place.cdSize != directoryEnd) return kArchiveDamaged;
    return kArchiveGood;
}

// A central record's values, its ZIP64 field's taken where they are marked.
struct CentralEntry {
    uint16_t method = 0, nameLength = 0, extraLength = 0, commentLength = 0;
    uint32_t crc = 0;
    uint64_t compSize = 0, size = 0, localAt = 0;
    bool zip64 = false;
};

// Reads the fixed part of the central record at `h` (`room` bytes left in
// the directory).
int ReadCentral(const uint8_t* h, size_t room, CentralEntry& e) {
    if (room < kCentralFixed || ZipGet32(h) != kCentralSignature) return kArchiveDamaged;
    e.method = ZipGet16(h + 10);
    e.crc = ZipGet32(h + 16);
    e.compSize = ZipGet32(h + 20);
    e.size = ZipGet32(h + 24);
    e.localAt = ZipGet32(h + 42);
    e.nameLength = ZipGet16(h + 28);
    e.extraLength = ZipGet16(h + 30);
    e.commentLength = ZipGet16(h + 32);
    if (kCentralFixed + e.nameLength + e.extraLength + e.commentLength > room) return kArchiveDamaged;
    return kArchiveGood;
}

// Takes the values of the ZIP64 field of the central record at `h` where
// `e` holds their markers.
int TakeCentralZip64(const uint8_t* h, CentralEntry& e) {
    uint64_t startDisk = ZipGet16(h + 34);
    size_t fieldSize = 0;
    const uint8_t* field = FindZip64Field(h + kCentralFixed + e.nameLength, e.extraLength, fieldSize);
    if (startDisk == 0xFFFF) startDisk = kAllOnes32;
    if (!TakeZip64Values(field, fieldSize, {&e.size, &e.compSize, &e.localAt, &startDisk})) return kArchiveDamaged;
    if (startDisk != 0) return kArchiveDamaged;
    if (e.compSize >= kAllOnes32 || e.size >= kAllOnes32 || e.localAt >= kAllOnes32) return kArchiveZip64;
    e.zip64 = field != nullptr;
    return kArchiveGood;
}

// Checks the local header of the member `e` describes against it (`h` its
// central record) and fills `member`'s place and sizes.
int CheckLocal(int fd, const DirectoryPlace& place, const uint8_t* h, const CentralEntry& e, OldMember& member) {
    uint8_t local[kLocalFixed];
    if (e.localAt + kLocalFixed > place.cdOffset) return kArchiveDamaged;
    if (!ReadFully(fd, local, sizeof local, place.base + static_cast<int64_t>(e.localAt))) return kArchiveReadError;
    if (ZipGet32(local) != kLocalSignature || ZipGet16(local + 8) != e.method || ZipGet16(local + 26) != e.nameLength)
        return kArchiveDamaged;
    bool descriptor = (ZipGet16(local + 6) & kDataDescriptorFlag) != 0;
    uint16_t localExtraLength = ZipGet16(local + 28);
    uint64_t dataAt = e.localAt + kLocalFixed + e.nameLength + localExtraLength;
    if (dataAt > place.cdOffset) return kArchiveDamaged;
    std::vector<uint8_t> name(e.nameLength + localExtraLength);
    if (!ReadFully(fd, name.data(), name.size(), place.base + static_cast<int64_t>(e.localAt + kLocalFixed)))
        return kArchiveReadError;
    if (e.nameLength > 0 && std::memcmp(name.data(), h + kCentralFixed, e.nameLength) != 0) return kArchiveDamaged;
    // A local ZIP64 field (its sizes there, the local sizes all ones) as
    // writers that do not know the size beforehand give every member.
    uint64_t localComp = ZipGet32(local + 18), localSize = ZipGet32(local + 22);
    size_t localFieldSize = 0;
    const uint8_t* localField = FindZip64Field(name.data() + e.nameLength, localExtraLength, localFieldSize);
    member.zip64 = e.zip64;
    if (localField != nullptr || localComp == kAllOnes32 || localSize == kAllOnes32) {
        member.zip64 = true;
        if (localField != nullptr && localFieldSize >= 16) {
            localSize = ZipGet64(localField);
            localComp = ZipGet64(localField + 8);
        } else if (!descriptor && !TakeZip64Values(localField, localFieldSize, {&localSize, &localComp})) {
            return kArchiveDamaged;
        }
    }
    if (!descriptor && (ZipGet32(local + 14) != e.crc || localComp != e.compSize || localSize != e.size))
        return kArchiveDamaged;
    if (dataAt + e.compSize > place.cdOffset) return kArchiveDamaged;
    member.localAt = e.localAt;
    member.dataAt = dataAt;
    member.compSize = e.compSize;
    member.size = e.size;
    member.crc = e.crc;
    return kArchiveGood;
}

// Checks the directory's records, one member each, into `layout`.
int CheckMembers(int fd, const DirectoryPlace& place, ArchiveLayout& layout) {
    std::vector<uint8_t> directory(place.cdSize);
    int64_t directoryAt = place.base + static_cast<int64_t>(place.cdOffset);
    if (!ReadFully(fd, directory.data(), place.cdSize, directoryAt)) return kArchiveReadError;
    size_t at = 0;
    for (unsigned i = 0; i < place.count; ++i) {
        const uint8_t* h = directory.data() + at;
        CentralEntry e;
        if (int result = ReadCentral(h, place.cdSize - at, e); result != kArchiveGood) return result;
        size_t next = at + kCentralFixed + e.nameLength + e.extraLength + e.commentLength;
        const uint8_t* extra = h + kCentralFixed + e.nameLength;
        if (int tail = PaddingTail(extra, e.extraLength); tail >= 0)
            layout.paddingTails.emplace_back(directoryAt + (extra + tail - directory.data()),
                                             e.extraLength - static_cast<size_t>(tail));
        if (int result = TakeCentralZip64(h, e); result != kArchiveGood) return result;
        OldMember member;
        if (int result = CheckLocal(fd, place, h, e, member); result != kArchiveGood) return result;
        layout.memberSpans.emplace_back(member.localAt, member.dataAt + member.compSize);
        member.central.assign(h, h + (next - at));
        layout.members.push_back(std::move(member));
        at = next;
    }
    return at == place.cdSize ? kArchiveGood : kArchiveDamaged;
}

// Each member's bytes run to the next member that starts at or after the
// end of its data, or to the directory.
void SetSpanEnds(ArchiveLayout& layout) {
    std::vector<uint64_t> starts;
    for (const OldMember& m : layout.members) starts.push_back(m.localAt);
    std::sort(starts.begin(), starts.end());
    for (OldMember& m : layout.members) {
        auto after = std::lower_bound(starts.begin(), starts.end(), m.dataAt + m.compSize);
        m.spanEnd = after == starts.end() ? layout.directoryAt : *after;
    }
}

}  // namespace

int CheckArchive(int fd, int64_t fileSize, ArchiveLayout& layout, int64_t* front) {
    if (front) *front = 0;
    layout = ArchiveLayout{};
    if (fileSize < static_cast<int64_t>(kEndRecordSize)) return kArchiveNotZip;
    DirectoryPlace place;
    if (int result = ReadEndRecord(fd, fileSize, place, layout.comment); result != kArchiveGood) return result;
    if (int result = ReadZip64End(fd, place); result != kArchiveGood) return result;
    if (int result = PlaceDirectory(fd, front != nullptr, place); result != kArchiveGood) return result;
    if (front) *front = place.base;
    layout.directoryAt = place.cdOffset;
    if (place.count == 0) return place.cdSize == 0 ? kArchiveGood : kArchiveDamaged;
    if (int result = CheckMembers(fd, place, layout); result != kArchiveGood) return result;
    SetSpanEnds(layout);
    return kArchiveGood;
}

int CheckArchiveForReading(int fd, int64_t fileSize, int64_t& front,
                           std::vector<std::pair<int64_t, size_t>>& paddingTails) {
    ArchiveLayout layout;
    int result = CheckArchive(fd, fileSize, layout, &front);
    paddingTails = layout.paddingTails;
    if (result != kArchiveGood) return result;
    // Members whose bytes overlap: a few hundred records of one deflate
    // stream would each write all of it.
    std::vector<std::pair<uint64_t, uint64_t>>& spans = layout.memberSpans;
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return kArchiveDamaged;
    return kArchiveGood;
}
