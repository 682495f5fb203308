// The mark of our temporary files: an extended attribute, or a record in
// the user's cache folder where the file system has none.
#include "platform/disk/temp_mark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/disk/dos_names.h"

namespace {

// The attribute's value: what it holds does not matter, only that it is
// there.
constexpr char kMarkValue[] = "1";

// For tests: "record" marks every file by a record, as on a file system
// without extended attributes.
bool RecordsOnly() {
    const char* how = std::getenv("TULVEX_TEST_TEMP_MARK");
    return how != nullptr && std::strcmp(how, "record") == 0;
}

std::string RecordDir() {
    std::string cache = UserCacheDir();
    return cache.empty() ? "" : HostJoin(cache, "temps");
}

// The record of the file `st` describes: temps/DEVICE-INODE in the cache
// folder ("" when there is no cache folder).
std::string RecordPath(const struct stat& st) {
    std::string dir = RecordDir();
    if (dir.empty()) return "";
    char name[48];
    std::snprintf(name, sizeof name, "%llu-%llu", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return HostJoin(dir, name);
}

// Makes `dir` and its parents (owner only), as needed.
bool MakeDirs(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash))) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes the record of the file open as `fd`: a file holding its name.
bool WriteRecord(int fd, const std::string& name, TempMark& mark) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    std::string path = RecordPath(st);
    if (path.empty() || !MakeDirs(RecordDir())) return false;
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    bool written = write(out, name.data(), name.size()) == static_cast<ssize_t>(name.size());
    close(out);
    if (!written) {
        unlink(path.c_str());
        return false;
    }
    mark.record = path;
    return true;
}

// True when the record of the file `st` describes names it `name`.
bool RecordSays(const struct stat& st, const std::string& name) {
    std::string path = RecordPath(st);
    if (path.empty()) return false;
    int in = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    char text[NAME_MAX + 2];
    ssize_t got = read(in, text, sizeof text);
    close(in);
    return got >= 0 && std::string(text, static_cast<size_t>(got)) == name;
}

// Links the unnamed file open as `fd` in under `name`: by its descriptor,
// else (without the capability older kernels want) by its /proc name.
// 0 or an errno.
int LinkUnnamed(int fd, int dirFd, const std::string& name) {
    if (linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

std::string UserCacheDir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return HostJoin(xdg, "tulvex");
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return HostJoin(HostJoin(home, ".cache"), "tulvex");
    return "";
}

void MarkTemp(int fd, const std::string& name, TempMark& mark) {
    if (!RecordsOnly() && fsetxattr(fd, kTempMarkAttribute, kMarkValue, sizeof kMarkValue - 1, 0) == 0) return;
    WriteRecord(fd, name, mark);
}

void UnmarkTemp(int fd, TempMark& mark) {
    fremovexattr(fd, kTempMarkAttribute);
    DropTempMark(mark);
}

void DropTempMark(TempMark& mark) {
    if (mark.record.empty()) return;
    unlink(mark.record.c_str());
    mark.record.clear();
}

bool HasTempMark(int fd, const std::string& name) {
    char value[sizeof kMarkValue];
    if (fgetxattr(fd, kTempMarkAttribute, value, sizeof value) >= 0 || errno == ERANGE) return true;
    struct stat st;
    return fstat(fd, &st) == 0 && RecordSays(st, name);
}

int CreateMarkedTemp(int dirFd, const std::string& name, mode_t mode, TempMark& mark) {
    mark.record.clear();
    int fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) {
        flock(fd, LOCK_EX);
        MarkTemp(fd, name, mark);
        int failure = LinkUnnamed(fd, dirFd, name);
        if (failure == 0) return fd;
        DropTempMark(mark);
        close(fd);
        if (failure == EEXIST) {
            errno = failure;
            return -1;
        }
        // Not linked (no /proc to link through, a file system that refuses
        // it): the file is made under its name.
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return -1;
    }
    fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    flock(fd, LOCK_EX);
    MarkTemp(fd, name, mark);
    return fd;
}

bool ClearAbandonedTemp(int dirFd, const std::string& name) {
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {}, now {};
    bool removed = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                   flock(fd, LOCK_EX | LOCK_NB) == 0 && HasTempMark(fd, name.substr(name.rfind('/') + 1)) &&
                   // Still the same file under that name: its run did not
                   // rename it away just before letting the lock go.
                   fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == now.st_dev &&
                   st.st_ino == now.st_ino && unlinkat(dirFd, name.c_str(), 0) == 0;
    if (removed) {
        TempMark record{RecordPath(st)};
        DropTempMark(record);
    }
    close(fd);
    return removed;
}
