// The safe rewrite of an archive: copy, change with libzip, own end record
// comment, sync, old mode, rename, new time stamp.
#include "tools/zip_rewrite.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t kEndRecordSize = 22;

const char* Shown(const ArchiveTarget& target) { return target.path.given.c_str(); }

// Copies the archive into the temporary file. Returns 0 or an errno.
int CopyArchive(const std::string& from, int to) {
    int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return errno;
    std::array<char, 65536> buffer;
    int failure = 0;
    for (;;) {
        ssize_t got = read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failure = errno;
        if (got <= 0) break;
        failure = WriteAll(to, buffer.data(), static_cast<size_t>(got));
        if (failure != 0) break;
    }
    close(source);
    return failure;
}

void PutLittle16(uint8_t* at, size_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The comment length and the comment, the last bytes of every archive.
int WriteCommentTail(int fd, const std::string& comment) {
    uint8_t length[2];
    PutLittle16(length, comment.size());
    int failure = WriteAll(fd, length, sizeof length);
    if (failure == 0) failure = WriteAll(fd, comment.data(), comment.size());
    return failure;
}

// An archive without members: the end record alone, then the comment
// (libzip would delete the file instead).
int WriteEmptyArchive(int fd, const std::string& comment) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) return errno;
    uint8_t record[kEndRecordSize - 2] = {0x50, 0x4B, 0x05, 0x06};
    int failure = WriteAll(fd, record, sizeof record);
    return failure != 0 ? failure : WriteCommentTail(fd, comment);
}

// libzip wrote the copy with an empty comment, so its end record is the
// last 22 bytes: the comment length there is replaced by the real one and
// the comment follows. Returns 0, an errno, or -1 when the end record is
// not where it must be.
int PatchComment(int fd, const std::string& comment) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (st.st_size < static_cast<off_t>(kEndRecordSize)) return -1;
    uint8_t record[kEndRecordSize];
    off_t at = st.st_size - static_cast<off_t>(kEndRecordSize);
    if (pread(fd, record, sizeof record, at) != static_cast<ssize_t>(sizeof record)) return -1;
    if (record[0] != 0x50 || record[1] != 0x4B || record[2] != 0x05 || record[3] != 0x06 || record[20] != 0 ||
        record[21] != 0)
        return -1;
    if (lseek(fd, st.st_size - 2, SEEK_SET) < 0) return errno;
    return WriteCommentTail(fd, comment);
}

// libzip writes nothing when nothing changed; setting a member's time to
// its own value makes it write, so the end record is always its own.
void ForceRewrite(zip_t* za) {
    zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        if (st.valid & ZIP_STAT_MTIME) zip_file_set_mtime(za, static_cast<zip_uint64_t>(i), st.mtime, 0);
        return;
    }
}

}  // namespace

Rewrite::~Rewrite() {
    if (za) zip_discard(za);
}

zip_int64_t LiveMembers(zip_t* za) {
    zip_int64_t count = zip_get_num_entries(za, 0), live = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0) ++live;
    }
    return live;
}

const char* ZipReason(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

int ResolveArchive(std::string_view given, bool mayBeNew, ArchiveTarget& target) {
    std::string error;
    if (ResolveToolPath(given, mayBeNew, target.path, error) != 0) {
        Say("%.*s: %s", static_cast<int>(given.size()), given.data(), error.c_str());
        return 1;
    }
    target.host = target.path.host;
    struct stat link;
    if (lstat(target.host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char real[PATH_MAX];
        if (!realpath(target.host.c_str(), real)) {
            Say("%s: Link to a missing file", Shown(target));
            return 1;
        }
        target.host = real;
    }
    target.exists = stat(target.host.c_str(), &target.st) == 0;
    if (target.exists && S_ISDIR(target.st.st_mode)) {
        Say("%s: Is a folder", Shown(target));
        return 1;
    }
    if (target.exists && !S_ISREG(target.st.st_mode)) {
        Say("%s: Not a file", Shown(target));
        return 1;
    }
    if (!target.exists && !mayBeNew) {
        Say("%s: File not found", Shown(target));
        return 1;
    }
    if (target.exists && access(target.host.c_str(), W_OK) != 0) {
        Say("%s: %s", Shown(target), HostReason(errno));
        return 1;
    }
    return 0;
}

int BeginRewrite(const ArchiveTarget& target, Rewrite& rw) {
    rw.target = &target;
    int fd = rw.temp.Create(HostDirOf(target.host), "PKZ");
    if (fd < 0) {
        Say("Cannot write beside %s: %s", Shown(target), HostReason(errno));
        return 1;
    }
    int failure = target.exists ? CopyArchive(target.host, fd) : 0;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        Say("Cannot copy %s: %s", Shown(target), HostReason(failure));
        return 1;
    }
    int code = 0;
    rw.za = zip_open(rw.temp.path.c_str(), target.exists ? ZIP_CHECKCONS : ZIP_TRUNCATE, &code);
    if (!rw.za) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        if (code == ZIP_ER_NOZIP)
            Say("%s: Not a ZIP file", Shown(target));
        else
            Say("%s: %s", Shown(target), zip_error_strerror(&error));
        zip_error_fini(&error);
        return 1;
    }
    rw.comment.clear();
    int length = 0;
    const char* comment = zip_get_archive_comment(rw.za, &length, ZIP_FL_ENC_RAW);
    if (comment && length > 0) rw.comment.assign(comment, static_cast<size_t>(length));
    return 0;
}

int FinishRewrite(Rewrite& rw) {
    const ArchiveTarget& target = *rw.target;
    if (rw.comment.size() > kMaxCommentLength) {
        Say("Comment too long: %zu bytes (at most %zu)", rw.comment.size(), kMaxCommentLength);
        return 1;
    }
    int fd = -1;
    int failure = 0;
    if (LiveMembers(rw.za) == 0) {
        zip_discard(rw.za);
        rw.za = nullptr;
        fd = open(rw.temp.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        failure = fd < 0 ? errno : WriteEmptyArchive(fd, rw.comment);
    } else {
        zip_set_archive_comment(rw.za, nullptr, 0);
        ForceRewrite(rw.za);
        if (zip_close(rw.za) != 0) {
            Say("Error writing %s: %s", Shown(target), ZipReason(rw.za));
            return 1;  // the destructor discards; libzip has removed its own file
        }
        rw.za = nullptr;
        fd = open(rw.temp.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        failure = fd < 0 ? errno : PatchComment(fd, rw.comment);
    }
    struct stat written;
    if (failure == 0 && fstat(fd, &written) != 0) failure = errno;
    if (failure == 0 && written.st_size > kMaxArchiveSize) {
        if (fd >= 0) close(fd);
        Say("Error writing %s: The ZIP file would be 4 GB or more", Shown(target));
        return 1;
    }
    // Callers judge the run by the time stamp: a rewrite within the clock's
    // granularity must still show a new one.
    if (failure == 0 && target.exists && written.st_mtim.tv_sec == target.st.st_mtim.tv_sec &&
        written.st_mtim.tv_nsec == target.st.st_mtim.tv_nsec) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = target.st.st_mtim;
        times[1].tv_nsec += 1000;
        if (times[1].tv_nsec >= 1000000000) {
            times[1].tv_nsec -= 1000000000;
            ++times[1].tv_sec;
        }
        if (futimens(fd, times) != 0) failure = errno;
    }
    // zip_close never syncs: the data must be on the disk before the rename
    // makes it the archive.
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (failure == 0 && fchmod(fd, target.exists ? (target.st.st_mode & 07777) : NewFileMode()) != 0) failure = errno;
    if (fd >= 0 && close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        Say("Error writing %s: %s", Shown(target), failure < 0 ? "Archive written wrongly" : HostReason(failure));
        return 1;
    }
    if (rename(rw.temp.path.c_str(), target.host.c_str()) != 0) {
        Say("Error writing %s: %s", Shown(target), HostReason(errno));
        return 1;
    }
    rw.temp.Keep();
    rw.durable = SyncDirectory(HostDirOf(target.host)) == 0;
    return 0;
}
