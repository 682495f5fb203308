// pkunzip's output folder: its listing, the members' targets, the files in
// the way, and the member files that take their targets' places.
#include "tools/pkunzip/unzip_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "platform/disk/dos_file.h"
#include "platform/disk/dos_names.h"
#include "tools/shared/tool_common.h"

namespace {

constexpr const char* kTempPrefix = "PKU";
// The highest number a temporary name of ours carries (PKU99999.$$$).
constexpr int kMaxTempNumber = 99999;

// An entry the folder's listing gives the hidden attribute (a dot name) or
// the system attribute (neither a file nor a folder, through its link): as
// on DOS, never replaced, whatever name reached it (its alias, BASHRC~1 for
// .bashrc, is what an archive member may be called).
bool HiddenOrSystem(const Extraction& run, const std::string& targetName) {
    if (!targetName.empty() && targetName[0] == '.') return true;
    struct stat st {};
    return fstatat(run.dirFd, targetName.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string Told(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) return "";
    if (static_cast<size_t>(length) < sizeof line) return std::string(line, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length), '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

int PrepareOutFolder(Extraction& run, const char* shownOut) {
    int fd = open(run.outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fd = open(run.outDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    run.dirFd = fd;
    if (fd < 0) {
        Say("%s: Cannot write: %s", shownOut, errno == ENOENT ? "Path not found" : HostReason(errno));
        return -1;
    }
    run.umaskBits = umask(0);
    umask(run.umaskBits);
    // Unnamed files are linked in through /proc.
    run.unnamedFiles = access("/proc/self/fd", X_OK) == 0;
    return fd;
}

bool IsProgramFolder(const struct stat& dir) {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return false;
    struct stat st {};
    return stat(HostDirOf(std::string(self, static_cast<size_t>(length))).c_str(), &st) == 0 && SameFile(st, dir);
}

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

std::string TargetOf(const Extraction& run, const std::string& shown) {
    if (shown.empty() || shown == "." || shown == ".." || shown.find('/') != std::string::npos) return "";
    std::string upper = UpperAscii(shown);
    bool legal = IsLegalDosName(upper);
    if (legal) {
        if (auto hit = run.byDosName.find(upper); hit != run.byDosName.end()) return hit->second;
        // A legal name this run made is its own DOS name.
        if (auto made = run.written.find(upper); made != run.written.end() && made->second.asFolded) return upper;
    }
    std::string host = HostNameOfNewFile(shown);
    if (HoldsName(run, host)) return host;
    if (host != shown && HoldsName(run, shown)) return shown;
    return legal ? upper : host;
}

void TargetCandidates(const std::string& shown, std::vector<std::string>& out) {
    out.clear();
    out.push_back(UpperAscii(shown));
    std::string host = UpperAscii(HostNameOfNewFile(shown));
    if (host != out[0]) out.push_back(std::move(host));
}

bool HoldsName(const Extraction& run, const std::string& hostName) {
    if (run.hostNames.count(hostName) != 0) return true;
    std::string folded = UpperAscii(hostName);
    auto made = run.written.find(folded);
    if (made == run.written.end()) return false;
    return made->second.asFolded ? folded == hostName : run.writtenAs.count(hostName) != 0;
}

void NoteNewFile(Extraction& run, const std::string& hostName, uint32_t position) {
    std::string folded = UpperAscii(hostName);
    bool asFolded = folded == hostName;
    if (!asFolded) run.writtenAs.insert(hostName);
    run.written.emplace(std::move(folded), Extraction::Written{position, asFolded});
}

int JudgeExisting(const Extraction& run, const std::string& shown, const std::string& targetName,
                  const struct stat& old, std::string& message) {
    const char* name = shown.c_str();
    if (SameFile(old, run.archiveFile)) {
        message = Told("%s: Would write over the ZIP file being read (not written)", name);
        return 1;
    }
    for (const struct stat& list : run.listFiles)
        if (SameFile(old, list)) {
            message = Told("%s: Would write over the list file being read (not written)", name);
            return 1;
        }
    if (S_ISDIR(old.st_mode)) {
        message = Told("%s: A folder of that name exists", name);
        return 1;
    }
    if (!run.overwrite) {
        message = Told("Skipping: %s (exists)", name);
        return 3;
    }
    if (HiddenOrSystem(run, targetName)) {
        message = Told("%s: Access denied", name);
        return 1;
    }
    // A file the user may not write has the DOS read-only attribute: it is
    // not replaced (a link is replaced, never written through).
    if (S_ISREG(old.st_mode) && faccessat(run.dirFd, targetName.c_str(), W_OK, 0) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS)) {
        message = Told("%s: %s", name, HostReason(errno));
        return 1;
    }
    return 0;
}

MemberFile::~MemberFile() {
    if (!name.empty()) unlinkat(dirFd, name.c_str(), 0);
    DropTempMark(mark);
    if (fd >= 0) close(fd);  // lets the lock go, after the name is gone
}

int MemberFile::Create(Extraction& run, mode_t mode) {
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

int MemberFile::LinkAs(const std::string& target) {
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

int MemberFile::Replace(const std::string& target) {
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

int ReplaceTarget(MemberFile& file, bool exists, const std::string& targetName) {
    if (exists && fsync(file.fd) != 0) return errno;
    return file.Replace(targetName);
}
