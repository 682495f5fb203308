// Finishing a rewrite: the central directory and end record, the file
// made safe (size, time stamp, mode, sync), a last look at the archive,
// and the rename that makes the new file the archive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/shared/zip_bytes.h"
#include "tools/shared/zip_rewrite.h"

namespace {

// Whole seconds a stamp is moved on when a rewrite left it equal to the old
// one: two, since FAT keeps times in two-second steps.
constexpr int kStampStep = 2;
constexpr int kStampTries = 4;
constexpr size_t kMaxMembers = 0xFFFF;

// The directory: the old members in their order, each new member in the
// place of the one it replaces, the other new ones after them.
std::vector<uint8_t> CentralDirectory(const Rewrite& rw, size_t& count) {
    std::vector<uint8_t> directory;
    count = 0;
    std::vector<int> replacement(rw.members.size(), -1);
    size_t bytes = 0;
    for (const OldMember& m : rw.members) bytes += m.central.size();
    for (size_t i = 0; i < rw.added.size(); ++i) {
        if (rw.added[i].replaces >= 0) replacement[static_cast<size_t>(rw.added[i].replaces)] = static_cast<int>(i);
        bytes += ZipCentral::kFixed + rw.added[i].name.size() + rw.added[i].comment.size();
    }
    directory.reserve(bytes);
    auto append = [&](const std::vector<uint8_t>& record) {
        directory.insert(directory.end(), record.begin(), record.end());
        ++count;
    };
    for (size_t i = 0; i < rw.members.size(); ++i) {
        const OldMember& m = rw.members[i];
        if (replacement[i] >= 0) {
            append(NewCentralRecord(rw.added[static_cast<size_t>(replacement[i])]));
        } else if (m.dropped) {
        } else if (m.zip64 || m.commentSet) {
            append(KeptCentralRecord(m));
        } else {
            // The old record as it stands, only its offset set anew, in
            // place.
            size_t at = directory.size();
            directory.insert(directory.end(), m.central.begin(), m.central.end());
            ZipPut32(directory.data() + at + ZipCentral::kLocalOffset, static_cast<uint32_t>(m.newAt));
            ++count;
        }
    }
    for (const NewMember& m : rw.added)
        if (m.replaces < 0) append(NewCentralRecord(m));
    return directory;
}

// Writes the directory and the end record, and cuts the file there.
// 0 or an errno.
int WriteDirectoryAndEnd(Rewrite& rw, const std::vector<uint8_t>& directory, size_t count) {
    // An empty directory behind bytes kept in front (a program) is stated at
    // offset 0, as readers take an empty archive with bytes before it; an
    // offset that counts them reads as a directory that is not there.
    std::vector<uint8_t> end = EndRecord(count, directory.size(), count == 0 ? 0 : rw.out.writeAt, rw.comment);
    int failure = WriterPut(rw.out, directory.data(), directory.size());
    if (failure == 0) failure = WriterPut(rw.out, end.data(), end.size());
    if (failure == 0 && TooLarge(rw)) failure = EFBIG;
    if (failure == 0) failure = WriterFlush(rw.out);
    // Only a file that holds more than was written is cut: cutting a file
    // at its own size still cost ext4 1.4 ms on a 10 MB archive.
    struct stat written;
    if (failure == 0 && fstat(rw.out.fd, &written) != 0) failure = errno;
    if (failure == 0 && static_cast<uint64_t>(written.st_size) != rw.out.writeAt &&
        ftruncate(rw.out.fd, static_cast<off_t>(rw.out.writeAt)) != 0)
        failure = errno;
    return failure;
}

bool SameStamp(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Callers judge the run by the time stamp: a file system that keeps whole
// (or two) seconds may give the new file the old one's. The stamp the file
// system kept is read back and moved on until it differs. 0 or an errno.
int NewStamp(const Rewrite& rw) {
    const ArchiveTarget& target = *rw.target;
    struct stat written;
    if (fstat(rw.out.fd, &written) != 0) return errno;
    for (int tries = 0; target.exists && tries < kStampTries && SameStamp(written, target.st); ++tries) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = target.st.st_mtim.tv_sec + kStampStep * (tries + 1);
        times[1].tv_nsec = 0;
        if (futimens(rw.out.fd, times) != 0 || fstat(rw.out.fd, &written) != 0) return errno;
    }
    return 0;
}

// The old archive's mode (or a new file's), and the data on the disk
// before the rename makes it the archive. 0 or an errno.
int MakeSafe(const Rewrite& rw) {
    const ArchiveTarget& target = *rw.target;
    if (fchmod(rw.out.fd, target.exists ? (target.st.st_mode & 07777) : NewFileMode()) != 0) return errno;
    if (fsync(rw.out.fd) != 0) return errno;
    return 0;
}

// For tests: a run waits here, just before the rename, until a byte can be
// read from the FIFO this variable names (its open waits for the writer).
void PauseBeforeRename() {
    const char* fifo = std::getenv("TULVEX_TEST_PAUSE_BEFORE_RENAME");
    if (fifo == nullptr || *fifo == '\0') return;
    int fd = open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char byte;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fd);
}

// True when `now` shows the archive as it was read: the same file, of the
// same size and time stamp.
bool SameAsRead(const ArchiveTarget& target, const struct stat& now) {
    return SameFile(now, target.st) && now.st_size == target.st.st_size && SameStamp(now, target.st);
}

int SayChanged(const ArchiveTarget& target) {
    Say("%s: Changed by another program during the run (nothing done)", Shown(target));
    return 1;
}

// The old archive, swapped out under the temporary name: marked as ours
// (a run that dies here leaves a file the next run clears), then removed.
void RemoveSwappedOut(Rewrite& rw) {
    std::string name = HostBaseOf(rw.temp.path);
    UnmarkTemp(rw.out.fd, rw.temp.mark);
    MarkTemp(rw.lock.archiveFd, name, rw.temp.mark);
    if (unlink(rw.temp.path.c_str()) != 0 && unlink(rw.temp.path.c_str()) != 0) {
        Say("Warning: the old %s is left as %s (%s)", Shown(*rw.target), name.c_str(), HostReason(errno));
        rw.temp.Keep();
        return;
    }
    rw.temp.Keep();
    DropTempMark(rw.temp.mark);
}

enum { kPlaced = 0, kNotPlaced = 1, kNoSwap = 2 };

// Puts the new file in place in one step that compares nothing: swapped
// with the archive (RENAME_EXCHANGE), after which what was swapped out is
// looked at, and swapped back when it is not the archive that was read; or
// renamed to a name nothing holds (RENAME_NOREPLACE) for a new archive.
// kNoSwap where the file system has no such renames.
int SwapIn(Rewrite& rw) {
    const ArchiveTarget& target = *rw.target;
    const char* temp = rw.temp.path.c_str();
    const char* host = target.host.c_str();
    if (!target.exists) {
        if (renameat2(AT_FDCWD, temp, AT_FDCWD, host, RENAME_NOREPLACE) == 0) {
            UnmarkTemp(rw.out.fd, rw.temp.mark);
            rw.temp.Keep();
            return kPlaced;
        }
        if (errno == EINVAL || errno == ENOSYS) return kNoSwap;
        if (errno == EEXIST) return SayChanged(target);
        Say("Error writing %s: %s", Shown(target), HostReason(errno));
        return kNotPlaced;
    }
    if (renameat2(AT_FDCWD, temp, AT_FDCWD, host, RENAME_EXCHANGE) != 0) {
        if (errno == EINVAL || errno == ENOSYS) return kNoSwap;
        if (errno == ENOENT) return SayChanged(target);
        Say("Error writing %s: %s", Shown(target), HostReason(errno));
        return kNotPlaced;
    }
    struct stat out {};
    if (lstat(temp, &out) == 0 && SameAsRead(target, out)) {
        RemoveSwappedOut(rw);
        return kPlaced;
    }
    // Another program's file: it goes back where it was, and the new file
    // back under its temporary name, to be removed.
    if (renameat2(AT_FDCWD, temp, AT_FDCWD, host, RENAME_EXCHANGE) != 0) {
        UnmarkTemp(rw.out.fd, rw.temp.mark);
        Say("%s: Changed by another program during the run; its file is left as %s", Shown(target),
            HostBaseOf(rw.temp.path).c_str());
        rw.temp.Keep();
        return kNotPlaced;
    }
    return SayChanged(target);
}

// Puts the new file in place of the archive, unless a program that ignores
// the lock has written the archive meanwhile: its file is left as it is.
// Where the file system has no swap, the archive is looked at and then
// renamed over, two steps.
int ReplaceArchive(Rewrite& rw) {
    const ArchiveTarget& target = *rw.target;
    PauseBeforeRename();
    int step = SwapIn(rw);
    if (step == kNotPlaced) return 1;
    if (step == kNoSwap) {
        if (!StillAsRead(target)) return SayChanged(target);
        if (rename(rw.temp.path.c_str(), target.host.c_str()) != 0) {
            Say("Error writing %s: %s", Shown(target), HostReason(errno));
            return 1;
        }
        UnmarkTemp(rw.out.fd, rw.temp.mark);
        rw.temp.Keep();
    }
    rw.durable = SyncDirectory(HostDirOf(target.host)) == 0;
    return 0;
}

}  // namespace

int FinishRewrite(Rewrite& rw) {
    if (rw.comment.size() > kMaxCommentLength) {
        Say("Comment too long: %zu bytes (at most %zu)", rw.comment.size(), kMaxCommentLength);
        return 1;
    }
    if (WriteKeptMembers(rw) != 0) return 1;
    size_t count = 0;
    std::vector<uint8_t> directory = CentralDirectory(rw, count);
    if (count >= kMaxMembers) {
        Say("Error writing %s: Too many members for a ZIP file without ZIP64 records", Shown(*rw.target));
        return 1;
    }
    int failure = WriteDirectoryAndEnd(rw, directory, count);
    if (failure == 0) failure = NewStamp(rw);
    if (failure == 0) failure = MakeSafe(rw);
    if (failure != 0) {
        SayWriteError(rw, failure);
        return 1;
    }
    return ReplaceArchive(rw);
}
