// The program's own files: found beside the program in the build, or in the
// user's cache directory for an installed copy or a program directory that
// cannot be written.
#include "platform/disk/program_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/dos_time.h"
#include "platform/disk/temp_mark.h"

namespace {

// Where one program file lives: its host path, and the drive whose
// critical-error handler its failures raise (-1 in the cache directory,
// which lies on no drive).
struct Place {
    std::string host;
    int drive = -1;
};

std::string ParentOf(const std::string& host) {
    size_t slash = host.rfind('/');
    return slash == 0 ? "/" : host.substr(0, slash);
}

// True when `dir` is the build's program directory (it holds the build's
// mark) and the process may write it.
bool KeepBeside(const std::string& dir) {
    struct stat st;
    return stat(HostJoin(dir, kBuildMarkName).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(dir.c_str(), W_OK | X_OK) == 0;
}

// Resolves the DOS path; a program directory that is not the build's, or
// that the process may not write, sends the file to the user's cache
// directory under its DOS name. `quiet` raises no critical-error handler.
int Locate(const char* dosPath, Place& place, bool quiet) {
    DosPath path;
    int result = DosParsePath(dosPath, path);
    if (result != kDosOk) return result;
    if (path.parts.empty()) return kDosAccessDenied;
    DosResolveMode mode;
    mode.lastMayBeNew = true;
    mode.quiet = quiet;
    result = DosResolveParsed(path, mode, place.host);
    if (result != kDosOk) return result;
    place.drive = path.drive;
    if (KeepBeside(ParentOf(place.host))) return kDosOk;
    std::string cache = UserCacheDir();
    if (cache.empty()) return kDosFileNotFound;
    place.host = HostJoin(cache, path.parts.back());
    place.drive = -1;
    return kDosOk;
}

// Makes the cache directory and its parents (owner only), as needed.
bool MakeDirs(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = ParentOf(dir);
    if (parent != dir && !MakeDirs(parent)) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int ReadProgramFile(const char* dosPath, uint8_t* buffer, size_t capacity, size_t& size, uint16_t& date) {
    size = 0;
    date = 0;
    Place place;
    int result = Locate(dosPath, place, false);
    if (result != kDosOk) return result;
    // Non-blocking, so that a fifo planted under the name cannot hold the
    // program; only a regular file is read.
    int fd = open(place.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return DosHostFailure(place.drive, errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kDosAccessDenied;
    }
    uint16_t time = 0;
    DosStampFromTime(st.st_mtim.tv_sec, date, time);
    while (size < capacity) {
        ssize_t n = read(fd, buffer + size, capacity - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int failure = errno;
            close(fd);
            return DosHostFailure(place.drive, failure);
        }
        if (n == 0) break;
        size += static_cast<size_t>(n);
    }
    close(fd);
    return kDosOk;
}

int WriteProgramFile(const char* dosPath, const uint8_t* data, size_t size) {
    Place place;
    int result = Locate(dosPath, place, false);
    if (result != kDosOk) return result;
    std::string dir = ParentOf(place.host);
    if (place.drive < 0 && !MakeDirs(dir)) return kDosAccessDenied;
    // Hidden from the DOS listing, so a temporary file never shows.
    std::string temp = HostJoin(dir, "." + place.host.substr(dir.size() + (dir == "/" ? 0 : 1)) + ".XXXXXX");
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return DosHostFailure(place.drive, errno);
    int failure = 0;
    if (fchmod(fd, 0644) != 0 || !WriteAll(fd, data, size) || fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    // rename replaces the directory entry itself: a link under the name is
    // replaced, never followed.
    if (failure == 0 && rename(temp.c_str(), place.host.c_str()) != 0) failure = errno;
    if (failure != 0) {
        unlink(temp.c_str());
        return DosHostFailure(place.drive, failure);
    }
    return kDosOk;
}
