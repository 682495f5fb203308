// Rewriting an archive safely. The archive is locked (an exclusive advisory
// lock on the file, or on its folder while it does not exist yet) from the
// moment it is read until its new file is in place. libzip reads the old
// archive and writes the new one through a source of this code, straight
// into one exclusively created temporary file beside the archive
// ("NAME.ZIP.$$$"); the archive comment is written by this code (libzip
// refuses code page 437 comments); the file is synced, given the old mode and
// a time stamp that differs from the old one, and renamed over the archive.
// The archive is therefore either the old file or the whole new one, on
// every way out, and every successful rewrite changes its time stamp.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/tool_common.h"

constexpr size_t kMaxCommentLength = 65535;
// The largest archive written: the shell's reader takes 32-bit offsets, and
// a larger one would need ZIP64 records.
constexpr int64_t kMaxArchiveSize = 0xFFFFFFFF;
// How long a run waits for another run on the same archive to finish.
constexpr int kLockWaitMs = 5000;

// The archive named on the command line, with symbolic links resolved so
// that a link stays a link and its target is rewritten.
struct ArchiveTarget {
    ToolPath path;          // as given (its `dos` is used to read names)
    std::string host;       // the file that is rewritten (links resolved)
    bool exists = false;
    struct stat st {};      // of `host`, when it exists (taken again once locked)
};

// Resolves the archive path. Without `mayBeNew` the archive must exist.
// A folder, a dangling link and (when the archive exists) a file that
// cannot be written are refused: the rename would replace a read-only
// archive whatever its mode. Returns 0, or 1 with a message written.
int ResolveArchive(std::string_view given, bool mayBeNew, ArchiveTarget& target);

// The temporary file a rewrite of `archiveHost` writes: beside it, under
// its name with ".$$$" added.
std::string RewriteTempPath(const std::string& archiveHost);

struct Rewrite {
    ArchiveTarget* target = nullptr;
    int archiveFd = -1;     // the old archive, read and locked; -1 when new
    int folderFd = -1;      // the folder, locked while the archive is new
    HostTemp temp;          // the new archive
    int tempFd = -1;
    bool writing = false;   // libzip began writing the temporary file
    zip_uint64_t readAt = 0, writeAt = 0, written = 0;
    // libzip reads and writes a few kilobytes at a time: both go through
    // buffers of a megabyte (reads ahead of libzip, writes until a seek).
    std::vector<uint8_t> readBuffer, writeBuffer;
    zip_uint64_t readBufferAt = 0, writeBufferAt = 0;
    size_t readBufferLength = 0;
    // Written bytes from here on have not been handed to the disk yet: every
    // few megabytes their write-back is started, so the sync before the
    // rename waits for little more than the last stretch.
    zip_uint64_t writebackFrom = 0;
    // The old archive's layout, from its check: each member's local header
    // start and the end of its data (in directory order), where the central
    // directory starts, and libzip's index of the member that lies last (-1:
    // none). libzip keeps the members before the first changed one as they
    // are: this code copies those bytes in the kernel (copy_file_range)
    // instead of libzip reading and writing them 8 KB at a time, when they
    // end at a member's start (or the directory) and no member kept runs
    // past them.
    std::vector<std::pair<zip_uint64_t, zip_uint64_t>> memberSpans;
    // Where central extra-field areas end in 1-3 bytes of padding that are
    // not zeros (file offset, length): libzip reads such an area only with
    // zeros there, so a reader hands it zeros.
    std::vector<std::pair<int64_t, size_t>> paddingTails;
    zip_uint64_t directoryAt = 0;
    zip_int64_t lastMember = -1;
    zip_error_t error{};
    zip_t* za = nullptr;
    std::string comment;    // the archive comment, raw bytes, written last
    // libzip indexes of members whose name and comment this run wrote, in
    // code page 437: libzip flags a text that happens to be valid UTF-8 as
    // UTF-8, and FinishRewrite takes that flag off them again.
    std::vector<zip_uint64_t> codePageMembers;
    bool durable = false;   // after FinishRewrite: the folder's entry was synced too
    Rewrite();
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;
    ~Rewrite();             // discards an unfinished rewrite and its file; unlocks
};

// Locks the archive (waiting up to kLockWaitMs for another run), removes a
// temporary file an interrupted run left, and opens the archive with libzip
// (an empty one when it does not exist). The archive's state is taken again
// under the lock into `target`; the current archive comment is kept in
// `rw.comment`. Returns 0, or 1 with a message written; the archive is
// untouched either way.
int BeginRewrite(ArchiveTarget& target, Rewrite& rw);

// Writes the changed archive with `rw.comment` as the archive comment (an
// archive left without members becomes the 22-byte end record and the
// comment), and puts it in place of the archive. An archive that would
// reach 4 GB is refused. Returns 0 when the archive has been replaced (and
// its time stamp changed; `rw.durable` tells whether the folder was synced
// after the rename), or 1 with a message written and the archive untouched.
int FinishRewrite(Rewrite& rw);

// The same check of the archive in `fd` for a program that only reads it
// (pkunzip): no member's local header and data may overlap another's, and
// bytes in front of the first member that the offsets do not count are
// allowed, their number put in `front` (libzip is to read the archive from
// there), and `paddingTails` receives the extra-field padding to be read as
// zeros (see Rewrite). Returns one of these.
enum { kArchiveGood, kArchiveNotZip, kArchiveDamaged, kArchiveZip64, kArchiveReadError };
int CheckArchiveForReading(int fd, int64_t fileSize, int64_t& front,
                           std::vector<std::pair<int64_t, size_t>>& paddingTails);

// The number of members libzip still holds (deleted ones not counted).
zip_int64_t LiveMembers(zip_t* za);
// libzip's message for the archive's last error.
const char* ZipReason(zip_t* za);
