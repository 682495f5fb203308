// The archive pkunzip reads: the check, the members taken from it, and
// libzip's view of the checked bytes.
#include "tools/pkunzip/unzip_archive.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "catalogue/zip/zip_format.h"
#include "tools/shared/archive_check.h"
#include "tools/pkunzip/libzip_loaded.h"
#include "tools/pkunzip/member_map_library.h"
#include "tools/pkunzip/parallel_inflate.h"
#include "tools/shared/tool_common.h"
#include "tools/shared/zip_bytes.h"

namespace {

// libzip's reading of the archive: exactly the bytes the check read and
// nothing else. The file from `front` on (bytes before it are not the
// archive's) up to `fileEnd`, where only the checked members (local header,
// data, data descriptor) and the directory are the file's bytes and every
// other byte reads as zero, then the end record (`record`, its comment
// length 0). libzip takes the end record it judges best anywhere near the
// end of what it reads and trusts whatever directory that names; it finds
// only this one. Read with pread through a read-ahead buffer (libzip asks
// for each header, and for each small member, on its own), extra-field
// padding handed over as zeros.
constexpr size_t kReadAhead = 256 << 10;

}  // namespace

struct ArchiveSource {
    int fd = -1;
    int64_t front = 0;
    int64_t size = 0;       // from front to the end
    int64_t at = 0;
    std::vector<std::pair<int64_t, size_t>> zeroed;  // file offset, length
    // The file's bytes handed over (file offsets, sorted, apart), when
    // `checked`; otherwise all of them up to fileEnd.
    bool checked = false;
    std::vector<std::pair<int64_t, int64_t>> kept;
    int64_t fileEnd = 0;    // from front: where `record` starts
    std::vector<char> record;
    std::vector<char> ahead;
    int64_t aheadAt = 0;    // where `ahead` starts, from front
    zip_error_t error{};
};

namespace {

// Zeros in `to` (the file's bytes [from, end)) what is not handed over:
// the padding of extra fields, and, for a checked view, every byte outside
// the kept ranges.
void ZeroNotHandedOver(const ArchiveSource& source, char* to, int64_t from, int64_t end) {
    for (const auto& [offset, count] : source.zeroed) {
        int64_t start = std::max(from, offset), stop = std::min(end, offset + static_cast<int64_t>(count));
        if (start < stop) std::memset(to + (start - from), 0, static_cast<size_t>(stop - start));
    }
    if (!source.checked) return;
    int64_t clear = from;   // zeroed or kept up to here
    auto range = std::upper_bound(source.kept.begin(), source.kept.end(), std::make_pair(from, INT64_MAX));
    if (range != source.kept.begin()) --range;
    for (; range != source.kept.end() && range->first < end; ++range) {
        if (range->second <= clear) continue;
        if (range->first > clear) std::memset(to + (clear - from), 0, static_cast<size_t>(range->first - clear));
        clear = std::max(clear, range->second);
    }
    if (clear < end) std::memset(to + (clear - from), 0, static_cast<size_t>(end - clear));
}

// Reads `want` bytes at `at` (from front) into `to`: the file's part as
// handed over, then the end record. Returns the count read, or -1 with
// errno set.
ssize_t ReadArchive(ArchiveSource& source, char* to, size_t want, int64_t at) {
    if (at >= source.size) return 0;
    want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), source.size - at));
    ssize_t got = 0;
    if (at < source.fileEnd) {
        size_t fromFile = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), source.fileEnd - at));
        do got = pread(source.fd, to, fromFile, static_cast<off_t>(source.front + at));
        while (got < 0 && errno == EINTR);
        if (got <= 0) return got;
        ZeroNotHandedOver(source, to, source.front + at, source.front + at + got);
        if (static_cast<size_t>(got) < fromFile) return got;
    }
    int64_t recordAt = at + got - source.fileEnd;
    size_t fromRecord = want - static_cast<size_t>(got);
    if (fromRecord > 0 && recordAt >= 0 && recordAt < static_cast<int64_t>(source.record.size())) {
        fromRecord = std::min(fromRecord, source.record.size() - static_cast<size_t>(recordAt));
        std::memcpy(to + got, source.record.data() + recordAt, fromRecord);
        got += static_cast<ssize_t>(fromRecord);
    }
    return got;
}

zip_int64_t ArchiveSourceCall(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    ArchiveSource& source = *static_cast<ArchiveSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        source.at = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        uint64_t left = source.at < source.size ? static_cast<uint64_t>(source.size - source.at) : 0;
        size_t want = static_cast<size_t>(std::min<uint64_t>(length, left));
        char* to = static_cast<char*>(data);
        ssize_t got;
        int64_t inAhead = source.at - source.aheadAt;
        if (want == 0) {
            got = 0;
        } else if (inAhead >= 0 && inAhead + static_cast<int64_t>(want) <= static_cast<int64_t>(source.ahead.size())) {
            std::memcpy(to, source.ahead.data() + inAhead, want);
            got = static_cast<ssize_t>(want);
        } else if (want >= kReadAhead) {
            got = ReadArchive(source, to, want, source.at);
        } else {
            source.ahead.resize(kReadAhead);
            got = ReadArchive(source, source.ahead.data(), kReadAhead, source.at);
            source.ahead.resize(got > 0 ? static_cast<size_t>(got) : 0);
            source.aheadAt = source.at;
            if (got > 0) {
                got = std::min(got, static_cast<ssize_t>(want));
                std::memcpy(to, source.ahead.data(), static_cast<size_t>(got));
            }
        }
        if (got < 0) {
            Zip().error_set(&source.error, ZIP_ER_READ, errno);
            return -1;
        }
        source.at += got;
        return got;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
            Zip().error_set(&source.error, ZIP_ER_INVAL, 0);
            return -1;
        }
        zip_stat_t* st = static_cast<zip_stat_t*>(data);
        Zip().stat_init(st);
        st->size = static_cast<zip_uint64_t>(source.size);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
        return Zip().error_to_data(&source.error, data, length);
    case ZIP_SOURCE_SEEK: {
        zip_int64_t to = Zip().source_seek_compute_offset(static_cast<zip_uint64_t>(source.at),
                                                        static_cast<zip_uint64_t>(source.size), data, length,
                                                        &source.error);
        if (to < 0) return -1;
        source.at = to;
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return source.at;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
        Zip().error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}


// Opens the archive of `source` with libzip. Null with a message written
// on failure.
zip_t* OpenArchive(ArchiveSource& source, const char* shown) {
    zip_error_t error;
    Zip().error_init(&error);
    zip_t* za = nullptr;
    zip_source_t* zs = Zip().source_function_create(ArchiveSourceCall, &source, &error);
    if (zs) {
        za = Zip().open_from_source(zs, ZIP_RDONLY, &error);
        if (!za) Zip().source_free(zs);
    }
    if (!za)
        Say("%s: %s", shown, Zip().error_code_zip(&error) == ZIP_ER_NOZIP ? "Not a ZIP file" : Zip().error_strerror(&error));
    Zip().error_fini(&error);
    return za;
}

// The check of the archive open in `archive.fd`: a regular file, the one
// the shell read when it said which, that passes the check for reading,
// which fills `layout`. Returns the check's result, or -1 after a message.
int CheckOpenedArchive(UnzipArchive& archive, ArchiveLayout& layout) {
    const char* shown = archive.shown;
    if (archive.fd < 0 || fstat(archive.fd, &archive.st) != 0) {
        Say("%s: %s", shown, HostReason(errno));
        return -1;
    }
    if (!S_ISREG(archive.st.st_mode)) {
        Say("%s: %s", shown, S_ISDIR(archive.st.st_mode) ? "Is a folder" : "Not a file");
        return -1;
    }
    if (!MatchesExpectedArchive(archive.st)) {
        Say("%s: Changed by another program since it was read (nothing done)", shown);
        return -1;
    }
    // The archive's own check before anything is written: members whose
    // data overlap, or local headers that are none, make it inconsistent.
    int check = CheckArchiveForReading(archive.fd, archive.st.st_size, layout);
    switch (check) {
    case kArchiveNotZip: Say("%s: Not a ZIP file", shown); return -1;
    case kArchiveDamaged: Say("%s: Zip archive inconsistent", shown); return -1;
    case kArchiveReadError: Say("%s: Read error", shown); return -1;
    case kArchiveSplit: Say("%s: A split archive (not supported)", shown); return -1;
    case kArchiveCut:
        Say("%s: Damaged (its end record is missing or cut off): the members listed are extracted", shown);
        break;
    default: break;
    }
    return check;
}

// libzip sees the archive the check chose and nothing else: its members
// as checked, its directory and its end record, whose comment it is told is
// empty (pkunzip reads no archive comment). Every other byte reads as zero:
// libzip would otherwise take the end record it judges best, that of
// another archive in the file (a comment's, one in front, a shadow
// directory), and extract its members. An archive whose end record is
// missing or cut off gets one made for the directory checked. A ZIP64
// archive (not checked member by member) is seen from its first member to
// its end record, as it stands. Returns false after a read error.
bool ViewChosenArchive(int archiveFd, int check, ArchiveLayout& layout, ArchiveSource& source) {
    source.fd = archiveFd;
    source.front = layout.front;
    source.zeroed = std::move(layout.paddingTails);
    source.fileEnd = layout.endRecord - layout.front;
    source.size = source.fileEnd + static_cast<int64_t>(ZipEnd::kFixed);
    source.record.resize(ZipEnd::kFixed);
    uint8_t* record = reinterpret_cast<uint8_t*>(source.record.data());
    if (check == kArchiveCut) {
        ZipPut32(record, kZipEndSignature);
        ZipPut16(record + ZipEnd::kCount, layout.checked.size());
        ZipPut16(record + ZipEnd::kDiskCount, layout.checked.size());
        ZipPut32(record + ZipEnd::kDirectorySize, static_cast<uint32_t>(layout.endRecord - static_cast<int64_t>(layout.directoryAt)));
        ZipPut32(record + ZipEnd::kDirectoryOffset, static_cast<uint32_t>(static_cast<int64_t>(layout.directoryAt) - layout.front));
    } else if (!ReadFully(archiveFd, record, ZipEnd::kFixed, layout.endRecord)) {
        return false;
    }
    ZipPut16(record + ZipEnd::kCommentLength, 0);
    if (check == kArchiveZip64) return true;
    source.checked = true;
    // Each member's bytes run to the next member that starts at or after
    // the end of its data, or to the directory.
    std::vector<uint64_t> starts;
    starts.reserve(layout.checked.size());
    for (const CheckedMember& m : layout.checked) starts.push_back(m.localAt);
    std::sort(starts.begin(), starts.end());
    source.kept.reserve(layout.checked.size() + 1);
    for (const CheckedMember& m : layout.checked) {
        auto after = std::lower_bound(starts.begin(), starts.end(), m.dataAt + m.compSize);
        uint64_t spanEnd = after == starts.end() ? layout.directoryAt : *after;
        // The data descriptor (signature, CRC, two sizes of 4 or 8 bytes)
        // of a member that has one, within the member's own bytes.
        uint64_t end = m.dataAt + m.compSize + ((m.flags & kZipFlagDescriptor) != 0 ? 24 : 0);
        source.kept.emplace_back(static_cast<int64_t>(m.localAt), static_cast<int64_t>(std::min(end, spanEnd)));
    }
    // An archive of no members has no directory (its offset may be 0).
    if (!layout.checked.empty()) source.kept.emplace_back(static_cast<int64_t>(layout.directoryAt), layout.endRecord);
    std::sort(source.kept.begin(), source.kept.end());
    return true;
}

// libzip's listing is the checked directory, member for member (the view
// holds no other): its count, and each member's sizes and CRC.
bool LibraryAgrees(zip_t* za, const std::vector<UnzipMember>& members) {
    if (Zip().get_num_entries(za, 0) != static_cast<zip_int64_t>(members.size())) return false;
    for (size_t i = 0; i < members.size(); ++i) {
        const UnzipMember& m = members[i];
        zip_stat_t st;
        if (Zip().stat_index(za, i, 0, &st) != 0 || st.size != m.size || st.comp_size != m.compSize || st.crc != m.crc)
            return false;
    }
    return true;
}

// A ZIP64 archive is not checked for overlapping members: members that do
// not overlap cannot hold more compressed bytes than the file.
bool Zip64SizesFit(zip_t* za, const struct stat& archiveFile) {
    uint64_t total = 0;
    zip_int64_t count = Zip().get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (Zip().stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE))
            total += st.comp_size;
    }
    return total <= static_cast<uint64_t>(archiveFile.st_size);
}

// The members' stored names (in the layout's `names`) and UTF-8 flags,
// for naming them (raw bytes: a NUL in a name stays, as the shell reads
// it).
void StoredNamesOf(const ArchiveLayout& layout, std::vector<std::string_view>& stored, std::vector<bool>& utf8) {
    stored.reserve(layout.checked.size());
    utf8.reserve(layout.checked.size());
    for (const CheckedMember& m : layout.checked) {
        stored.emplace_back(layout.names.data() + m.nameAt, m.nameLength);
        utf8.push_back((m.flags & kZipFlagUtf8) != 0);
    }
}

// The members of the checked layout, kept small.
void TakeMembers(const ArchiveLayout& layout, std::vector<UnzipMember>& members) {
    members.reserve(layout.checked.size());
    for (const CheckedMember& m : layout.checked) {
        UnzipMember member;
        member.dataAt = m.dataAt;
        member.compSize = m.compSize;
        member.size = m.size;
        member.crc = m.crc;
        member.method = m.method;
        member.flags = m.flags;
        member.dosDate = m.dosDate;
        member.dosTime = m.dosTime;
        member.attributes = m.attributes;
        char last = m.nameLength > 0 ? layout.names[m.nameAt + m.nameLength - 1u] : '\0';
        member.folder = last == '/' || last == '\\';
        members.push_back(member);
    }
}

bool Encrypted(const UnzipMember& m) { return (m.flags & kZipFlagEncrypted) != 0 || m.method == 99; }

}  // namespace

UnzipArchive::~UnzipArchive() {
    if (za) Zip().discard(za);
    if (fd >= 0) close(fd);
}

bool InflatedByWorkers(const UnzipArchive& archive, uint64_t index) {
    if (index >= archive.members.size()) return false;
    const UnzipMember& m = archive.members[index];
    return !Encrypted(m) && InflateTakesMethod(m.method);
}

zip_t* LibraryArchive(UnzipArchive& archive) {
    if (archive.za || archive.libraryFailed || !archive.source) return archive.za;
    // Loaded before the view was made.
    archive.za = OpenArchive(*archive.source, archive.shown);
    if (archive.za && archive.check != kArchiveZip64 && !LibraryAgrees(archive.za, archive.members)) {
        Say("%s: Zip archive inconsistent", archive.shown);
        Zip().discard(archive.za);
        archive.za = nullptr;
    }
    archive.libraryFailed = archive.za == nullptr;
    return archive.za;
}

bool OpenCheckedArchive(const std::string& hostPath, const std::string& dosPath, UnzipArchive& archive,
                        std::vector<ShownMember>& members) {
    archive.fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ArchiveLayout layout;
    archive.check = CheckOpenedArchive(archive, layout);
    if (archive.check < 0) return false;
    // libzip's view only where a member may need it.
    bool libraryNeeded = archive.check == kArchiveZip64;
    for (const CheckedMember& m : layout.checked) {
        bool encrypted = (m.flags & kZipFlagEncrypted) != 0 || m.method == 99;
        if (!encrypted && !InflateTakesMethod(m.method)) libraryNeeded = true;
    }
    if (libraryNeeded) {
        if (!LoadLibZip(archive.shown)) return false;
        archive.source = {new ArchiveSource, [](ArchiveSource* s) {
                              Zip().error_fini(&s->error);
                              delete s;
                          }};
        Zip().error_init(&archive.source->error);
        if (!ViewChosenArchive(archive.fd, archive.check, layout, *archive.source)) {
            Say("%s: Read error", archive.shown);
            return false;
        }
    }
    if (archive.check == kArchiveZip64) {
        layout = ArchiveLayout{};
        zip_t* za = LibraryArchive(archive);
        if (!za) return false;
        if (!Zip64SizesFit(za, archive.st)) {
            Say("%s: Zip archive inconsistent", archive.shown);
            return false;
        }
        ShownMembers(za, dosPath, members, archive.fd);
        return true;
    }
    // Named first, then taken: the two tables of a member each are not
    // held at once with the names' own.
    {
        std::vector<std::string_view> stored;
        std::vector<bool> utf8;
        StoredNamesOf(layout, stored, utf8);
        ShownMembersOfNames(stored, utf8, dosPath, archive.fd, members);
    }
    // What the naming held goes back to the system before the members are
    // taken (free alone keeps what lies below the top of the heap).
    malloc_trim(0);
    TakeMembers(layout, archive.members);
    // The check's layout is done with, and its memory goes back too.
    layout = ArchiveLayout{};
    malloc_trim(0);
    // An archive whose directory libzip would not read as checked is
    // refused before anything is written, as when libzip read every member.
    return !libraryNeeded || LibraryArchive(archive);
}
