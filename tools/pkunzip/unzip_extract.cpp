// pkunzip's extraction: members prepared and linked in on the main thread,
// their data inflated on the workers.
#include "tools/pkunzip/unzip_extract.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <string>

#include "catalogue/zip/zip_format.h"
#include "platform/disk/dos_time.h"
#include "tools/pkunzip/libzip_loaded.h"
#include "tools/pkunzip/member_map_library.h"
#include "tools/pkunzip/parallel_inflate.h"
#include "tools/shared/tool_common.h"

namespace {

constexpr uint32_t kDosReadOnly = 0x01;

// Set by the stop signals (INT, TERM, HUP, QUIT and the rest the shell
// passes on), which only the main thread takes: the members not yet linked
// in are given up (their files removed), the files already written stay.
// The workers read it between buffers.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a stop signal sets it");

void RequestStop(int) { stopRequested.store(true, std::memory_order_relaxed); }

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kStopSignals) sigaction(signalNumber, &action, nullptr);
}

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

// The host time of a member's DOS time. libzip makes `libraryTime` from
// the member's DOS fields under UTC0 (see ToolInit), and the fields here
// are made the same way, so UTC gives the fields back (carried over where
// they run past their range, and clamped to 1980-2107 as every stamp is);
// they are read in the host zone, which is in force while the members are
// written: switching zones for each member would read the zone file twice
// a member.
time_t HostTimeOfMember(time_t libraryTime) {
    struct tm f {};
    if (!gmtime_r(&libraryTime, &f) || f.tm_year + 1900 < 1980) return TimeFromDosStamp((1 << 5) | 1, 0);
    if (f.tm_year + 1900 > 2107) return TimeFromDosStamp(((2107 - 1980) << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29);
    return TimeFromDosStamp(static_cast<uint16_t>(((f.tm_year + 1900 - 1980) << 9) | ((f.tm_mon + 1) << 5) | f.tm_mday),
                            static_cast<uint16_t>((f.tm_hour << 11) | (f.tm_min << 5) | (f.tm_sec / 2)));
}

// The UTC reading of a member's DOS date and time words, as libzip makes it.
time_t LibraryTimeOfDosFields(uint16_t date, uint16_t time) {
    struct tm f {};
    f.tm_year = ((date >> 9) & 127) + 1980 - 1900;
    f.tm_mon = ((date >> 5) & 15) - 1;
    f.tm_mday = date & 31;
    f.tm_hour = (time >> 11) & 31;
    f.tm_min = (time >> 5) & 63;
    f.tm_sec = (time << 1) & 62;
    return timegm(&f);
}

// The lines naming the members written are buffered and let out at most
// every 50 ms, and before a large member (one write for many small
// members, where a line each cost as much as the member); messages go out
// at once (Say flushes what waits before them), and the rest at the end.
struct Progress {
    static constexpr int64_t kEveryNs = 50'000'000;
    static constexpr uint64_t kLargeMember = 1 << 20;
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

    // Before a member of `size` bytes.
    void Before(uint64_t size) {
        int64_t now = Now();
        if (size >= kLargeMember || now - lastNs >= kEveryNs) {
            FlushReports();
            lastNs = now;
        }
    }
};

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

// What the decisions about a member need, from the checked directory or,
// for a member the workers do not take, from libzip.
struct MemberFacts {
    uint64_t size = 0;
    uint16_t method = 0;
    bool encrypted = false;
    bool supported = true;      // a method this program can read
    bool folder = false;
    bool readOnly = false;
    bool hasTime = false;
    time_t libraryTime = 0;
    bool byWorkers = false;
};

// The facts of `member`; false with a message when libzip cannot tell them.
bool FactsOf(UnzipArchive& archive, const ShownMember& member, MemberFacts& facts, std::string& message) {
    if (member.index < archive.members.size()) {
        const UnzipMember& m = archive.members[member.index];
        facts.size = m.size;
        facts.method = m.method;
        facts.encrypted = (m.flags & kZipFlagEncrypted) != 0 || m.method == 99;
        facts.folder = m.folder;
        facts.readOnly = (m.attributes & kDosReadOnly) != 0;
        facts.hasTime = true;
        facts.libraryTime = LibraryTimeOfDosFields(m.dosDate, m.dosTime);
        facts.byWorkers = InflatedByWorkers(archive, member.index);
        if (facts.byWorkers || facts.encrypted) return true;
    }
    zip_t* za = LibraryArchive(archive);
    zip_stat_t info;
    if (!za || Zip().stat_index(za, member.index, 0, &info) != 0) {
        message = Told("%s: %s", member.shown.c_str(), za ? Zip().strerror(za) : "Zip archive inconsistent");
        return false;
    }
    facts.size = info.size;
    facts.method = (info.valid & ZIP_STAT_COMP_METHOD) ? info.comp_method : 0;
    facts.encrypted = facts.method == 99 ||
                      ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE);
    facts.supported = Zip().compression_method_supported(facts.method, 0) != 0;
    std::string stored = StoredName(za, member.index);
    facts.folder = !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    facts.readOnly = Zip().file_get_external_attributes(za, member.index, 0, &system, &attributes) == 0 &&
                     (attributes & kDosReadOnly) != 0;
    facts.hasTime = (info.valid & ZIP_STAT_MTIME) != 0;
    facts.libraryTime = info.mtime;
    facts.byWorkers = false;
    return true;
}

// Reads a member through libzip into `fd`, at most its declared size: more
// is a damaged member. Returns 0, or 1 with a message written (a CRC error
// shows only at the last read), or 2 when a stop was asked for.
int CopyOut(zip_t* za, const ShownMember& member, uint64_t declared, int fd) {
    zip_file_t* file = Zip().fopen_index(za, member.index, 0);
    if (!file) {
        Say("%s: %s", member.shown.c_str(), Zip().strerror(za));
        return 1;
    }
    std::array<char, 65536> buffer;
    uint64_t total = 0;
    int result = 0;
    for (;;) {
        if (stopRequested.load(std::memory_order_relaxed)) {
            result = 2;
            break;
        }
        // One byte past the declared size is enough to tell.
        uint64_t room = declared - total + 1;
        zip_int64_t got = Zip().fread(file, buffer.data(), std::min<uint64_t>(buffer.size(), room));
        if (got < 0) {
            Say("%s: %s", member.shown.c_str(), Zip().file_strerror(file));
            result = 1;
            break;
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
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
    if (Zip().fclose(file) != 0 && result == 0) {
        Say("%s: Damaged data", member.shown.c_str());
        result = 1;
    }
    if (result == 0 && total != declared) {
        Say("%s: Damaged data", member.shown.c_str());
        result = 1;
    }
    return result;
}

// The report line of a worker's failure.
std::string InflateMessage(const ShownMember& member, const InflateOutcome& outcome) {
    const char* name = member.shown.c_str();
    switch (outcome.result) {
    case kInflateTooLarge: return Told("%s: Damaged data (larger than its stated size)", name);
    case kInflateCrcError: return Told("%s: CRC error", name);
    case kInflateReadError: return Told("%s: Read error", name);
    case kInflateWriteError: return Told("%s: %s", name, HostReason(outcome.error));
    default: return Told("%s: Damaged data", name);
    }
}

// A member on its way: decided, its file made and its data handed over,
// or decided against with the line that says why.
struct Pending {
    size_t position = 0;        // in the picked members
    int outcome = 0;            // 0 to be written, 1 failed, 3 skipped (with `message`)
    std::string message;
    std::unique_ptr<MemberFile> file;
    std::string target, folded;
    bool exists = false;
    mode_t mode = 0;
    bool hasTime = false;
    time_t time = 0;
    bool stored = false;        // "Extracting:", else " Inflating:"
    bool queued = false;        // with the workers, under `ticket`
    uint64_t ticket = 0;
    InflateJob job;
    bool inflatedHere = false;  // a small member, inflated on this thread
    InflateOutcome here;
    int copied = 0;             // CopyOut's result for a member libzip read
};

// A member this small is inflated on the main thread when it is decided
// about: handing it to a worker and taking it back costs more than its
// inflate and its two calls (a read, a write).
constexpr uint64_t kInflatedHere = 16 << 10;

struct ExtractRun {
    Extraction& run;
    UnzipArchive& archive;
    const std::vector<ShownMember>& picked;
    Progress progress;
    InflatePool pool;
    std::unique_ptr<Inflater, void (*)(Inflater*)> inflater{nullptr, nullptr};
    unsigned window;
    std::deque<Pending> pending;
    std::vector<std::string> candidates;
    size_t done = 0;
    int result = 0;
    size_t next = 0;            // the next picked member to prepare

    ExtractRun(Extraction& r, UnzipArchive& a, const std::vector<ShownMember>& p, unsigned workers)
        : run(r), archive(a), picked(p), pool(workers, 4 * workers + 4, stopRequested),
          window(std::min(4 * workers + 4, 64u)) {}
    // The workers end their work before the files they write close.
    ~ExtractRun() { pool.WaitAll(); }

    // Decides about picked member `position`, makes its file and hands its
    // data over (or reads it through libzip right away).
    void Prepare(size_t position) {
        const ShownMember& member = picked[position];
        Pending& p = pending.emplace_back();
        p.position = position;
        MemberFacts facts;
        if (!FactsOf(archive, member, facts, p.message)) {
            p.outcome = 1;
            return;
        }
        progress.Before(facts.size);
        const char* name = member.shown.c_str();
        if (facts.folder) {
            p.message = Told("Skipping: %s (a folder: nothing to write)", name);
            p.outcome = 3;
            return;
        }
        if (facts.encrypted) {
            p.message = Told("%s: Encrypted (a password is needed: not supported)", name);
            p.outcome = 1;
            return;
        }
        if (!facts.supported) {
            const char* method = MethodName(facts.method);
            p.message = method ? Told("%s: Compressed with %s (method %u): not supported", name, method, facts.method)
                               : Told("%s: Compressed with method %u: not supported", name, facts.method);
            p.outcome = 1;
            return;
        }
        p.target = TargetOf(run, member.shown);
        if (p.target.empty()) {
            p.message = Told("%s: Invalid name", name);
            p.outcome = 1;
            return;
        }
        p.folded = UpperAscii(p.target);
        if (auto hit = run.written.find(p.folded); hit != run.written.end()) {
            p.message = Told("%s: Same file as %s (not written)", name, picked[hit->second.position].shown.c_str());
            p.outcome = 1;
            return;
        }
        // A name the listing did not hold needs no look: linking the new
        // file in fails when something has taken the name since.
        struct stat old {};
        if (!run.listed || HoldsName(run, p.target))
            p.exists = fstatat(run.dirFd, p.target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        if (p.exists)
            if (int verdict = JudgeExisting(run, member.shown, p.target, old, p.message); verdict != 0) {
                p.outcome = verdict;
                return;
            }
        p.mode = p.exists && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : static_cast<mode_t>(0666 & ~run.umaskBits);
        // The DOS read-only attribute makes the file read-only, as it was.
        if (facts.readOnly) p.mode &= static_cast<mode_t>(~0222);
        p.hasTime = facts.hasTime;
        p.time = facts.hasTime ? HostTimeOfMember(facts.libraryTime) : 0;
        p.stored = facts.method == kZipMethodStore;
        p.file = std::make_unique<MemberFile>();
        if (int failure = p.file->Create(run, p.mode); failure != 0) {
            p.message = Told("%s: Cannot write: %s", name, HostReason(failure));
            p.outcome = 1;
            p.file.reset();
            return;
        }
        if (facts.byWorkers) {
            const UnzipMember& m = archive.members[member.index];
            InflateJob job;
            job.archiveFd = archive.fd;
            job.outFd = p.file->fd;
            job.dataAt = m.dataAt;
            job.compSize = m.compSize;
            job.size = m.size;
            job.crc = m.crc;
            job.method = m.method;
            p.job = job;
            if (m.compSize + m.size <= kInflatedHere) {
                if (!inflater) inflater = MakeInflater();
                p.here = InflateMember(job, *inflater, stopRequested);
                p.inflatedHere = true;
            } else {
                p.ticket = pool.Submit(job);
                p.queued = true;
            }
        } else {
            // Its messages come now: every member before it is out.
            p.copied = CopyOut(LibraryArchive(archive), member, facts.size, p.file->fd);
        }
    }

    // Takes back the oldest member on its way: reports it, and links its
    // file in when its data checked out. False once a stop was asked for.
    bool FinishOldest() {
        Pending p = std::move(pending.front());
        pending.pop_front();
        const ShownMember& member = picked[p.position];
        if (p.outcome != 0) {
            Say("%s", p.message.c_str());
            if (p.outcome == 1) result = 1;
            return !stopRequested.load();
        }
        if (p.queued || p.inflatedHere) {
            InflateOutcome outcome = p.inflatedHere ? p.here : pool.Wait(p.ticket);
            if (outcome.result == kInflateWriteError && (outcome.error == ENOSPC || outcome.error == EDQUOT) &&
                !pending.empty())
                outcome = WriteAlone(p);
            if (outcome.result == kInflateStopped || stopRequested.load()) return false;
            if (outcome.result != kInflateDone) {
                Say("%s", InflateMessage(member, outcome).c_str());
                result = 1;
                return true;
            }
        } else if (p.copied != 0) {
            if (p.copied == 1) result = 1;
            return p.copied != 2 && !stopRequested.load();
        }
        if (stopRequested.load()) return false;
        MemberFile& file = *p.file;
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = p.time;
        times[1].tv_nsec = p.hasTime ? 0 : UTIME_NOW;
        int failure = 0;
        // An unnamed file was made with the mode (less the umask).
        bool modeGiven = !file.named && (p.mode & ~run.umaskBits) == p.mode;
        if (!modeGiven && fchmod(file.fd, p.mode) != 0) failure = errno;
        if (failure == 0 && futimens(file.fd, times) != 0) failure = errno;
        if (failure == 0 && !p.exists && !file.named) {
            failure = file.LinkAs(p.target);
            if (failure == EEXIST) {
                // Taken since the listing (or a link whose target is missing).
                struct stat old {};
                bool exists = fstatat(run.dirFd, p.target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
                std::string message;
                if (exists)
                    if (int verdict = JudgeExisting(run, member.shown, p.target, old, message); verdict != 0) {
                        Say("%s", message.c_str());
                        if (verdict == 1) result = 1;
                        return true;
                    }
                failure = ReplaceTarget(file, exists, p.target);
            }
        } else if (failure == 0) {
            failure = ReplaceTarget(file, p.exists, p.target);
        }
        if (failure != 0) {
            Say("%s: Cannot write: %s", member.shown.c_str(), HostReason(failure));
            result = 1;
            return true;
        }
        NoteNewFile(run, p.target, static_cast<uint32_t>(p.position));
        std::printf("%s %s\n", p.stored ? "Extracting:" : " Inflating:", member.shown.c_str());
        ++done;
        return true;
    }

    // The disk filled up while the members after `p` were being written
    // too: they are given up (their files go, and the space with them) and
    // prepared again later, and `p` is written again on its own, so that a
    // run fills a disk as one writing a member at a time does.
    InflateOutcome WriteAlone(Pending& p) {
        for (Pending& later : pending)
            if (later.queued) pool.Wait(later.ticket);
        pending.clear();
        next = p.position + 1;
        if (lseek(p.file->fd, 0, SEEK_SET) != 0 || ftruncate(p.file->fd, 0) != 0) return {kInflateWriteError, errno};
        if (p.inflatedHere) return InflateMember(p.job, *inflater, stopRequested);
        p.ticket = pool.Submit(p.job);
        return pool.Wait(p.ticket);
    }

    // Whether a member on its way may land where `shown` would be looked
    // up: it must be linked in first.
    bool ClashesWithPending(const std::string& shown) {
        TargetCandidates(shown, candidates);
        for (const Pending& p : pending)
            if (p.outcome == 0 && std::find(candidates.begin(), candidates.end(), p.folded) != candidates.end())
                return true;
        return false;
    }

    // The whole run; false when it was stopped.
    bool All() {
        for (;;) {
            if (stopRequested.load()) return false;
            if (next >= picked.size()) {
                if (pending.empty()) return true;
                if (!FinishOldest()) return false;
                continue;   // finishing may have given up the members after it
            }
            const ShownMember& member = picked[next];
            // libzip's members are read on this thread with every line
            // before theirs out; a member on a name one on its way may take
            // waits for it; at most `window` members are on their way.
            if (!pending.empty() && (!InflatedByWorkers(archive, member.index) || pending.size() >= window ||
                                     ClashesWithPending(member.shown))) {
                if (!FinishOldest()) return false;
                continue;
            }
            Prepare(next++);
        }
    }
};

}  // namespace

int ExtractPicked(Extraction& run, UnzipArchive& archive, const std::vector<ShownMember>& picked) {
    if (!picked.empty()) ListOutDir(run);
    HoldHostZone();
    CatchStopSignals();
    // Workers for the members handed to them (started with the first).
    size_t byWorkers = 0;
    for (const ShownMember& member : picked)
        if (InflatedByWorkers(archive, member.index)) {
            const UnzipMember& m = archive.members[member.index];
            if (m.compSize + m.size > kInflatedHere) ++byWorkers;
        }
    run.written.reserve(picked.size());
    ExtractRun extraction(run, archive, picked, InflateWorkers(byWorkers));
    if (!extraction.All()) {
        extraction.pool.WaitAll();
        extraction.pending.clear();
        Say("Stopped: %zu of %zu files written", extraction.done, picked.size());
        return 1;
    }
    return extraction.result;
}
