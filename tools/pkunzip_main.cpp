// pkunzip: writes members of a ZIP archive into a folder.
//
//   pkunzip [-o] ARCHIVE [@LIST...] [OUTDIR]
//
// LIST holds member names as the shell shows them (all members without a
// list); OUTDIR defaults to the current directory; -o overwrites existing
// files, which are otherwise left alone. Each file is written under its
// shown name, an 8.3 name without any path, so nothing lands outside
// OUTDIR. A member is written into a file of its own first (unnamed where
// the file system allows) and takes the place of the target only when its
// data checked out.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/zip/zip_format.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/dos_time.h"
#include "platform/disk/temp_mark.h"
#include "tools/member_map.h"
#include "tools/tool_common.h"
#include "tools/zip_bytes.h"
#include "tools/zip_rewrite.h"

namespace {

constexpr uint32_t kDosReadOnly = 0x01;
constexpr const char* kTempPrefix = "PKU";
// The highest number a temporary name of ours carries (PKU99999.$$$).
constexpr int kMaxTempNumber = 99999;

// Set by the stop signals (INT, TERM, HUP, QUIT and the rest the shell
// passes on): the member being written is given up
// (its temporary file removed), the files already written stay.
volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kStopSignals) sigaction(signalNumber, &action, nullptr);
}

struct Extraction {
    zip_t* za = nullptr;
    std::string outDir;     // host folder
    int dirFd = -1;         // outDir, open for the run
    bool overwrite = false;
    mode_t umaskBits = 022;
    // Members are written into unnamed files (O_TMPFILE) that are linked in
    // once whole; false where the file system cannot.
    bool unnamedFiles = true;
    // Unnamed files are linked in by their descriptor where the kernel
    // allows it to the file's opener (it did not before Linux 6.10 without
    // a capability), else through their /proc name, a longer look-up.
    bool linkByDescriptor = true;
    // OUTDIR as it was listed at the start of the run (DOS name to host
    // name, and its host names), with the files this run made added under
    // their own names. The aliases a new file gives its neighbours are not
    // followed: a member is written where the folder the user saw had it.
    bool listed = false;
    std::unordered_map<std::string, std::string> byDosName;
    std::unordered_set<std::string> hostNames;
    // The files this run reads (the archive, its list files): never
    // written over.
    struct stat archiveFile {};
    std::vector<struct stat> listFiles;
    // The targets written in this run, upper-cased, with the member each
    // came from: a second member landing on one is refused.
    std::unordered_map<std::string, std::string> written;
};

// Lists OUTDIR once (its DOS names into the run's tables), removing the
// temporary files earlier runs abandoned there (marked as ours, and nobody
// holds their lock: temp_mark.h); a file of the user's under such a name
// stays.
void ListOutDir(Extraction& run) {
    std::vector<DosNameEntry> entries;
    if (ListDosNames(run.outDir, entries) != 0) return;
    bool removed = false;
    for (const DosNameEntry& e : entries)
        if (IsNumberedTempName(e.hostName, kTempPrefix) && ClearAbandonedTemp(run.dirFd, e.hostName)) removed = true;
    if (removed && ListDosNames(run.outDir, entries) != 0) return;
    run.byDosName.reserve(entries.size());
    run.hostNames.reserve(entries.size());
    for (DosNameEntry& e : entries) {
        run.hostNames.insert(e.hostName);
        run.byDosName.emplace(std::move(e.dosName), std::move(e.hostName));
    }
    run.listed = true;
}

// The host name in run.outDir a member named `shown` is written to: the
// entry whose DOS name it is, else the entry of that host name (its UTF-8
// form first, then its bytes as they stand, which older files may have),
// else a new one under the upper-case name, or under the UTF-8 form of the
// name when it is no legal 8.3 name. "" for a name that cannot be a file
// name here.
std::string TargetOf(const Extraction& run, const std::string& shown) {
    if (shown.empty() || shown == "." || shown == ".." || shown.find('/') != std::string::npos) return "";
    std::string upper = UpperAscii(shown);
    bool legal = IsLegalDosName(upper);
    if (legal)
        if (auto hit = run.byDosName.find(upper); hit != run.byDosName.end()) return hit->second;
    std::string host = HostNameOfNewFile(shown);
    if (run.hostNames.count(host) != 0) return host;
    if (host != shown && run.hostNames.count(shown) != 0) return shown;
    return legal ? upper : host;
}

// Notes a file this run made under `hostName`.
void NoteNewFile(Extraction& run, const std::string& hostName) {
    if (!run.hostNames.insert(hostName).second) return;
    if (IsLegalDosName(hostName)) run.byDosName.emplace(hostName, hostName);
}

// Reads the member into `fd`, at most its declared size: more is a damaged
// member. Returns 0, or 1 with a message written (a CRC error shows only at
// the last read), or 2 when a stop was asked for.
int CopyOut(zip_t* za, const ShownMember& member, zip_uint64_t declared, int fd) {
    zip_file_t* file = zip_fopen_index(za, member.index, 0);
    if (!file) {
        Say("%s: %s", member.shown.c_str(), zip_strerror(za));
        return 1;
    }
    std::array<char, 65536> buffer;
    zip_uint64_t total = 0;
    int result = 0;
    for (;;) {
        if (stopRequested) {
            result = 2;
            break;
        }
        // One byte past the declared size is enough to tell.
        zip_uint64_t room = declared - total + 1;
        zip_int64_t got = zip_fread(file, buffer.data(), std::min<zip_uint64_t>(buffer.size(), room));
        if (got < 0) {
            Say("%s: %s", member.shown.c_str(), zip_file_strerror(file));
            result = 1;
            break;
        }
        if (got == 0) break;
        total += static_cast<zip_uint64_t>(got);
        if (total > declared) {
            Say("%s: Damaged data (larger than its stated size)", member.shown.c_str());
            result = 1;
            break;
        }
        int failure = WriteAll(fd, buffer.data(), static_cast<size_t>(got));
        if (failure != 0) {
            Say("%s: %s", member.shown.c_str(), HostReason(failure));
            result = 1;
            break;
        }
    }
    if (zip_fclose(file) != 0 && result == 0) {
        Say("%s: Damaged data", member.shown.c_str());
        result = 1;
    }
    if (result == 0 && total != declared) {
        Say("%s: Damaged data", member.shown.c_str());
        result = 1;
    }
    return result;
}

// The file a member is written into: unnamed (O_TMPFILE) until it is whole,
// or an exclusive PKUn.$$$ where the file system has no unnamed files. A
// file that gets a temporary name is locked and marked as ours first, and
// the lock is held until it has been renamed away (its mark is taken off
// just before): a later run removes only marked files nobody holds. The
// name, when there is one, is removed on every way out.
struct MemberFile {
    bool* linkByDescriptor = nullptr;
    int dirFd = -1;
    int fd = -1;
    std::string name;       // its temporary name in the folder, if any
    bool named = false;     // made under a name (no unnamed files here)
    TempMark mark;
    MemberFile() = default;
    MemberFile(const MemberFile&) = delete;
    MemberFile& operator=(const MemberFile&) = delete;
    ~MemberFile() {
        if (!name.empty()) unlinkat(dirFd, name.c_str(), 0);
        DropTempMark(mark);
        if (fd >= 0) close(fd);  // lets the lock go, after the name is gone
    }

    // Returns 0, or the errno of the failure.
    int Create(Extraction& run, mode_t mode) {
        dirFd = run.dirFd;
        linkByDescriptor = &run.linkByDescriptor;
        if (run.unnamedFiles) {
            fd = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
            if (fd >= 0) return 0;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return errno;
            run.unnamedFiles = false;
        }
        named = true;
        fd = CreateNumberedTemp(run.outDir, kTempPrefix, name, mark);
        return fd < 0 ? errno : 0;
    }

    // Links the unnamed file in under `target`, which must not exist.
    // Returns 0, EEXIST when something holds the name, or another errno.
    int LinkAs(const std::string& target) {
        if (*linkByDescriptor) {
            if (linkat(fd, "", dirFd, target.c_str(), AT_EMPTY_PATH) == 0) return 0;
            // ENOENT is the kernel's answer to an opener it does not let.
            if (errno != ENOENT && errno != EPERM) return errno;
            *linkByDescriptor = false;
        }
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        return linkat(AT_FDCWD, self, dirFd, target.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }

    // Puts the file in place of `target`, replacing whatever stands there.
    // Returns 0 or an errno.
    int Replace(const std::string& target) {
        if (!named) {
            if (flock(fd, LOCK_EX) != 0) return errno;
            for (int n = 1; name.empty(); ++n) {
                std::string candidate = std::string(kTempPrefix) + std::to_string(n) + ".$$$";
                MarkTemp(fd, candidate, mark);
                int failure = LinkAs(candidate);
                if (failure == 0)
                    name = candidate;
                else if (failure != EEXIST || n >= kMaxTempNumber)
                    return failure;
            }
        }
        // A file of its own from here on: a kill just before the rename
        // leaves a file no run removes, rather than a member that looks
        // like our leftover.
        UnmarkTemp(fd, mark);
        if (renameat(dirFd, name.c_str(), dirFd, target.c_str()) != 0) return errno;
        name.clear();
        return 0;
    }
};

// An entry the folder's listing gives the hidden attribute (a dot name) or
// the system attribute (neither a file nor a folder, through its link): as
// on DOS, never replaced, whatever name reached it (its alias, BASHRC~1 for
// .bashrc, is what an archive member may be called).
bool HiddenOrSystem(const Extraction& run, const std::string& targetName) {
    if (!targetName.empty() && targetName[0] == '.') return true;
    struct stat st {};
    return fstatat(run.dirFd, targetName.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// An existing entry at a member's target: 0 when it may be replaced, else
// 1 (refused, with a message) or 3 (left alone).
int JudgeExisting(const Extraction& run, const ShownMember& member, const std::string& targetName,
                  const struct stat& old) {
    if (SameFile(old, run.archiveFile)) {
        Say("%s: Would write over the ZIP file being read (not written)", member.shown.c_str());
        return 1;
    }
    for (const struct stat& list : run.listFiles)
        if (SameFile(old, list)) {
            Say("%s: Would write over the list file being read (not written)", member.shown.c_str());
            return 1;
        }
    if (S_ISDIR(old.st_mode)) {
        Say("%s: A folder of that name exists", member.shown.c_str());
        return 1;
    }
    if (!run.overwrite) {
        Say("Skipping: %s (exists)", member.shown.c_str());
        return 3;
    }
    if (HiddenOrSystem(run, targetName)) {
        Say("%s: Access denied", member.shown.c_str());
        return 1;
    }
    // A file the user may not write has the DOS read-only attribute: it is
    // not replaced (a link is replaced, never written through).
    if (S_ISREG(old.st_mode) && faccessat(run.dirFd, targetName.c_str(), W_OK, 0) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS)) {
        Say("%s: %s", member.shown.c_str(), HostReason(errno));
        return 1;
    }
    return 0;
}

// Puts `file` in place of `targetName`. A file that replaces an existing
// one is on disk before the rename over it, so that a crash leaves the old
// file or the whole new one; a new name loses nothing that was there, and
// its data goes to disk as the host writes back. Returns 0 or an errno.
int ReplaceTarget(MemberFile& file, bool exists, const std::string& targetName) {
    if (exists && fsync(file.fd) != 0) return errno;
    return file.Replace(targetName);
}

// The host time of a member's DOS time. libzip made `libraryTime` from the
// member's DOS fields when it opened the archive, under UTC0 (see
// ToolInit), so UTC gives the fields back (clamped to 1980-2107 as every
// stamp is); they are read in the host zone, which is in force while the
// members are written: switching zones for each member would read the
// zone file twice a member.
time_t HostTimeOfMember(time_t libraryTime) {
    struct tm f {};
    if (!gmtime_r(&libraryTime, &f) || f.tm_year + 1900 < 1980) return TimeFromDosStamp((1 << 5) | 1, 0);
    if (f.tm_year + 1900 > 2107) return TimeFromDosStamp(((2107 - 1980) << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29);
    return TimeFromDosStamp(static_cast<uint16_t>(((f.tm_year + 1900 - 1980) << 9) | ((f.tm_mon + 1) << 5) | f.tm_mday),
                            static_cast<uint16_t>((f.tm_hour << 11) | (f.tm_min << 5) | (f.tm_sec / 2)));
}

// The lines naming the members written are buffered and let out at most
// every 50 ms, and before a large member (one write for many small
// members, where a line each cost as much as the member); messages go out
// at once (Say flushes what waits before them), and the rest at the end.
struct Progress {
    static constexpr int64_t kEveryNs = 50'000'000;
    static constexpr zip_uint64_t kLargeMember = 1 << 20;
    int64_t lastNs = 0;

    static int64_t Now() {
        struct timespec t {};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
        return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    Progress() : lastNs(Now()) { std::setvbuf(stdout, nullptr, _IOFBF, 16 << 10); }
    ~Progress() { FlushReports(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Before writing a member of `size` bytes.
    void Before(zip_uint64_t size) {
        int64_t now = Now();
        if (size >= kLargeMember || now - lastNs >= kEveryNs) {
            FlushReports();
            lastNs = now;
        }
    }
};

// The host zone, held for the rest of the run: with TZ unset the C library
// looks at the zone file again on every conversion (a stat a member); named
// as the file it stands for, it is read once.
void HoldHostZone() {
    UseHostZone();
    if (std::getenv("TZ") == nullptr) {
        setenv("TZ", ":/etc/localtime", 1);
        tzset();
    }
}

// The name of a compression method pkunzip may meet, for its message.
const char* MethodName(uint16_t method) {
    switch (method) {
    case 1: return "Shrink";
    case 2: case 3: case 4: case 5: return "Reduce";
    case 6: return "Implode";
    case 9: return "Deflate64";
    case 10: return "PKWARE DCL Implode";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 19: return "IBM LZ77";
    case 93: return "Zstandard";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES encryption";
    default: return nullptr;
    }
}

// A member this program can write: not encrypted (no password can be
// given) and compressed by a method libzip inflates. False after a message
// naming the member and the reason.
bool Extractable(const ShownMember& member, const zip_stat_t& info) {
    uint16_t method = (info.valid & ZIP_STAT_COMP_METHOD) ? info.comp_method : 0;
    bool encrypted = method == 99 || ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE);
    if (encrypted) {
        Say("%s: Encrypted (a password is needed: not supported)", member.shown.c_str());
        return false;
    }
    if (zip_compression_method_supported(method, 0) == 0) {
        const char* name = MethodName(method);
        if (name)
            Say("%s: Compressed with %s (method %u): not supported", member.shown.c_str(), name, method);
        else
            Say("%s: Compressed with method %u: not supported", member.shown.c_str(), method);
        return false;
    }
    return true;
}

// Writes one member. Returns 0 written, 1 failed, 2 stopped, 3 skipped (a
// folder entry, which a flat extraction has nothing to write for, or an
// existing file without -o).
int ExtractMember(Extraction& run, const ShownMember& member, Progress& progress) {
    zip_stat_t info;
    if (zip_stat_index(run.za, member.index, 0, &info) != 0) {
        Say("%s: %s", member.shown.c_str(), zip_strerror(run.za));
        return 1;
    }
    progress.Before(info.size);
    std::string stored = StoredName(run.za, member.index);
    if (!stored.empty() && (stored.back() == '/' || stored.back() == '\\')) {
        Say("Skipping: %s (a folder: nothing to write)", member.shown.c_str());
        return 3;
    }
    if (!Extractable(member, info)) return 1;
    std::string targetName = TargetOf(run, member.shown);
    if (targetName.empty()) {
        Say("%s: Invalid name", member.shown.c_str());
        return 1;
    }
    std::string folded = UpperAscii(targetName);
    if (auto done = run.written.find(folded); done != run.written.end()) {
        Say("%s: Same file as %s (not written)", member.shown.c_str(), done->second.c_str());
        return 1;
    }
    // A name the listing did not hold needs no look: linking the new file
    // in fails when something has taken the name since.
    struct stat old {};
    bool exists = false;
    if (!run.listed || run.hostNames.count(targetName) != 0)
        exists = fstatat(run.dirFd, targetName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists)
        if (int verdict = JudgeExisting(run, member, targetName, old); verdict != 0) return verdict;

    mode_t mode = exists && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : static_cast<mode_t>(0666 & ~run.umaskBits);
    // The DOS read-only attribute makes the file read-only, as it was.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(run.za, member.index, 0, &system, &attributes) == 0 &&
        (attributes & kDosReadOnly) != 0)
        mode &= static_cast<mode_t>(~0222);

    MemberFile file;
    int failure = file.Create(run, mode);
    if (failure != 0) {
        Say("%s: Cannot write: %s", member.shown.c_str(), HostReason(failure));
        return 1;
    }
    int result = CopyOut(run.za, member, info.size, file.fd);
    if (result != 0) return result;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (info.valid & ZIP_STAT_MTIME) ? HostTimeOfMember(info.mtime) : 0;
    times[1].tv_nsec = (info.valid & ZIP_STAT_MTIME) ? 0 : UTIME_NOW;
    // An unnamed file was made with the mode (less the umask).
    bool modeGiven = !file.named && (mode & ~run.umaskBits) == mode;
    if (!modeGiven && fchmod(file.fd, mode) != 0) failure = errno;
    if (failure == 0 && futimens(file.fd, times) != 0) failure = errno;
    if (failure == 0 && !exists && !file.named) {
        failure = file.LinkAs(targetName);
        if (failure == EEXIST) {
            // Taken since the listing (or a link whose target is missing).
            exists = fstatat(run.dirFd, targetName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
            if (exists)
                if (int verdict = JudgeExisting(run, member, targetName, old); verdict != 0) return verdict;
            failure = ReplaceTarget(file, exists, targetName);
        }
    } else if (failure == 0) {
        failure = ReplaceTarget(file, exists, targetName);
    }
    if (failure != 0) {
        Say("%s: Cannot write: %s", member.shown.c_str(), HostReason(failure));
        return 1;
    }
    NoteNewFile(run, targetName);
    run.written.emplace(folded, member.shown);
    std::printf("%s %s\n", info.comp_method == ZIP_CM_STORE ? "Extracting:" : " Inflating:", member.shown.c_str());
    return 0;
}

// True when `dir` is the folder this program's file lies in (beside the
// shell and pkzip): nothing is ever written there.
bool IsProgramFolder(const struct stat& dir) {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return false;
    struct stat st {};
    return stat(HostDirOf(std::string(self, static_cast<size_t>(length))).c_str(), &st) == 0 && SameFile(st, dir);
}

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
            zip_error_set(&source.error, ZIP_ER_READ, errno);
            return -1;
        }
        source.at += got;
        return got;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source.error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(source.size);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source.error, data, length);
    case ZIP_SOURCE_SEEK: {
        zip_int64_t to = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(source.at),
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
        zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Opens the archive of `source` with libzip. Null with a message written
// on failure.
zip_t* OpenArchive(ArchiveSource& source, const char* shown) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* za = nullptr;
    zip_source_t* zs = zip_source_function_create(ArchiveSourceCall, &source, &error);
    if (zs) {
        za = zip_open_from_source(zs, ZIP_RDONLY, &error);
        if (!za) zip_source_free(zs);
    }
    if (!za)
        Say("%s: %s", shown, zip_error_code_zip(&error) == ZIP_ER_NOZIP ? "Not a ZIP file" : zip_error_strerror(&error));
    zip_error_fini(&error);
    return za;
}

// A descriptor of the run's, closed on every way out.
struct OpenFd {
    int fd = -1;
    explicit OpenFd(int opened) : fd(opened) {}
    OpenFd(const OpenFd&) = delete;
    OpenFd& operator=(const OpenFd&) = delete;
    ~OpenFd() {
        if (fd >= 0) close(fd);
    }
};

// The archive as libzip opened it, discarded on every way out.
struct OpenZip {
    zip_t*& za;
    explicit OpenZip(zip_t*& held) : za(held) {}
    OpenZip(const OpenZip&) = delete;
    OpenZip& operator=(const OpenZip&) = delete;
    ~OpenZip() {
        if (za) zip_discard(za);
        za = nullptr;
    }
};

constexpr const char* kUsage =
    "Usage: pkunzip [-o] ARCHIVE [@LIST] [OUTDIR]\n"
    "       pkunzip -h\n"
    "\n"
    "Writes the members of ARCHIVE into the folder OUTDIR (the current folder\n"
    "when none is given), each under the DOS name it is shown by.\n"
    "\n"
    "  -o       overwrite files that exist (without it they are skipped)\n"
    "  -h       print this text and exit\n"
    "  @LIST    a file naming the members to write, one a line; several may be\n"
    "           given (without @LIST every member is written)\n"
    "\n"
    "A name is a host path when it holds '/' or names a file or folder of the\n"
    "current folder as it stands (guide.epub), else a DOS path on the drives\n"
    "of TULVEX_DRIVES (C:\\ZIPS\\GUIDE~1.EPU). Exit code 0 when everything was\n"
    "written, 1 otherwise.\n";

// The usage: asked for, on standard output; after a wrong call, on
// standard error with 1.
int Usage(bool asked = false) {
    std::fputs(kUsage, asked ? stdout : stderr);
    return 1;
}

// The command line: options, the archive, the output folder and @lists.
struct Arguments {
    std::string archivePath, outPath;
    std::vector<std::string> names;
    bool listed = false;
};

// Returns 0, 1 after a message about a list file or a wrong call (the usage
// on standard error), -1 once the usage was asked for.
int ParseArguments(int argc, char** argv, Extraction& run, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "-h" || word == "--help") {
            Usage(true);
            return -1;
        }
        if (word == "-o" || word == "-O") {
            run.overwrite = true;
        } else if (word.size() > 1 && word[0] == '-') {
            return Usage();
        } else if (word[0] == '@') {
            struct stat list {};
            if (TakeListArgument(word, args.names, &list) != 0) return 1;
            run.listFiles.push_back(list);
            args.listed = true;
        } else if (args.archivePath.empty()) {
            args.archivePath = word;
        } else if (args.outPath.empty()) {
            args.outPath = word;
        } else {
            return Usage();
        }
    }
    return args.archivePath.empty() ? Usage() : 0;
}

// The archive open in `archiveFile` is a regular file, the one the shell
// read when it said which (TULVEX_EXPECT_ZIP), and passes the check for
// reading, which fills `layout`. Returns the check's result, or -1 after a
// message.
int CheckOpenedArchive(const OpenFd& archiveFile, Extraction& run, const char* shown, ArchiveLayout& layout) {
    if (archiveFile.fd < 0 || fstat(archiveFile.fd, &run.archiveFile) != 0) {
        Say("%s: %s", shown, HostReason(errno));
        return -1;
    }
    if (!S_ISREG(run.archiveFile.st_mode)) {
        Say("%s: %s", shown, S_ISDIR(run.archiveFile.st_mode) ? "Is a folder" : "Not a file");
        return -1;
    }
    if (!MatchesExpectedArchive(run.archiveFile)) {
        Say("%s: Changed by another program since it was read (nothing done)", shown);
        return -1;
    }
    // The archive's own check before anything is written: members whose
    // data overlap, or local headers that are none, make it inconsistent.
    int check = CheckArchiveForReading(archiveFile.fd, run.archiveFile.st_size, layout);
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
        ZipPut16(record + ZipEnd::kCount, layout.members.size());
        ZipPut16(record + ZipEnd::kDiskCount, layout.members.size());
        ZipPut32(record + ZipEnd::kDirectorySize, static_cast<uint32_t>(layout.endRecord - static_cast<int64_t>(layout.directoryAt)));
        ZipPut32(record + ZipEnd::kDirectoryOffset, static_cast<uint32_t>(static_cast<int64_t>(layout.directoryAt) - layout.front));
    } else if (!ReadFully(archiveFd, record, ZipEnd::kFixed, layout.endRecord)) {
        return false;
    }
    ZipPut16(record + ZipEnd::kCommentLength, 0);
    if (check == kArchiveZip64) return true;
    source.checked = true;
    for (const OldMember& m : layout.members) {
        // The data descriptor (signature, CRC, two sizes of 4 or 8 bytes)
        // of a member that has one, within the member's own bytes.
        uint16_t flags = ZipGet16(m.central.data() + ZipCentral::kFlags);
        uint64_t end = m.dataAt + m.compSize + ((flags & kZipFlagDescriptor) != 0 ? 24 : 0);
        source.kept.emplace_back(static_cast<int64_t>(m.localAt), static_cast<int64_t>(std::min(end, m.spanEnd)));
    }
    // An archive of no members has no directory (its offset may be 0).
    if (!layout.members.empty()) source.kept.emplace_back(static_cast<int64_t>(layout.directoryAt), layout.endRecord);
    std::sort(source.kept.begin(), source.kept.end());
    return true;
}

// libzip's listing is the checked directory, member for member (the view
// holds no other): its count, and each member's sizes and CRC.
bool LibraryAgrees(zip_t* za, const ArchiveLayout& layout) {
    if (zip_get_num_entries(za, 0) != static_cast<zip_int64_t>(layout.members.size())) return false;
    for (size_t i = 0; i < layout.members.size(); ++i) {
        const OldMember& m = layout.members[i];
        zip_stat_t st;
        if (zip_stat_index(za, i, 0, &st) != 0 || st.size != m.size || st.comp_size != m.compSize || st.crc != m.crc)
            return false;
    }
    return true;
}

// The members' shown names, from the checked central records (raw bytes: a
// NUL in a name stays, as the shell reads it), or from libzip's listing
// where the check did not read the members (ZIP64).
void ShownMembersOfLayout(int check, const ArchiveLayout& layout, zip_t* za, const std::string& dosPath,
                          int archiveFd, std::vector<ShownMember>& members) {
    if (check == kArchiveZip64) {
        ShownMembers(za, dosPath, members, archiveFd);
        return;
    }
    std::vector<std::string> stored;
    std::vector<bool> utf8;
    for (const OldMember& m : layout.members) {
        const uint8_t* h = m.central.data();
        stored.emplace_back(reinterpret_cast<const char*>(h) + ZipCentral::kFixed, ZipGet16(h + ZipCentral::kNameLength));
        utf8.push_back((ZipGet16(h + ZipCentral::kFlags) & kZipFlagUtf8) != 0);
    }
    ShownMembersOfNames(stored, utf8, dosPath, archiveFd, members);
}

// A ZIP64 archive is not checked for overlapping members: members that do
// not overlap cannot hold more compressed bytes than the file.
bool Zip64SizesFit(const Extraction& run) {
    uint64_t total = 0;
    zip_int64_t count = zip_get_num_entries(run.za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(run.za, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE))
            total += st.comp_size;
    }
    return total <= static_cast<uint64_t>(run.archiveFile.st_size);
}

// Opens the output folder for the run and takes what every member needs
// (the umask, whether unnamed files can be linked in). Returns false after
// a message.
bool PrepareOutFolder(Extraction& run, OpenFd& outFolder, const char* shownOut) {
    outFolder.fd = open(run.outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (outFolder.fd < 0) outFolder.fd = open(run.outDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    run.dirFd = outFolder.fd;
    if (run.dirFd < 0) {
        Say("%s: Cannot write: %s", shownOut, errno == ENOENT ? "Path not found" : HostReason(errno));
        return false;
    }
    run.umaskBits = umask(0);
    umask(run.umaskBits);
    // Unnamed files are linked in through /proc.
    run.unnamedFiles = access("/proc/self/fd", X_OK) == 0;
    return true;
}

// Writes the picked members; a stop (signal, or a member that cannot go
// on) ends the run. Returns 0, or 1 when a member failed.
int ExtractPicked(Extraction& run, const std::vector<ShownMember>& picked) {
    if (!picked.empty()) ListOutDir(run);
    HoldHostZone();
    CatchStopSignals();
    Progress progress;
    int result = 0;
    size_t done = 0;
    for (const ShownMember& member : picked) {
        int outcome = ExtractMember(run, member, progress);
        if (outcome == 1) result = 1;
        if (outcome == 2 || stopRequested) {
            Say("Stopped: %zu of %zu files written", done, picked.size());
            return 1;
        }
        if (outcome == 0) ++done;
    }
    return result;
}

int Extract(int argc, char** argv) {
    if (ToolInit(argc > 0 ? argv[0] : nullptr) != 0) return 1;
    Extraction run;
    Arguments args;
    if (int parsed = ParseArguments(argc, argv, run, args); parsed != 0) return parsed < 0 ? 0 : parsed;
    const char* shownArchive = args.archivePath.c_str();
    const char* shownOut = args.outPath.empty() ? "." : args.outPath.c_str();

    ToolPath archive, out;
    std::string error;
    if (ResolveToolPath(args.archivePath, false, archive, error) != 0) {
        Say("%s: %s", shownArchive, error.c_str());
        return 1;
    }
    // A missing output folder (one removed meanwhile, say) is a path that
    // is not found, as DOS says of a folder.
    if (ResolveToolPath(shownOut, false, out, error) != 0 || !S_ISDIR(out.st.st_mode)) {
        Say("%s: %s", shownOut,
            error.empty() ? "Not a folder" : error == HostReason(ENOENT) ? "Path not found" : error.c_str());
        return 1;
    }
    if (IsProgramFolder(out.st)) {
        Say("%s: The programs' own folder (nothing written)", shownOut);
        return 1;
    }
    OpenFd archiveFile(open(archive.host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    ArchiveLayout layout;
    int check = CheckOpenedArchive(archiveFile, run, shownArchive, layout);
    if (check < 0) return 1;
    ArchiveSource source;
    zip_error_init(&source.error);
    if (!ViewChosenArchive(archiveFile.fd, check, layout, source)) {
        Say("%s: Read error", shownArchive);
        return 1;
    }
    run.za = OpenArchive(source, shownArchive);
    OpenZip opened(run.za);
    if (!run.za) return 1;
    if (check == kArchiveZip64 ? !Zip64SizesFit(run) : !LibraryAgrees(run.za, layout)) {
        Say("%s: Zip archive inconsistent", shownArchive);
        return 1;
    }
    std::vector<ShownMember> members, picked;
    ShownMembersOfLayout(check, layout, run.za, archive.dos, archiveFile.fd, members);
    int result = 0;
    if (!args.listed)
        picked = members;
    else
        result = PickMembers(members, args.names, picked);

    run.outDir = out.host;
    OpenFd outFolder(-1);
    if (!PrepareOutFolder(run, outFolder, shownOut)) return 1;
    return ExtractPicked(run, picked) != 0 ? 1 : result;
}

}  // namespace

int main(int argc, char** argv) { return FinishReports(Extract(argc, argv)); }
