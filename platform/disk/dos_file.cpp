// Files on DOS paths: open, stamps, existence, removal, renaming and
// exclusive temporary files.
#include "platform/disk/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/disk/critical.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/dos_time.h"
#include "platform/disk/temp_mark.h"

namespace {

int lastError = kDosOk;
constexpr int kMaxTempNumber = 99999;   // TMP99999.$$$ still fits 8.3

int DosErrorOf(int hostErrno) {
    switch (hostErrno) {
    case ENOENT:
        return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
        return kDosTooManyOpen;
    case EEXIST:
        return kDosFileExists;
    default:
        return kDosAccessDenied;
    }
}

// The start of every file service.
int Locate(const char* dosPath, bool mayBeNew, DosPath& path, std::string& host, bool* isNew) {
    DosResolveMode mode;
    mode.lastMayBeNew = mayBeNew;
    return DosResolve(dosPath, mode, path, host, isNew);
}

// Stat of an existing file named by a DOS path.
int StatFile(const char* dosPath, struct stat& st) {
    DosPath path;
    std::string host;
    int result = Locate(dosPath, false, path, host, nullptr);
    if (result != kDosOk) return result;
    if (stat(host.c_str(), &st) != 0) return DosHostFailure(path.drive, errno);
    return kDosOk;
}

}  // namespace

void ResetDosFileState() { lastError = kDosOk; }

int DosHostFailure(int drive, int hostErrno) {
    if (drive >= 0 && CriticalCheckErrno(drive, hostErrno)) return kDosCriticalFail;
    return DosErrorOf(hostErrno);
}

FILE* DosOpen(const char* dosPath, const char* mode) {
    bool create = mode && (mode[0] == 'w' || mode[0] == 'a');
    DosPath path;
    std::string host;
    bool isNew = false;
    lastError = Locate(dosPath, create, path, host, &isNew);
    if (lastError != kDosOk) return nullptr;
    struct stat st;
    // fopen would open a directory for reading; DOS refuses it.
    if (path.parts.empty() || (!isNew && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        lastError = kDosAccessDenied;
        return nullptr;
    }
    // Close-on-exec ("e"): a child program never inherits the file.
    char hostMode[8];
    std::snprintf(hostMode, sizeof hostMode, "%.6se", mode ? mode : "rb");
    FILE* file = std::fopen(host.c_str(), hostMode);
    if (!file) lastError = DosHostFailure(path.drive, errno);
    return file;
}

int DosLastError() { return lastError; }

int DosGetFileStamp(const char* dosPath, uint16_t& time, uint16_t& date) {
    struct stat st;
    int result = StatFile(dosPath, st);
    if (result != kDosOk) return result;
    DosStampFromTime(st.st_mtim.tv_sec, date, time);
    return kDosOk;
}

int DosGetFileId(const char* dosPath, DosFileId& id) {
    struct stat st;
    int result = StatFile(dosPath, st);
    if (result != kDosOk) return result;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    return kDosOk;
}

int DosRemove(const char* dosPath) {
    DosPath path;
    std::string host;
    int result = Locate(dosPath, false, path, host, nullptr);
    if (result != kDosOk) return result;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return DosHostFailure(path.drive, errno);
    if (S_ISDIR(st.st_mode) || path.parts.empty()) return kDosAccessDenied;
    // A read-only file stays, as on DOS, even where the host would unlink it.
    if (access(host.c_str(), W_OK) != 0 && errno == EACCES) return kDosAccessDenied;
    if (unlink(host.c_str()) != 0) return DosHostFailure(path.drive, errno);
    return kDosOk;
}

int DosEraseThroughLink(const char* dosPath, const DosFileId& expected, int& dosError) {
    dosError = kDosOk;
    DosPath path;
    std::string host;
    int result = Locate(dosPath, false, path, host, nullptr);
    struct stat own;
    if (result != kDosOk || lstat(host.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return kLinkNone;
    char real[PATH_MAX];
    struct stat st;
    if (realpath(host.c_str(), real) == nullptr || lstat(real, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_dev) != expected.device || static_cast<uint64_t>(st.st_ino) != expected.inode)
        return kLinkElsewhere;
    std::string target = real;
    std::string targetDir = target.substr(0, std::max<size_t>(target.rfind('/'), 1));
    std::string linkDir = host.substr(0, std::max<size_t>(host.rfind('/'), 1));
    for (const std::string& check : {target, targetDir, linkDir}) {
        if (access(check.c_str(), W_OK) != 0) {
            dosError = errno == EACCES || errno == EROFS || errno == EPERM ? kDosAccessDenied
                                                                            : DosHostFailure(path.drive, errno);
            return kLinkRefused;
        }
    }
    if (unlink(target.c_str()) != 0) {
        dosError = DosHostFailure(path.drive, errno);
        return kLinkRefused;
    }
    // The target is gone; a link that cannot go now (its folder changed
    // under us) is only a dangling name.
    if (unlink(host.c_str()) != 0) dosError = DosHostFailure(path.drive, errno);
    return kLinkErased;
}

namespace {

// DosCreateTemp, with the new file left open (locked and marked) in `fd`.
int CreateTempIn(const char* dosDir, char* outPath, int& fd, TempMark& mark) {
    outPath[0] = '\0';
    fd = -1;
    DosPath dir;
    std::string dirText = dosDir && *dosDir ? dosDir : ".";
    if (dirText.back() == ':') dirText += '.';
    // The new file's directory part is the whole of `dosDir`.
    DosResolveMode mode;
    mode.folder = true;
    std::string host;
    int result = DosResolve(dirText.c_str(), mode, dir, host);
    if (result != kDosOk) return result;
    std::vector<DosNameEntry> entries;
    int failure = ListDosNames(host, entries);
    if (failure != 0) return DosFolderFailure(dir.drive, failure);
    // A name some entry already shows in DOS form is passed by, and so is
    // any whose DOS path would be too long. A temporary file of ours that
    // its run abandoned is cleared first.
    struct Context {
        std::unordered_set<std::string> taken;
        const DosPath* dir;
        std::string full;
    } context{{}, &dir, {}};
    for (const DosNameEntry& e : entries)
        if (!IsNumberedTempName(e.hostName, "TMP") || !ClearAbandonedTemp(AT_FDCWD, HostJoin(host, e.hostName)))
            context.taken.insert(e.dosName);
    auto check = [](const std::string& name, void* data) {
        auto* c = static_cast<Context*>(data);
        if (c->taken.count(name)) return 1;
        DosPath file = *c->dir;
        file.parts.push_back(name);
        c->full = DosFormatPath(file);
        return c->full.size() > kDosMaxPath ? -1 : 0;
    };
    std::string name;
    fd = CreateNumberedTemp(host, "TMP", name, mark, check, &context);
    if (fd < 0) {
        if (errno == ENAMETOOLONG) return kDosPathNotFound;
        if (errno == EEXIST) return kDosAccessDenied;
        return DosHostFailure(dir.drive, errno);
    }
    std::memcpy(outPath, context.full.c_str(), context.full.size() + 1);
    return kDosOk;
}

}  // namespace

int DosCreateTemp(const char* dosDir, char* outPath) {
    int fd = -1;
    TempMark mark;
    int result = CreateTempIn(dosDir, outPath, fd, mark);
    if (fd >= 0) {
        UnmarkTemp(fd, mark);
        close(fd);
    }
    return result;
}

bool IsNumberedTempName(std::string_view name, std::string_view prefix) {
    if (name.size() < prefix.size() + 5 || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - 4) != ".$$$")
        return false;
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.size() > 5 || digits[0] == '0') return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

int CreateNumberedTemp(const std::string& hostDir, std::string_view prefix, std::string& name, TempMark& mark,
                       int (*check)(const std::string& name, void* context), void* context) {
    int dirFd = open(hostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return -1;
    int fd = -1, failure = EEXIST;
    for (int n = 1; n <= kMaxTempNumber && fd < 0 && failure == EEXIST; ++n) {
        std::string candidate = std::string(prefix) + std::to_string(n) + ".$$$";
        int verdict = check != nullptr ? check(candidate, context) : 0;
        if (verdict > 0) continue;
        if (verdict < 0) {
            failure = ENAMETOOLONG;
            break;
        }
        // A file, or a link to anywhere, that holds the name already is
        // never touched, unless it is a temporary file of ours that its run
        // abandoned.
        fd = CreateMarkedTemp(dirFd, candidate, 0600, mark);
        failure = fd < 0 ? errno : 0;
        if (failure == EEXIST && ClearAbandonedTemp(dirFd, candidate)) {
            fd = CreateMarkedTemp(dirFd, candidate, 0600, mark);
            failure = fd < 0 ? errno : 0;
        }
        if (fd >= 0) name = candidate;
    }
    close(dirFd);
    if (fd < 0) errno = failure;
    return fd;
}

namespace {

// The host paths of the temporary files that TempFile owners hold now.
constexpr size_t kLiveTempFiles = 16;
std::array<std::array<char, PATH_MAX>, kLiveTempFiles> liveTempPaths{};
std::array<const TempFile*, kLiveTempFiles> liveTempOwners{};

void NoteLiveTemp(const TempFile* owner, const std::string& host) {
    if (host.size() >= PATH_MAX) return;
    for (size_t i = 0; i < kLiveTempFiles; ++i) {
        if (liveTempOwners[i] != nullptr) continue;
        std::memcpy(liveTempPaths[i].data(), host.c_str(), host.size() + 1);
        liveTempOwners[i] = owner;
        return;
    }
}

void ForgetLiveTemp(const TempFile* owner) {
    for (size_t i = 0; i < kLiveTempFiles; ++i)
        if (liveTempOwners[i] == owner) {
            liveTempOwners[i] = nullptr;
            liveTempPaths[i][0] = '\0';
        }
}

// The host path of a DOS path, without any critical box.
bool QuietHostPath(const char* dosPath, std::string& host) {
    DosPath file;
    DosResolveMode mode;
    mode.quiet = true;
    return DosResolve(dosPath, mode, file, host) == kDosOk;
}

}  // namespace

void RemoveLiveTempFiles() {
    for (size_t i = 0; i < kLiveTempFiles; ++i)
        if (liveTempOwners[i] != nullptr && liveTempPaths[i][0] != '\0') unlink(liveTempPaths[i].data());
}

int TempFile::Create(const char* dosDir) {
    Remove();
    int result = CreateTempIn(dosDir, path, fd, mark);
    std::string host;
    if (result == kDosOk && QuietHostPath(path, host)) NoteLiveTemp(this, host);
    return result;
}

void TempFile::Remove() {
    if (path[0]) {
        ForgetLiveTemp(this);
        // Clean-up on the way out raises no critical box: the operation that
        // owned the file has already reported or succeeded.
        std::string host;
        if (QuietHostPath(path, host)) unlink(host.c_str());
        path[0] = '\0';
    }
    DropTempMark(mark);
    // The lock goes after the name.
    if (fd >= 0) close(fd);
    fd = -1;
}
