// The choice of the end record that names an archive's members.
#include "catalogue/zip/zip_format.h"

#include <algorithm>
#include <vector>

namespace {

// A zero length succeeds without calling the callback, so an empty vector, whose data() may be
// null, is never passed to it.
bool Read(const ZipBytes& bytes, int64_t pos, uint8_t* out, size_t length) {
    return length == 0 || bytes.read(bytes.context, pos, out, length);
}

// Whether the directory of a usable end record holds exactly its count of
// whole headers, one after another; the walk also finds its lowest local
// header (dir.archiveStart). Not walked above `walkLimit` members.
ZipRecordResult WalkDirectory(const ZipBytes& bytes, ZipDirectory& dir, uint64_t walkLimit) {
    // Above the limit the directory is accepted unwalked. dir.archiveStart then stays at the
    // directory's own start, and the search below it begins there instead of at the lowest local
    // header.
    if (dir.count > walkLimit) return kZipRecordTaken;
    // `hold` is optional. When set, it is told the whole range about to be walked, and its failure
    // counts as a read failure, not as a bad directory.
    if (bytes.hold && !bytes.hold(bytes.context, dir.start, dir.end)) return kZipRecordReadFailed;
    std::vector<uint8_t> extra;
    int64_t at = dir.start;
    const uint64_t count = std::min<uint64_t>(dir.count, 0xFFFFFFFF);
    for (uint64_t k = 0; k < count; ++k) {
        uint8_t h[ZipCentral::kFixed];
        // Two bounds are kept for each member: the fixed part must fit before dir.end, and so must
        // the whole record once its variable lengths are known. Neither may run on into the end
        // record.
        if (at + static_cast<int64_t>(sizeof h) > dir.end) return kZipRecordNone;
        if (!Read(bytes, at, h, sizeof h)) return kZipRecordReadFailed;
        if (!ZipIsSignature(h, kZipCentralSignature)) return kZipRecordNone;
        const ZipCentralFields f = ZipDecodeCentral(h);
        int64_t next = at + static_cast<int64_t>(f.RecordLength());
        if (next > dir.end) return kZipRecordNone;
        uint64_t size = 0, compressed = 0, local = f.localOffset;
        if (local == kZip32Marker) {
            extra.resize(f.extraLength);
            if (!Read(bytes, at + static_cast<int64_t>(f.ExtraAt()), extra.data(), extra.size()))
                return kZipRecordReadFailed;
            ZipTakeZip64Values(extra.data(), extra.size(), size, compressed, local);
        }
        // Local offsets are as stored, so the shift is added before they are compared with a place
        // in the file. With a shift of 500, a member stored at offset 0 lowers archiveStart to
        // 500.
        if (local + static_cast<uint64_t>(dir.shift) < static_cast<uint64_t>(dir.archiveStart))
            dir.archiveStart = static_cast<int64_t>(local) + dir.shift;
        at = next;
    }
    // The count and the byte size must agree: headers left over after the last counted one refuse
    // the directory just as missing ones do.
    return at == dir.end ? kZipRecordTaken : kZipRecordNone;
}

// A usable end record at p whose directory holds up.
ZipRecordResult CheckedEndRecord(const ZipBytes& bytes, int64_t p, ZipDirectory& dir, uint64_t walkLimit) {
    ZipRecordResult usable = ZipUsableEndRecord(bytes, p, dir);
    return usable != kZipRecordTaken ? usable : WalkDirectory(bytes, dir, walkLimit);
}

// Below the archive `dir` names, as far back as a comment reaches, an end
// record whose comment ends the file and whose own directory holds up takes
// its place, again and again.
ZipRecordResult OutermostEndRecord(const ZipBytes& bytes, ZipDirectory& dir, uint64_t walkLimit) {
    // A record whose comment ends the file cannot start lower than this, since the comment length
    // is a 16-bit field.
    const int64_t lowest =
        std::max<int64_t>(0, bytes.size - static_cast<int64_t>(ZipEnd::kFixed + ZipEnd::kMaxComment));
    std::vector<uint8_t> region;
    for (;;) {
        // Each round looks strictly below the record chosen last, so dir.record falls with every
        // move and the loop must end. This is the case of a ZIP lying inside another ZIP's
        // comment: both records' comments end the file, and the lower one is the archive that
        // contains the other.
        int64_t below = std::min(dir.archiveStart, dir.record);
        if (below <= lowest) return kZipRecordTaken;
        // The region and the comment length fields of records near its top.
        int64_t regionEnd = std::min(below + static_cast<int64_t>(ZipEnd::kFixed), bytes.size);
        region.resize(static_cast<size_t>(regionEnd - lowest));
        if (!Read(bytes, lowest, region.data(), region.size())) return kZipRecordReadFailed;
        bool moved = false;
        for (int64_t q = below - 1; q >= lowest && !moved; --q) {
            if (!ZipEndsFileAt(region.data() + (q - lowest), q, bytes.size)) continue;
            // The candidate is checked in a directory of its own, so one that fails leaves the
            // choice made so far in `dir` untouched.
            ZipDirectory outer;
            ZipRecordResult result = CheckedEndRecord(bytes, q, outer, walkLimit);
            if (result == kZipRecordReadFailed) return result;
            if (result != kZipRecordTaken) continue;
            dir = outer;
            moved = true;
        }
        if (!moved) return kZipRecordTaken;
    }
}

}  // namespace

// Replaces those of the three values that hold the 32-bit marker with their 64-bit forms from the
// ZIP64 extra field. A value the field is too short to supply keeps its marker, and nothing
// reports that to the caller.
void ZipTakeZip64Values(const uint8_t* extra, size_t length, uint64_t& size, uint64_t& compressed, uint64_t& local) {
    if (size != kZip32Marker && compressed != kZip32Marker && local != kZip32Marker) return;
    for (size_t at = 0; at + kZipExtraHeader <= length;) {
        uint16_t id = ZipGet16(extra + at), fieldLength = ZipGet16(extra + at + 2);
        // A field claiming more bytes than the extra area has ends the walk; what follows could
        // not be located.
        if (at + kZipExtraHeader + fieldLength > length) return;
        if (id == kZipExtraZip64) {
            const uint8_t* field = extra + at + kZipExtraHeader;
            size_t used = 0;
            for (uint64_t* value : {&size, &compressed, &local}) {
                // The field stores only the marked values, packed in the order size, compressed,
                // local. With size and local marked but not compressed, size takes bytes 0 to 7
                // and local bytes 8 to 15, so `used` advances only for a value taken.
                if (*value != kZip32Marker || used + 8 > fieldLength) continue;
                *value = ZipGet64(field + used);
                used += 8;
            }
            return;
        }
        at += kZipExtraHeader + fieldLength;
    }
}

// Gathers the numbers of the end record at `p`, merged with a ZIP64 end record when one is found.
// The signature at `p` is not checked here, nor whether the numbers make sense; kZipRecordTaken
// says only that the reads succeeded.
ZipRecordResult ZipReadEndFacts(const ZipBytes& bytes, int64_t p, ZipEndFacts& facts) {
    uint8_t record[ZipEnd::kFixed];
    if (!Read(bytes, p, record, sizeof record)) return kZipRecordReadFailed;
    facts = ZipEndFacts{};
    facts.disk = ZipGet16(record + ZipEnd::kDisk);
    facts.directoryDisk = ZipGet16(record + ZipEnd::kDirectoryDisk);
    facts.diskCount = ZipGet16(record + ZipEnd::kDiskCount);
    facts.count = ZipGet16(record + ZipEnd::kCount);
    facts.size = ZipGet32(record + ZipEnd::kDirectorySize);
    facts.start = ZipGet32(record + ZipEnd::kDirectoryOffset);
    // `below` is the upper bound for the directory's end: the end record itself, or the ZIP64 end
    // record once one is found further down.
    facts.below = p;
    facts.commentLength = ZipGet16(record + ZipEnd::kCommentLength);
    facts.marked = facts.disk == kZip16Marker || facts.directoryDisk == kZip16Marker ||
                   facts.diskCount == kZip16Marker || facts.count == kZip16Marker || facts.size == kZip32Marker ||
                   facts.start == kZip32Marker;
    constexpr int64_t kLocator = Zip64Locator::kFixed, kZip64 = Zip64End::kFixed;
    // The locator is looked for even without a marker: the directory then
    // ends at the ZIP64 end record, whose values must agree.
    if (p < kLocator + kZip64) return kZipRecordTaken;
    uint8_t locator[kLocator];
    if (!Read(bytes, p - kLocator, locator, sizeof locator)) return kZipRecordReadFailed;
    if (!ZipIsSignature(locator, kZip64LocatorSignature)) return kZipRecordTaken;
    uint64_t named = ZipGet64(locator + Zip64Locator::kRecordOffset);
    // The place the locator names is tried first, then the one directly before the locator. The
    // second finds the record when bytes put in front of the archive have made the stored offset
    // too small.
    int64_t places[2] = {-1, p - kLocator - kZip64};
    // Compared unsigned before the cast, so a huge stored offset is dropped instead of turning
    // negative. A place that passes leaves room for the whole fixed record ahead of the locator.
    if (named <= static_cast<uint64_t>(p - kLocator - kZip64)) places[0] = static_cast<int64_t>(named);
    for (int64_t at : places) {
        if (at < 0) continue;
        uint8_t zip64[kZip64];
        if (!Read(bytes, at, zip64, sizeof zip64)) return kZipRecordReadFailed;
        if (!ZipIsSignature(zip64, kZip64EndSignature)) continue;
        const uint64_t values[] = {ZipGet32(zip64 + Zip64End::kDisk), ZipGet32(zip64 + Zip64End::kDirectoryDisk),
                                   ZipGet64(zip64 + Zip64End::kDiskCount), ZipGet64(zip64 + Zip64End::kCount),
                                   ZipGet64(zip64 + Zip64End::kDirectorySize),
                                   ZipGet64(zip64 + Zip64End::kDirectoryOffset)};
        uint64_t* classic[] = {&facts.disk, &facts.directoryDisk, &facts.diskCount,
                               &facts.count, &facts.size,          &facts.start};
        const uint64_t markers[] = {kZip16Marker, kZip16Marker, kZip16Marker, kZip16Marker, kZip32Marker, kZip32Marker};
        for (size_t i = 0; i < 6; ++i) {
            // A field without its marker should repeat the ZIP64 value, and a difference is only
            // noted. One marker anywhere makes all six values come from the ZIP64 record; with
            // none, the classic values stand and only `below` moves.
            if (*classic[i] != markers[i] && *classic[i] != values[i]) facts.zip64Disagrees = true;
            if (facts.marked) *classic[i] = values[i];
        }
        facts.below = at;
        break;
    }
    return kZipRecordTaken;
}

// Decides whether the record at `p` can describe this file and locates its directory, checking
// only the first header's signature; WalkDirectory does the rest. `dir` may be partly filled even
// when the answer is kZipRecordNone.
ZipRecordResult ZipUsableEndRecord(const ZipBytes& bytes, int64_t p, ZipDirectory& dir) {
    const int64_t fileSize = bytes.size;
    if (p + static_cast<int64_t>(ZipEnd::kFixed) > fileSize || p > bytes.recordLimit) return kZipRecordNone;
    ZipEndFacts facts;
    if (ZipReadEndFacts(bytes, p, facts) == kZipRecordReadFailed) return kZipRecordReadFailed;
    // The comment must end exactly at the end of the file. In a file of 1,000 bytes, a record at
    // 968 with a 10-byte comment fits: 968 + 22 + 10 = 1,000.
    if (p + static_cast<int64_t>(ZipEnd::kFixed) + facts.commentLength != fileSize) return kZipRecordNone;
    // Differing counts mean that other disks hold part of the directory. Bounding start and size
    // by the file size also keeps the signed sums below from overflowing.
    if (facts.diskCount != facts.count || facts.start > static_cast<uint64_t>(fileSize) ||
        facts.size > static_cast<uint64_t>(fileSize))
        return kZipRecordNone;
    dir.record = p;
    dir.facts = facts;
    dir.count = facts.count;
    dir.shift = 0;
    // An empty archive has no header to look for, so its stored start and size are ignored and an
    // empty range is set just under the end record.
    if (facts.count == 0) {
        dir.start = dir.end = dir.archiveStart = facts.below;
        return kZipRecordTaken;
    }
    const int64_t start = static_cast<int64_t>(facts.start), size = static_cast<int64_t>(facts.size);
    // The stored offset is tried as it stands, then moved so that the directory ends at `below`.
    // With start 1,000, size 200 and `below` 1,700, the tries are at 1,000 and, with a shift of
    // 500, at 1,500.
    const int64_t shifts[2] = {0, facts.below - (start + size)};
    for (int i = 0; i < 2; ++i) {
        int64_t at = start + shifts[i];
        if (shifts[i] < 0 || (i == 1 && shifts[i] == 0) || size < 4 || at + size > facts.below) continue;
        uint8_t signature[4];
        if (!Read(bytes, at, signature, sizeof signature)) return kZipRecordReadFailed;
        if (!ZipIsSignature(signature, kZipCentralSignature)) continue;
        dir.start = dir.archiveStart = at;
        dir.end = at + size;
        dir.shift = shifts[i];
        return kZipRecordTaken;
    }
    return kZipRecordNone;
}

// kZipEndNone means the record itself does not fit, and the searches go on to a lower one.
// kZipEndBroken means it fits but its directory does not hold up, and that ends the search.
ZipEndChoice ZipChooseEndRecord(const ZipBytes& bytes, int64_t p, ZipDirectory& dir, uint64_t walkLimit) {
    ZipRecordResult usable = ZipUsableEndRecord(bytes, p, dir);
    if (usable == kZipRecordReadFailed) return kZipEndReadFailed;
    if (usable != kZipRecordTaken) return kZipEndNone;
    ZipRecordResult walked = WalkDirectory(bytes, dir, walkLimit);
    if (walked == kZipRecordReadFailed) return kZipEndReadFailed;
    if (walked != kZipRecordTaken) return kZipEndBroken;
    return OutermostEndRecord(bytes, dir, walkLimit) == kZipRecordReadFailed ? kZipEndReadFailed : kZipEndFound;
}

// Searches from the end of the file downwards. `anyEndRecord` becomes true even for a candidate
// that is then refused, so the caller can tell that case from a file with no candidate at all.
ZipEndChoice ZipFindEndRecord(const ZipBytes& bytes, ZipDirectory& dir, uint64_t walkLimit, bool& anyEndRecord) {
    anyEndRecord = false;
    constexpr int64_t kFixed = ZipEnd::kFixed;
    const int64_t tail = std::min<int64_t>(bytes.size, kFixed + static_cast<int64_t>(ZipEnd::kMaxComment));
    if (tail < kFixed) return kZipEndNone;
    const int64_t tailStart = bytes.size - tail;
    std::vector<uint8_t> region(static_cast<size_t>(tail));
    if (!Read(bytes, tailStart, region.data(), region.size())) return kZipEndReadFailed;
    for (int64_t q = tail - kFixed; q >= 0; --q) {
        if (!ZipEndsFileAt(region.data() + q, tailStart + q, bytes.size)) continue;
        anyEndRecord = true;
        ZipEndChoice choice = ZipChooseEndRecord(bytes, tailStart + q, dir, walkLimit);
        if (choice != kZipEndNone) return choice;
    }
    return kZipEndNone;
}

namespace {

// The last `min(size, 22 + 65,535)` bytes of the file, and where they start.
bool ReadTail(const ZipBytes& bytes, std::vector<uint8_t>& region, int64_t& tailStart) {
    const int64_t tail = std::min<int64_t>(bytes.size, static_cast<int64_t>(ZipEnd::kFixed + ZipEnd::kMaxComment));
    tailStart = bytes.size - tail;
    region.resize(static_cast<size_t>(tail));
    return Read(bytes, tailStart, region.data(), region.size());
}

// The place where the comment of the end record at region[q] ends, or -1
// when the record or its comment does not lie inside the file.
int64_t CommentEnd(const std::vector<uint8_t>& region, int64_t q, int64_t tailStart) {
    constexpr int64_t kFixed = ZipEnd::kFixed;
    if (q + kFixed > static_cast<int64_t>(region.size()) || !ZipIsSignature(region.data() + q, kZipEndSignature))
        return -1;
    int64_t end = q + kFixed + ZipGet16(region.data() + q + ZipEnd::kCommentLength);
    return end <= static_cast<int64_t>(region.size()) ? tailStart + end : -1;
}

}  // namespace

// Finds an archive with other bytes after it. A record whose comment reaches the end of the file
// is passed over here. `archiveEnd` is set with every answer except kZipEndNone and the first read
// failure.
ZipEndChoice ZipFindTrailedEndRecord(const ZipBytes& bytes, ZipDirectory& dir, uint64_t walkLimit,
                                     int64_t& archiveEnd) {
    std::vector<uint8_t> region;
    int64_t tailStart = 0;
    if (bytes.size < static_cast<int64_t>(ZipEnd::kFixed)) return kZipEndNone;
    if (!ReadTail(bytes, region, tailStart)) return kZipEndReadFailed;
    // The last signature of a directory in the tail: the bytes after a
    // chosen record's comment must hold none.
    int64_t highest = -1;
    for (int64_t q = static_cast<int64_t>(region.size()) - 4; q >= 0; --q) {
        const uint8_t* b = region.data() + q;
        bool signature = ZipIsSignature(b, kZipCentralSignature) || ZipIsSignature(b, kZipEndSignature);
        int64_t end = CommentEnd(region, q, tailStart);
        // `highest` must lie before the comment's end or be unset. If a record's comment ends at
        // 5,022 and a signature stands at 5,100, the record is refused, as the bytes after it may
        // belong to another archive.
        if (end >= 0 && end < bytes.size && highest < end - tailStart) {
            // The copy ends where the comment does, so the checks that demand a comment reaching
            // the end of the file work unchanged on the archive alone.
            ZipBytes trimmed = bytes;
            trimmed.size = end;
            ZipEndChoice choice = ZipChooseEndRecord(trimmed, tailStart + q, dir, walkLimit);
            if (choice != kZipEndNone) {
                archiveEnd = end;
                return choice;
            }
        }
        // The scan runs downwards, so the first signature met is the last one in the file, and it
        // is kept from then on.
        if (signature && highest < 0) highest = q;
    }
    return kZipEndNone;
}

ZipRecordResult ZipSplitArchive(const ZipBytes& bytes, bool& split) {
    split = false;
    // In a file under four bytes this stays zero and matches no signature.
    uint8_t start[4] = {};
    if (bytes.size >= 4 && !Read(bytes, 0, start, sizeof start)) return kZipRecordReadFailed;
    std::vector<uint8_t> region;
    int64_t tailStart = 0;
    if (bytes.size >= static_cast<int64_t>(ZipEnd::kFixed)) {
        if (!ReadTail(bytes, region, tailStart)) return kZipRecordReadFailed;
        for (int64_t q = static_cast<int64_t>(region.size() - ZipEnd::kFixed); q >= 0; --q) {
            // The last record whose comment fits in the file decides, even with bytes after it.
            // Its directory is not checked, as the parts of a split archive need not hold it
            // whole.
            if (CommentEnd(region, q, tailStart) < 0) continue;
            ZipEndFacts facts;
            if (ZipReadEndFacts(bytes, tailStart + q, facts) == kZipRecordReadFailed) return kZipRecordReadFailed;
            split = ZipFactsSplit(facts);
            return kZipRecordTaken;
        }
    }
    // No end record: the first part starts with the spanning marker (a
    // whole archive may carry it too, and then has its end record).
    split = ZipIsSignature(start, kZipSpanSignature);
    return kZipRecordTaken;
}
