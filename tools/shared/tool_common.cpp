// Start-up, paths, list files, time zones, temporary files and messages of
// the archivers.
#include "tools/shared/tool_common.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/disk/critical.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/dos_time.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"

namespace {

std::string startDir;           // the working directory the program started in
int reportError = 0;            // errno of the first report that could not be written
bool hostZoneSet = false;       // TZ was set when the program started
std::string hostZone;           // its value

void ReportCritical(int drive, int hostErrno) {
    if (hostErrno == 0)
        Say("Drive %c: is not ready", 'A' + drive);
    else
        Say("Disk error on drive %c: %s", 'A' + drive, HostReason(hostErrno));
}

const char* DosReason(int dosError) {
    switch (dosError) {
    case kDosFileNotFound: return "File not found";
    case kDosInvalidDrive: return "Invalid drive";
    case kDosCriticalFail: return "Drive not ready";
    case kDosAccessDenied: return "Access denied";
    default: return "Path not found";
    }
}

// Folders listed once for a run that names many files of few folders: the
// DOS names of each folder's entries by host name. Only while the caller
// changes none of those folders (see KeepFolderListings).
bool keepListings = false;
std::unordered_map<std::string, std::unordered_map<std::string, std::string>> listings;
std::unordered_map<std::string, std::string> folderPaths;  // host folder -> its DOS path ("" off every drive)

// The DOS name the platform gives an existing host entry ("" at the root).
std::string HostDosName(const std::string& host) {
    std::string base = HostBaseOf(host);
    if (base.empty()) return "";
    std::string folder = HostDirOf(host);
    if (keepListings) {
        auto found = listings.find(folder);
        if (found == listings.end()) {
            std::vector<DosNameEntry> entries;
            std::unordered_map<std::string, std::string> names;
            if (ListDosNames(folder, entries) == 0)
                for (DosNameEntry& e : entries) names.emplace(std::move(e.hostName), std::move(e.dosName));
            found = listings.emplace(folder, std::move(names)).first;
        }
        auto name = found->second.find(base);
        if (name != found->second.end()) return name->second;
    } else {
        std::vector<DosNameEntry> entries;
        if (ListDosNames(folder, entries) == 0)
            for (const DosNameEntry& e : entries)
                if (e.hostName == base) return e.dosName;
    }
    std::string upper = UpperAscii(base);
    return IsLegalDosName(upper) ? upper : base;
}

int ResolveHostPath(std::string_view given, bool mayBeNew, ToolPath& out, std::string& error) {
    std::string host(given);
    if (host[0] != '/') host = startDir + "/" + host;
    out.host = NormalizeHostPath(host);
    if (stat(out.host.c_str(), &out.st) == 0) {
        out.exists = true;
        out.dosName = HostDosName(out.host);
    } else {
        int failure = errno;
        struct stat dir;
        if (failure != ENOENT || !mayBeNew || stat(HostDirOf(out.host).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
            error = failure == ENOENT ? (mayBeNew ? "Path not found" : "File not found") : HostReason(failure);
            return 1;
        }
        out.dosName = HostBaseOf(out.host);
    }
    std::string dos;
    if (out.exists && keepListings && !S_ISDIR(out.st.st_mode)) {
        // The folder's DOS path once, the file's DOS name from its listing.
        std::string folder = HostDirOf(out.host);
        auto found = folderPaths.find(folder);
        if (found == folderPaths.end()) {
            std::string folderDos;
            if (DosPathFromHost(folder, folderDos) != kDosOk) folderDos.clear();
            found = folderPaths.emplace(folder, std::move(folderDos)).first;
        }
        if (!found->second.empty())
            out.dos = found->second + (found->second.back() == '\\' ? "" : "\\") + out.dosName;
    } else if (out.exists && DosPathFromHost(out.host, dos) == kDosOk) {
        out.dos = dos;
    }
    return 0;
}

// A standard descriptor the program was started without (`>&-`) is held by
// /dev/null, opened the wrong way round so that using it still fails as a
// closed one would (EBADF): otherwise the next file opened would take its
// number, and the reports would be written into it, or the input read
// from it.
void HoldStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number, which is `fd`: those below it are open.
        int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) close(held);
    }
}

}  // namespace

int ToolInit(const char* argv0) {
    HoldStandardDescriptors();
    char cwd[PATH_MAX];
    startDir = getcwd(cwd, sizeof cwd) ? cwd : "/";
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string(argv0 ? argv0 : "");
    std::string error;
    // The start folder is mapped as the shell maps it: one on no drive is
    // the root of a drive of its own, so that a name given by hand lands
    // where the program was started, never in the root of C:.
    if (DrivesInit(std::getenv("TULVEX_DRIVES"), program, error) != 0) {
        Say("%s", error.c_str());
        return 1;
    }
    SetCriticalHandler(ReportCritical);
    // A file-size limit and a reader that went away must fail a write with
    // an error, not end the process with its temporary files left behind.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    if (const char* zone = std::getenv("TZ")) {
        hostZoneSet = true;
        hostZone = zone;
    }
    UseLibraryZone();
    return 0;
}

void KeepFolderListings(bool keep) {
    keepListings = keep;
    if (!keep) {
        listings.clear();
        folderPaths.clear();
    }
}

void HoldStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void UseHostZone() {
    if (hostZoneSet)
        setenv("TZ", hostZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

void UseLibraryZone() {
    setenv("TZ", "UTC0", 1);
    tzset();
}

int ResolveToolPath(std::string_view given, bool mayBeNew, ToolPath& out, std::string& error) {
    out = ToolPath{};
    out.given = given;
    if (given.empty()) {
        error = "Invalid name";
        return 1;
    }
    if (given.find('/') != std::string_view::npos) return ResolveHostPath(given, mayBeNew, out, error);
    // A bare name (no drive, no backslash) that names a host entry of the
    // start folder as it stands is that entry: "guide.epub", "my notes.txt"
    // by hand. The shell names its files by full DOS path, and the list
    // file it names bare was made under its DOS name, so its lines meet the
    // same files either way.
    bool bare = given.find('\\') == std::string_view::npos && !(given.size() >= 2 && given[1] == ':');
    struct stat own;
    if (bare && lstat(HostJoin(startDir, std::string(given)).c_str(), &own) == 0)
        return ResolveHostPath(given, mayBeNew, out, error);

    std::string text(given);
    DosPath parsed;
    DosResolveMode mode;
    mode.lastMayBeNew = mayBeNew;
    bool isNew = false;
    int result = DosResolve(text.c_str(), mode, parsed, out.host, &isNew);
    // A new file named bare keeps the name as given, in the start folder.
    if (bare && mayBeNew && (isNew || result == kDosFileNotFound || result == kDosPathNotFound))
        return ResolveHostPath(given, mayBeNew, out, error);
    if (result != kDosOk) {
        error = DosReason(result);
        return 1;
    }
    out.dos = DosFormatPath(parsed);
    out.dosName = parsed.parts.empty() ? "" : parsed.parts.back();
    out.exists = stat(out.host.c_str(), &out.st) == 0;
    return 0;
}

int ReadListFile(const ToolPath& list, std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    // Opened without blocking and checked before a byte is read: a fifo
    // would hang the run, a device would never end.
    int fd = open(list.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = HostReason(errno);
        return 1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxListFile) {
        error = S_ISDIR(st.st_mode) ? "Is a folder" : !S_ISREG(st.st_mode) ? "Not a file" : "List file too large";
        close(fd);
        return 1;
    }
    std::string text;
    char buffer[4096];
    bool failed = false;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > static_cast<size_t>(kMaxListFile)) {
            close(fd);
            error = "List file too large";
            return 1;
        }
    }
    close(fd);
    if (failed) {
        error = "Read error";
        return 1;
    }
    for (std::string& line : SplitLines(text))
        if (!line.empty()) lines.push_back(std::move(line));
    return 0;
}

int TakeListArgument(const std::string& word, std::vector<std::string>& names, struct stat* identity) {
    ToolPath list;
    std::string error;
    std::vector<std::string> lines;
    if (ResolveToolPath(word.substr(1), false, list, error) != 0 || ReadListFile(list, lines, error) != 0) {
        Say("%s: %s", word.c_str(), error.c_str());
        return 1;
    }
    names.insert(names.end(), lines.begin(), lines.end());
    if (identity) *identity = list.st;
    return 0;
}

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = DosUpper(c);
    return out;
}

std::string_view TrimEnd(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

std::string_view TrimBoth(std::string_view line) {
    line = TrimEnd(line);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

int ReadStandardInput(std::string& text, size_t limit) {
    text.clear();
    char buffer[4096];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return 1;
        if (got == 0) return 0;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > limit) return 1;
    }
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A CR ends a line with or without the LF after it (a list file
        // whose last line lost its LF).
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

std::string HostDirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string HostBaseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int SyncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int failure = fsync(fd) != 0 ? errno : 0;
    close(fd);
    return failure;
}

void HostTemp::Remove() {
    if (path.empty()) return;
    unlink(path.c_str());
    path.clear();
    DropTempMark(mark);
}

int WriteAll(int fd, const void* data, size_t length) {
    const char* at = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t done = write(fd, at, length);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return errno;
        at += done;
        length -= static_cast<size_t>(done);
    }
    return 0;
}

void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    FlushReports();
}

void FlushReports() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    if (reportError == 0) reportError = errno != 0 ? errno : EIO;
}

int FinishReports(int code) {
    FlushReports();
    if (reportError == 0) return code;
    // A reader that went away wants nothing more, not even a message.
    if (reportError != EPIPE)
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program_invocation_short_name,
                     std::strerror(reportError));
    return code != 0 ? code : 1;
}

const char* HostReason(int hostErrno) {
    switch (hostErrno) {
    case ENOENT: return "File not found";
    case EACCES:
    case EPERM: return "Access denied";
    case ENOSPC: return "Disk full";
    case EROFS: return "Disk is write-protected";
    case EISDIR: return "Is a folder";
    default: return std::strerror(hostErrno);
    }
}

bool TakeDecimal(const char*& at, uint64_t& value) {
    if (*at < '0' || *at > '9') return false;
    uint64_t n = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        uint64_t digit = static_cast<uint64_t>(*at - '0');
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    value = n;
    return true;
}

namespace {

// One decimal number of `text` at `at` (an optional '-' first), read past.
bool TakeNumber(const char*& at, uint64_t& value) {
    bool negative = *at == '-';
    if (negative) ++at;
    uint64_t n = 0;
    if (!TakeDecimal(at, n)) return false;
    value = negative ? 0 - n : n;
    return true;
}

}  // namespace

bool MatchesExpectedArchive(const struct stat& st) {
    const char* expected = std::getenv("TULVEX_EXPECT_ZIP");
    if (!expected) return true;
    const uint64_t actual[7] = {static_cast<uint64_t>(st.st_dev),          static_cast<uint64_t>(st.st_ino),
                                static_cast<uint64_t>(st.st_size),         static_cast<uint64_t>(st.st_mtim.tv_sec),
                                static_cast<uint64_t>(st.st_mtim.tv_nsec), static_cast<uint64_t>(st.st_ctim.tv_sec),
                                static_cast<uint64_t>(st.st_ctim.tv_nsec)};
    const char* at = expected;
    for (int i = 0; i < 7; ++i) {
        uint64_t value = 0;
        if ((i > 0 && *at++ != ' ') || !TakeNumber(at, value) || value != actual[i]) return false;
    }
    return *at == '\0';
}
