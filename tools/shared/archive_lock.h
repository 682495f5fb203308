// The lock that keeps two runs from rewriting one archive at once: an
// exclusive advisory lock on the archive file, or on its folder while the
// archive does not exist yet, held from the moment the archive is read
// until its new file is in place (or the run gives up).
#pragma once

#include "tools/shared/archive_target.h"

// How long a run waits for another run on the same archive to finish.
constexpr int kLockWaitMs = 5000;

// The descriptors that hold the lock; closing them lets it go.
struct ArchiveLock {
    int archiveFd = -1;     // the archive, open for reading; -1 while it is new
    int folderFd = -1;      // its folder, locked while the archive is new
    ArchiveLock() = default;
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    ~ArchiveLock();
};

// The wait: kLockWaitMs, unless the tests set TULVEX_TEST_LOCK_WAIT_MS (a
// whole number of milliseconds, at most kLockWaitMs; read once) so that a
// run that finds the archive locked gives up sooner. Only for tests.
int LockWaitMs();

// Locks the archive, waiting up to LockWaitMs() for another run: the file
// itself (its current one: another run may have renamed a new file into
// its place meanwhile), or its folder while there is no archive yet, then
// looks again. Fills target.exists and target.st anew, under the lock.
// Returns 0, or 1 with a message written ("In use by another program"
// when the wait ran out).
int LockArchive(ArchiveTarget& target, ArchiveLock& lock);
