// The safe rewrite of an archive: begun under the lock with the archive
// checked and the temporary file made, then the kept members copied as
// they stand and the new ones written. Finishing is in rewrite_finish.cpp.
#include "tools/shared/zip_rewrite.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/shared/member_map.h"
#include "tools/shared/zip_bytes.h"

namespace {

// The room kept in the buffer over its size, for the headers of a member.
constexpr size_t kBufferSlack = 65536;

// Whether the end record at `layout.endRecord` counts 65,535 members, the
// most its field holds, with no ZIP64 records before it: a classic archive
// with too many members to change, not a ZIP64 one.
bool FullClassicCount(int fd, const ArchiveLayout& layout) {
    uint8_t end[ZipEnd::kFixed], locator[4] = {};
    if (!ReadFully(fd, end, sizeof end, layout.endRecord)) return false;
    bool zip64 = layout.endRecord >= static_cast<int64_t>(Zip64Locator::kFixed) &&
                 ReadFully(fd, locator, sizeof locator, layout.endRecord - static_cast<int64_t>(Zip64Locator::kFixed)) &&
                 ZipIsSignature(locator, kZip64LocatorSignature);
    return ZipGet16(end + ZipEnd::kCount) == kZip16Marker && !zip64;
}

int SayCheckFailure(const ArchiveTarget& target, int result) {
    switch (result) {
    case kArchiveNotZip: Say("%s: Not a ZIP file", Shown(target)); break;
    case kArchiveTooMany: Say("%s: Too many members to change (65,535 or more)", Shown(target)); break;
    case kArchiveZip64: Say("%s: A ZIP64 archive (not supported)", Shown(target)); break;
    case kArchiveSplit: Say("%s: A split archive (not supported)", Shown(target)); break;
    case kArchiveReadError: Say("%s: Read error", Shown(target)); break;
    case kArchiveCut:
        Say("%s: Damaged (its end record is missing or cut off): not changed; to recover it, extract its "
            "members with pkunzip and add them to a new archive",
            Shown(target));
        break;
    default: Say("%s: Zip archive inconsistent", Shown(target)); break;
    }
    return 1;
}

// Checks the locked archive and takes its members, directory place and
// comment into `rw`.
int ReadOldArchive(const ArchiveTarget& target, Rewrite& rw) {
    ArchiveLayout layout;
    int result = CheckArchive(rw.lock.archiveFd, target.st.st_size, layout);
    if (result == kArchiveZip64 && FullClassicCount(rw.lock.archiveFd, layout)) result = kArchiveTooMany;
    if (result != kArchiveGood) return SayCheckFailure(target, result);
    rw.members = std::move(layout.members);
    rw.directoryAt = layout.directoryAt;
    rw.comment = std::move(layout.comment);
    return 0;
}

// An old member with ZIP64 fields written as a classic one: its local
// header without the ZIP64 field and data descriptor, its data. 0, an
// errno, or -1 when its header cannot be read as its check read it.
int WriteClassicCopy(Rewrite& rw, const OldMember& m) {
    std::vector<uint8_t> header(static_cast<size_t>(m.dataAt - m.localAt));
    if (header.size() < ZipLocal::kFixed) return -1;
    if (!ReadFully(rw.lock.archiveFd, header.data(), header.size(), static_cast<int64_t>(m.localAt))) return EIO;
    if (!MakeClassicLocalHeader(m, header)) return -1;
    int failure = WriterPut(rw.out, header.data(), header.size());
    if (failure == 0) failure = WriterCopy(rw.out, rw.lock.archiveFd, m.dataAt, m.compSize);
    if (failure != 0 || !KeepsDescriptor(m)) return failure;
    std::vector<uint8_t> descriptor = ClassicDescriptor(m);
    return WriterPut(rw.out, descriptor.data(), descriptor.size());
}

// The kept members in the order they lie in.
std::vector<size_t> KeptInFileOrder(const Rewrite& rw) {
    std::vector<size_t> order;
    for (size_t i = 0; i < rw.members.size(); ++i)
        if (!rw.members[i].dropped) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return rw.members[a].localAt < rw.members[b].localAt; });
    return order;
}

// Copies the kept members order[k] on that lie next to or inside one
// another (crafted archives) as one stretch, once; a member with ZIP64
// fields is a stretch of its own, made classic. Advances `k` past them.
int CopyStretch(Rewrite& rw, const std::vector<size_t>& order, size_t& k) {
    OldMember& m = rw.members[order[k]];
    if (m.zip64) {
        m.newAt = rw.out.writeAt;
        ++k;
        return WriteClassicCopy(rw, m);
    }
    uint64_t from = m.localAt, to = m.spanEnd;
    size_t last = k + 1;
    while (last < order.size() && !rw.members[order[last]].zip64 && rw.members[order[last]].localAt <= to) {
        to = std::max(to, rw.members[order[last]].spanEnd);
        ++last;
    }
    uint64_t base = rw.out.writeAt;
    for (size_t j = k; j < last; ++j) rw.members[order[j]].newAt = base + (rw.members[order[j]].localAt - from);
    k = last;
    return WriterCopy(rw.out, rw.lock.archiveFd, from, to - from);
}

// 0, or 1 after reporting `failure` (or the size reached) when not 0.
int Reported(const Rewrite& rw, int failure) {
    if (failure == 0 && TooLarge(rw)) failure = EFBIG;
    if (failure == 0) return 0;
    SayWriteError(rw, failure);
    return 1;
}

}  // namespace

Rewrite::~Rewrite() {
    if (out.fd >= 0) close(out.fd);
    temp.Remove();  // before the lock goes with `lock`
}

bool TooLarge(const Rewrite& rw) { return rw.out.writeAt > static_cast<uint64_t>(kMaxArchiveSize); }

void SayWriteError(const Rewrite& rw, int failure) {
    if (TooLarge(rw))
        Say("Error writing %s: The ZIP file would be 4 GB or more", Shown(*rw.target));
    else
        Say("Error writing %s: %s", Shown(*rw.target), failure < 0 ? "Zip archive inconsistent" : HostReason(failure));
}

void ShownOldMembers(const Rewrite& rw, std::vector<ShownMember>& out) {
    std::vector<std::string> stored;
    std::vector<bool> utf8;
    stored.reserve(rw.members.size());
    utf8.reserve(rw.members.size());
    for (const OldMember& member : rw.members) {
        stored.push_back(OldMemberName(member));
        utf8.push_back((ZipDecodeCentral(member.central.data()).flags & kZipFlagUtf8) != 0);
    }
    ShownMembersOfNames(stored, utf8, rw.target->path.dos, rw.lock.archiveFd, out);
}

int BeginRewrite(ArchiveTarget& target, Rewrite& rw) {
    rw.target = &target;
    if (LockArchive(target, rw.lock) != 0) return 1;
    // The caller read the archive before this run took the lock: it may
    // have changed since, and what the caller asks for was meant for what
    // it read.
    if (!AsExpected(target)) {
        Say("%s: Changed by another program since it was read (nothing done)", Shown(target));
        return 1;
    }
    if (target.exists && ReadOldArchive(target, rw) != 0) return 1;
    if (CreateRewriteTemp(target, rw.temp, rw.out.fd) != 0) return 1;
    rw.out.buffer.reserve(kWriteBuffer + kBufferSlack);
    return 0;
}

int WriteKeptMembers(Rewrite& rw) {
    if (rw.keptWritten) return 0;
    rw.keptWritten = true;
    std::vector<size_t> order = KeptInFileOrder(rw);
    uint64_t firstAt = rw.directoryAt;
    for (const OldMember& m : rw.members) firstAt = std::min(firstAt, m.localAt);
    int failure = 0;
    // What lies before the first member (a program, say), or before the
    // directory of an archive without members (bytes the reading did not
    // count as members), stays in front, whether or not a member is kept.
    if (firstAt > 0) failure = WriterCopy(rw.out, rw.lock.archiveFd, 0, firstAt);
    for (size_t k = 0; failure == 0 && k < order.size();) failure = CopyStretch(rw, order, k);
    return Reported(rw, failure);
}

int StartNewMember(Rewrite& rw, NewMember member) {
    if (WriteKeptMembers(rw) != 0) return 1;
    member.at = rw.out.writeAt;
    std::vector<uint8_t> header = NewLocalHeader(member);
    rw.added.push_back(std::move(member));
    int failure = WriterPut(rw.out, header.data(), header.size());
    if (failure != 0) {
        SayWriteError(rw, failure);
        return 1;
    }
    return 0;
}

int AppendMemberData(Rewrite& rw, const uint8_t* data, size_t length) {
    rw.added.back().compSize += length;
    return Reported(rw, WriterPut(rw.out, data, length));
}

int RestartAsStored(Rewrite& rw) {
    NewMember& m = rw.added.back();
    m.method = kZipMethodStore;
    m.compSize = 0;
    uint8_t method[2];
    ZipPut16(method, kZipMethodStore);
    int failure = WriterRewind(rw.out, m.at + ZipLocal::kFixed + m.name.size());
    if (failure == 0) failure = WriterPatch(rw.out, m.at + ZipLocal::kMethod, method, sizeof method);
    if (failure != 0) {
        SayWriteError(rw, failure);
        return 1;
    }
    return 0;
}

int EndNewMember(Rewrite& rw, uint32_t crc, uint64_t size) {
    NewMember& m = rw.added.back();
    m.crc = crc;
    m.size = size;
    uint8_t fields[12];
    ZipPut32(fields, crc);
    ZipPut32(fields + (ZipLocal::kCompressedSize - ZipLocal::kCrc), static_cast<uint32_t>(m.compSize));
    ZipPut32(fields + (ZipLocal::kSize - ZipLocal::kCrc), static_cast<uint32_t>(size));
    int failure = WriterPatch(rw.out, m.at + kLocalSizesAt, fields, sizeof fields);
    if (failure != 0) {
        SayWriteError(rw, failure);
        return 1;
    }
    return 0;
}
