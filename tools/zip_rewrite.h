// Rewriting an archive safely: the old archive is copied to a temporary
// file beside it, libzip changes the copy, the archive comment is written
// by this code (libzip refuses code page 437 comments), and the copy is
// synced, given the old file mode and renamed over the archive. The archive
// is therefore either the old file or the whole new one, on every way out,
// and every successful rewrite changes its modification time.
#pragma once

#include <zip.h>

#include <string>
#include <string_view>

#include "tools/tool_common.h"

constexpr size_t kMaxCommentLength = 65535;
// The largest archive written: the shell's reader takes 32-bit offsets, and
// a larger one would need ZIP64 records.
constexpr int64_t kMaxArchiveSize = 0xFFFFFFFF;

// The archive named on the command line, with symbolic links resolved so
// that a link stays a link and its target is rewritten.
struct ArchiveTarget {
    ToolPath path;          // as given (its `dos` is used to read names)
    std::string host;       // the file that is rewritten (links resolved)
    bool exists = false;
    struct stat st {};      // of `host`, when it exists
};

// Resolves the archive path. Without `mayBeNew` the archive must exist.
// A folder, a dangling link and (when the archive exists) a file that
// cannot be written are refused: the rename would replace a read-only
// archive whatever its mode. Returns 0, or 1 with a message written.
int ResolveArchive(std::string_view given, bool mayBeNew, ArchiveTarget& target);

struct Rewrite {
    const ArchiveTarget* target = nullptr;
    HostTemp temp;          // the copy libzip works on
    zip_t* za = nullptr;
    std::string comment;    // the archive comment, raw bytes, written last
    bool durable = false;   // after FinishRewrite: the folder's entry was synced too
    Rewrite() = default;
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;
    ~Rewrite();             // discards an unfinished rewrite and its copy
};

// Copies the archive (or starts an empty one when it does not exist) into a
// temporary file in its folder and opens the copy with libzip. The current
// archive comment is kept in `rw.comment`. Returns 0, or 1 with a message
// written; the archive is untouched either way.
int BeginRewrite(const ArchiveTarget& target, Rewrite& rw);

// Writes the changed copy with `rw.comment` as the archive comment (an
// archive left without members becomes the 22-byte end record and the
// comment), and puts it in place of the archive. An archive that would
// reach 4 GB is refused. Returns 0 when the archive has been replaced (and
// its time stamp changed; `rw.durable` tells whether the folder was synced
// after the rename), or 1 with a message written and the archive untouched.
int FinishRewrite(Rewrite& rw);

// The number of members libzip still holds (deleted ones not counted).
zip_int64_t LiveMembers(zip_t* za);
// libzip's message for the archive's last error.
const char* ZipReason(zip_t* za);
