// Taking the archive's lock: polled, so that a run gives up after a wait
// instead of hanging behind another.
#include "tools/shared/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr int kLockPollMs = 20;

int ReadLockWait() {
    const char* text = std::getenv("TULVEX_TEST_LOCK_WAIT_MS");
    if (text == nullptr || *text < '0' || *text > '9') return kLockWaitMs;
    char* end = nullptr;
    long ms = std::strtol(text, &end, 10);
    return *end == '\0' && ms <= kLockWaitMs ? static_cast<int>(ms) : kLockWaitMs;
}

int64_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(int ms) {
    struct timespec pause = {0, static_cast<long>(ms) * 1000000L};
    nanosleep(&pause, nullptr);
}

// Takes an exclusive lock on `fd`, waiting until `deadline`. 0, or an errno
// (EWOULDBLOCK when the wait ran out).
int LockUntil(int fd, int64_t deadline) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        if (NowMs() >= deadline) return EWOULDBLOCK;
        SleepMs(kLockPollMs);
    }
}

int SayLockFailure(const ArchiveTarget& target, int failure) {
    if (failure == EWOULDBLOCK)
        Say("%s: In use by another program (still locked after %d seconds)", Shown(target),
            (LockWaitMs() + 999) / 1000);
    else
        Say("%s: %s", Shown(target), HostReason(failure));
    return 1;
}

enum { kLocked, kLookAgain, kLockFailed };

// Locks the archive file open in `fd` (owned from here on): locked and
// still the file the path names, or replaced while waiting (look again),
// or failed (reported).
int LockFile(ArchiveTarget& target, int fd, int64_t deadline, ArchiveLock& lock) {
    int failure = LockUntil(fd, deadline);
    struct stat locked, now;
    if (failure == 0 && fstat(fd, &locked) != 0) failure = errno;
    if (failure != 0) {
        close(fd);
        SayLockFailure(target, failure);
        return kLockFailed;
    }
    if (stat(target.host.c_str(), &now) != 0 || !SameFile(now, locked)) {
        close(fd);
        return kLookAgain;
    }
    if (!S_ISREG(locked.st_mode)) {
        close(fd);
        Say("%s: Not a file", Shown(target));
        return kLockFailed;
    }
    lock.archiveFd = fd;
    target.exists = true;
    target.st = locked;
    return kLocked;
}

// Locks the folder of an archive that does not exist: then look again,
// another run may have made it meanwhile.
int LockFolder(const ArchiveTarget& target, int64_t deadline, ArchiveLock& lock) {
    lock.folderFd = open(HostDirOf(target.host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int failure = lock.folderFd < 0 ? errno : LockUntil(lock.folderFd, deadline);
    if (failure != 0) {
        SayLockFailure(target, failure);
        return kLockFailed;
    }
    return kLookAgain;
}

}  // namespace

ArchiveLock::~ArchiveLock() {
    if (archiveFd >= 0) close(archiveFd);
    if (folderFd >= 0) close(folderFd);
}

int LockWaitMs() {
    static const int wait = ReadLockWait();
    return wait;
}

int LockArchive(ArchiveTarget& target, ArchiveLock& lock) {
    int64_t deadline = NowMs() + LockWaitMs();
    for (;;) {
        int fd = open(target.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno != ENOENT) {
            Say("%s: %s", Shown(target), HostReason(errno));
            return 1;
        }
        int step;
        if (fd >= 0)
            step = LockFile(target, fd, deadline, lock);
        else if (lock.folderFd < 0)
            step = LockFolder(target, deadline, lock);
        else
            step = kLocked;
        if (step == kLockFailed) return 1;
        if (step == kLocked) break;
    }
    if (lock.archiveFd < 0) target.exists = false;
    return 0;
}
