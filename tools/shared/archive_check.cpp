// The archive's check: the end record (chosen as the shell's reader chooses
// it), the directory's place, then each central record against its local
// header.
#include "tools/shared/archive_check.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "catalogue/zip/zip_scan.h"
#include "tools/shared/zip_bytes.h"

namespace {

// The directory as the chosen end record gives it, and where it must end.
struct DirectoryPlace {
    int64_t end = -1;           // the end record
    int64_t directoryEnd = 0;   // the ZIP64 end record, or the end record
    uint64_t count = 0, cdSize = 0, cdOffset = 0;
    int64_t base = 0;           // bytes in front that the offsets do not count
    // The directory's bytes when the end-record choice already read them.
    std::vector<uint8_t> directory;
};

// The ZIP64 field of an extra-field area: its data and size, or nullptr.
const uint8_t* FindZip64Field(const uint8_t* extra, size_t length, size_t& size) {
    for (size_t at = 0; at + kZipExtraHeader <= length;) {
        size_t fieldSize = ZipGet16(extra + at + 2);
        if (at + kZipExtraHeader + fieldSize > length) break;
        if (ZipGet16(extra + at) == kZipExtraZip64) {
            size = fieldSize;
            return extra + at + kZipExtraHeader;
        }
        at += kZipExtraHeader + fieldSize;
    }
    return nullptr;
}

// Takes the 64-bit values of a ZIP64 field for the fields that hold their
// all-ones marker, in the format's order. False when the field is too short.
bool TakeZip64Values(const uint8_t* field, size_t size, std::initializer_list<uint64_t*> values) {
    size_t at = 0;
    for (uint64_t* value : values) {
        if (*value != kZip32Marker) continue;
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
    while (length - at >= kZipExtraHeader) {
        size_t field = kZipExtraHeader + ZipGet16(extra + at + 2);
        if (field > length - at) return -1;
        at += field;
    }
    for (size_t i = at; i < length; ++i)
        if (extra[i] != 0) return static_cast<int>(at);
    return -1;
}

// Whether an extra-field area is whole fields, then at most 3 bytes of
// padding: a field whose length runs past the area is damage.
bool ExtraFieldsWhole(const uint8_t* extra, size_t length) {
    size_t at = 0;
    while (length - at >= kZipExtraHeader) {
        size_t field = kZipExtraHeader + ZipGet16(extra + at + 2);
        if (field > length - at) return false;
        at += field;
    }
    return true;
}

// The end record the shell's reader takes (catalogue/zip_format.h), its
// comment, and the directory's place. Without a usable one, a file that
// has an end record or starts like a member is damaged, anything else no
// ZIP file. The directory must lie right before the end record (or the
// ZIP64 end record), on one disk.
int PlaceDirectory(int fd, int64_t fileSize, DirectoryPlace& place, ArchiveLayout& layout) {
    ZipDirectory dir;
    bool anyEndRecord = false;
    FileBytes file;
    file.fd = fd;
    file.size = fileSize;
    const ZipBytes bytes = FileZipBytes(file);
    ZipEndChoice choice = ZipFindEndRecord(bytes, dir, UINT64_MAX, anyEndRecord);
    if (choice == kZipEndNone && !anyEndRecord) {
        int64_t archiveEnd = 0;
        choice = ZipFindTrailedEndRecord(bytes, dir, UINT64_MAX, archiveEnd);
    }
    switch (choice) {
    case kZipEndFound: break;
    case kZipEndReadFailed: return kArchiveReadError;
    case kZipEndBroken: return kArchiveDamaged;
    default: {
        bool split = false;
        if (ZipSplitArchive(bytes, split) == kZipRecordReadFailed) return kArchiveReadError;
        if (split) return kArchiveSplit;
        // No end record ends the file: what the shell's reader finds
        // decides (kArchiveCut, its members, is the caller's).
        return anyEndRecord ? kArchiveDamaged : kArchiveCut;
    }
    }
    const ZipEndFacts& facts = dir.facts;
    if (ZipFactsSplit(facts)) return kArchiveSplit;
    layout.endRecord = dir.record;
    layout.front = dir.shift;
    layout.comment.resize(facts.commentLength);
    if (!ReadFully(fd, layout.comment.data(), layout.comment.size(), dir.record + static_cast<int64_t>(ZipEnd::kFixed)))
        return kArchiveReadError;
    if (facts.zip64Disagrees) return kArchiveDamaged;
    if (facts.count >= kZip16Marker || facts.size >= kZip32Marker || facts.start >= kZip32Marker) return kArchiveZip64;
    if (facts.disk != 0 || facts.directoryDisk != 0) return kArchiveDamaged;
    if (dir.end != facts.below || (facts.count == 0 && facts.size != 0)) return kArchiveDamaged;
    place.end = dir.record;
    place.directoryEnd = facts.below;
    place.count = facts.count;
    place.cdSize = facts.size;
    place.cdOffset = facts.start;
    place.base = dir.shift;
    int64_t directoryAt = place.base + static_cast<int64_t>(place.cdOffset);
    TakeHeldBytes(file, directoryAt, directoryAt + static_cast<int64_t>(place.cdSize), place.directory);
    return kArchiveGood;
}

// Local headers read through one buffer: the header asked for and those
// that follow it closely come in one read (the directory gives their
// places), where each would otherwise be a read of its own.
struct HeaderReader {
    static constexpr size_t kWindow = 256 << 10;
    static constexpr int64_t kHeaderReach = ZipLocal::kFixed + 512;
    int fd;
    int64_t fileSize;
    std::vector<int64_t> starts;    // the local headers' places, sorted
    std::vector<uint8_t> buffer;
    int64_t bufferAt = 0;

    bool Read(int64_t at, uint8_t* out, size_t length) {
        if (length == 0) return true;   // a header's empty name or extra field
        if (at >= bufferAt && at + static_cast<int64_t>(length) <= bufferAt + static_cast<int64_t>(buffer.size())) {
            std::memcpy(out, buffer.data() + (at - bufferAt), length);
            return true;
        }
        if (length > kWindow) return ReadFully(fd, out, length, at);
        // A header's fixed part and most names and extra fields, and the
        // next headers while the read stays within the window.
        int64_t end = at + std::max<int64_t>(static_cast<int64_t>(length), kHeaderReach);
        for (auto next = std::upper_bound(starts.begin(), starts.end(), at);
             next != starts.end() && *next + kHeaderReach - at <= static_cast<int64_t>(kWindow); ++next)
            end = std::max(end, *next + kHeaderReach);
        end = std::max(std::min(end, fileSize), at + static_cast<int64_t>(length));
        buffer.resize(static_cast<size_t>(end - at));
        bufferAt = at;
        if (!ReadFully(fd, buffer.data(), buffer.size(), at)) {
            buffer.clear();
            return false;
        }
        std::memcpy(out, buffer.data(), length);
        return true;
    }
};

// A central record's fixed part as stored, and its sizes and offset with
// its ZIP64 field's values taken where they are marked.
struct CentralEntry {
    ZipCentralFields fields;
    uint64_t compSize = 0, size = 0, localAt = 0;
    bool zip64 = false;
};

// Reads the fixed part of the central record at `h` (`room` bytes left in
// the directory).
int ReadCentral(const uint8_t* h, size_t room, CentralEntry& e) {
    if (room < ZipCentral::kFixed || !ZipIsSignature(h, kZipCentralSignature)) return kArchiveDamaged;
    e.fields = ZipDecodeCentral(h);
    e.compSize = e.fields.compressedSize;
    e.size = e.fields.size;
    e.localAt = e.fields.localOffset;
    if (e.fields.RecordLength() > room) return kArchiveDamaged;
    return kArchiveGood;
}

// Takes the values of the ZIP64 field of the central record at `h` where
// `e` holds their markers.
int TakeCentralZip64(const uint8_t* h, CentralEntry& e) {
    uint64_t startDisk = e.fields.startDisk;
    size_t fieldSize = 0;
    const uint8_t* field = FindZip64Field(h + e.fields.ExtraAt(), e.fields.extraLength, fieldSize);
    if (startDisk == kZip16Marker) startDisk = kZip32Marker;
    if (!TakeZip64Values(field, fieldSize, {&e.size, &e.compSize, &e.localAt, &startDisk})) return kArchiveDamaged;
    if (startDisk != 0) return kArchiveDamaged;
    if (e.compSize >= kZip32Marker || e.size >= kZip32Marker || e.localAt >= kZip32Marker) return kArchiveZip64;
    e.zip64 = field != nullptr;
    return kArchiveGood;
}

// Checks the local header of the member `e` describes against it (`h` its
// central record) and fills `member`'s place and sizes.
int CheckLocal(HeaderReader& reader, const DirectoryPlace& place, const uint8_t* h, const CentralEntry& e, OldMember& member) {
    uint8_t local[ZipLocal::kFixed];
    if (e.localAt + ZipLocal::kFixed > place.cdOffset) return kArchiveDamaged;
    if (!reader.Read(place.base + static_cast<int64_t>(e.localAt), local, sizeof local)) return kArchiveReadError;
    if (!ZipIsSignature(local, kZipLocalSignature) || ZipGet16(local + ZipLocal::kMethod) != e.fields.method ||
        ZipGet16(local + ZipLocal::kNameLength) != e.fields.nameLength)
        return kArchiveDamaged;
    bool descriptor = (ZipGet16(local + ZipLocal::kFlags) & kZipFlagDescriptor) != 0;
    uint16_t localExtraLength = ZipGet16(local + ZipLocal::kExtraLength);
    uint64_t dataAt = e.localAt + ZipLocal::kFixed + e.fields.nameLength + localExtraLength;
    if (dataAt > place.cdOffset) return kArchiveDamaged;
    std::vector<uint8_t> name(e.fields.nameLength + localExtraLength);
    if (!reader.Read(place.base + static_cast<int64_t>(e.localAt + ZipLocal::kFixed), name.data(), name.size()))
        return kArchiveReadError;
    if (e.fields.nameLength > 0 && std::memcmp(name.data(), h + e.fields.NameAt(), e.fields.nameLength) != 0)
        return kArchiveDamaged;
    // A local ZIP64 field (its sizes there, the local sizes all ones) as
    // writers that do not know the size beforehand give every member.
    uint64_t localComp = ZipGet32(local + ZipLocal::kCompressedSize), localSize = ZipGet32(local + ZipLocal::kSize);
    size_t localFieldSize = 0;
    const uint8_t* localField = FindZip64Field(name.data() + e.fields.nameLength, localExtraLength, localFieldSize);
    member.zip64 = e.zip64;
    if (localField != nullptr || localComp == kZip32Marker || localSize == kZip32Marker) {
        member.zip64 = true;
        if (localField != nullptr && localFieldSize >= 16) {
            localSize = ZipGet64(localField);
            localComp = ZipGet64(localField + 8);
        } else if (!descriptor && !TakeZip64Values(localField, localFieldSize, {&localSize, &localComp})) {
            return kArchiveDamaged;
        }
    }
    if (!descriptor && (ZipGet32(local + ZipLocal::kCrc) != e.fields.crc || localComp != e.compSize || localSize != e.size))
        return kArchiveDamaged;
    if (dataAt + e.compSize > place.cdOffset) return kArchiveDamaged;
    // The layout's places are file offsets.
    member.localAt = e.localAt + static_cast<uint64_t>(place.base);
    member.dataAt = dataAt + static_cast<uint64_t>(place.base);
    member.compSize = e.compSize;
    member.size = e.size;
    member.crc = e.fields.crc;
    return kArchiveGood;
}

// Checks the directory's records, one member each, into `layout`.
int CheckMembers(int fd, int64_t fileSize, DirectoryPlace& place, ArchiveLayout& layout) {
    std::vector<uint8_t> directory = std::move(place.directory);
    int64_t directoryAt = place.base + static_cast<int64_t>(place.cdOffset);
    if (directory.size() != place.cdSize) {
        directory.resize(place.cdSize);
        if (!ReadFully(fd, directory.data(), place.cdSize, directoryAt)) return kArchiveReadError;
    }
    // Where the local headers lie, for reading them in few reads.
    HeaderReader reader{fd, fileSize, {}, {}, 0};
    // Grown once: doubling would hold up to twice the records at its peak.
    reader.starts.reserve(place.count);
    if (layout.compact) {
        layout.checked.reserve(place.count);
        // The names take at most what the fixed parts leave.
        layout.names.reserve(static_cast<size_t>(
            std::max<uint64_t>(place.cdSize, place.count * ZipCentral::kFixed) - place.count * ZipCentral::kFixed));
    } else
        layout.members.reserve(layout.members.size() + place.count);
    layout.memberSpans.reserve(layout.memberSpans.size() + place.count);
    for (size_t at = 0; at + ZipCentral::kFixed <= directory.size();) {
        const uint8_t* h = directory.data() + at;
        reader.starts.push_back(place.base + static_cast<int64_t>(ZipDecodeCentral(h).localOffset));
        at += static_cast<size_t>(ZipCentralRecordLength(h));
    }
    std::sort(reader.starts.begin(), reader.starts.end());
    size_t at = 0;
    for (unsigned i = 0; i < place.count; ++i) {
        const uint8_t* h = directory.data() + at;
        CentralEntry e;
        if (int result = ReadCentral(h, place.cdSize - at, e); result != kArchiveGood) return result;
        size_t next = at + e.fields.RecordLength();
        const uint8_t* extra = h + e.fields.ExtraAt();
        if (int tail = PaddingTail(extra, e.fields.extraLength); tail >= 0)
            layout.paddingTails.emplace_back(directoryAt + (extra + tail - directory.data()),
                                             e.fields.extraLength - static_cast<size_t>(tail));
        if (int result = TakeCentralZip64(h, e); result != kArchiveGood) return result;
        OldMember member;
        if (int result = CheckLocal(reader, place, h, e, member); result != kArchiveGood) return result;
        layout.memberSpans.emplace_back(member.localAt, member.dataAt + member.compSize);
        if (layout.compact) {
            // Central extra fields cut short: their members' other fields
            // cannot be trusted either.
            if (!ExtraFieldsWhole(extra, e.fields.extraLength)) return kArchiveDamaged;
            CheckedMember kept{member.localAt, member.dataAt, member.compSize, member.size, member.crc,
                               static_cast<uint32_t>(layout.names.size()), e.fields.nameLength, e.fields.method,
                               e.fields.flags, e.fields.date, e.fields.time,
                               static_cast<uint8_t>(e.fields.external)};
            layout.names.append(reinterpret_cast<const char*>(h) + e.fields.NameAt(), e.fields.nameLength);
            layout.checked.push_back(kept);
        } else {
            member.central.assign(h, h + (next - at));
            layout.members.push_back(std::move(member));
        }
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

// True when `rest` (`length` bytes) is what may follow the whole headers
// of a cut directory: nothing, or the start of a record the cut ended.
bool CutRecordStart(const uint8_t* rest, size_t length) {
    if (length == 0) return true;
    for (uint32_t signature : {kZipCentralSignature, kZipEndSignature, kZip64EndSignature, kZip64LocatorSignature}) {
        uint8_t bytes[4];
        ZipPut32(bytes, signature);
        if (std::memcmp(rest, bytes, std::min<size_t>(length, 4)) == 0) return true;
    }
    return false;
}

// An archive whose end record is missing or cut off: the members are the
// central headers the shell's reader lists, when it met no whole end record
// and they lie one after another up to the cut (then the start of a cut
// record, or the end of the file); each is checked against its local
// header as in a whole archive. kArchiveCut with `layout` filled; a file in
// which the reader finds no member is not a ZIP.
int CheckCutArchive(int fd, int64_t fileSize, ArchiveLayout& layout) {
    // The directory of a cut archive is read whole: a few megabytes at most.
    constexpr int64_t kMaxCutDirectory = int64_t{64} << 20;
    auto listing = std::make_unique<ZipListing>();
    ScanZipFile(fd, fileSize, *listing);
    switch (listing->status) {
    case kZipReadDone: break;
    case kZipOpenFailed: return kArchiveReadError;
    case kZipNotZip: return kArchiveNotZip;
    case kZipSplitArchive: return kArchiveSplit;
    default: return kArchiveDamaged;
    }
    const int count = listing->memberCount;
    if (count == 0 || listing->endRecordMembers >= 0 || listing->commentOffset != 0) return kArchiveDamaged;
    std::vector<int64_t> offsets(listing->headerOffset.begin(), listing->headerOffset.begin() + count);
    std::sort(offsets.begin(), offsets.end());
    const int64_t first = offsets.front();
    if (fileSize - first > kMaxCutDirectory) return kArchiveDamaged;
    std::vector<uint8_t> tail(static_cast<size_t>(fileSize - first));
    if (!ReadFully(fd, tail.data(), tail.size(), first)) return kArchiveReadError;
    int64_t at = first;
    for (int64_t offset : offsets) {
        if (offset != at || at + static_cast<int64_t>(ZipCentral::kFixed) > fileSize) return kArchiveDamaged;
        at += ZipCentralRecordLength(tail.data() + (at - first));
        if (at > fileSize) return kArchiveDamaged;
    }
    if (!CutRecordStart(tail.data() + (at - first), static_cast<size_t>(fileSize - at))) return kArchiveDamaged;
    DirectoryPlace place;
    place.end = place.directoryEnd = at;
    place.count = static_cast<uint64_t>(count);
    place.cdOffset = static_cast<uint64_t>(first);
    place.cdSize = static_cast<uint64_t>(at - first);
    layout.directoryAt = static_cast<uint64_t>(first);
    layout.endRecord = at;
    if (int result = CheckMembers(fd, fileSize, place, layout); result != kArchiveGood) return result;
    SetSpanEnds(layout);
    return kArchiveCut;
}

}  // namespace

namespace {

int CheckArchiveInto(int fd, int64_t fileSize, ArchiveLayout& layout) {
    DirectoryPlace place;
    int placed = fileSize < static_cast<int64_t>(ZipEnd::kFixed) ? kArchiveCut : PlaceDirectory(fd, fileSize, place, layout);
    if (placed == kArchiveCut) return CheckCutArchive(fd, fileSize, layout);
    if (placed != kArchiveGood) return placed;
    layout.directoryAt = static_cast<uint64_t>(place.base) + place.cdOffset;
    // No members: the empty directory lies where it ends, whatever offset
    // the end record states (bytes before it are not the archive's).
    if (place.count == 0) {
        layout.directoryAt = static_cast<uint64_t>(place.directoryEnd);
        return kArchiveGood;
    }
    if (int result = CheckMembers(fd, fileSize, place, layout); result != kArchiveGood) return result;
    SetSpanEnds(layout);
    return kArchiveGood;
}

}  // namespace

int CheckArchive(int fd, int64_t fileSize, ArchiveLayout& layout) {
    layout = ArchiveLayout{};
    return CheckArchiveInto(fd, fileSize, layout);
}

int CheckArchiveForReading(int fd, int64_t fileSize, ArchiveLayout& layout) {
    layout = ArchiveLayout{};
    layout.compact = true;
    int result = CheckArchiveInto(fd, fileSize, layout);
    if (result != kArchiveGood && result != kArchiveCut) return result;
    // Members whose bytes overlap: a few hundred records of one deflate
    // stream would each write all of it.
    std::vector<std::pair<uint64_t, uint64_t>> spans = std::move(layout.memberSpans);
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return kArchiveDamaged;
    return result;
}
