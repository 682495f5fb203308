// The archive a rewrite is for: resolved from the command line, compared
// with the file the caller read, and looked at again just before the new
// file takes its place.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "tools/shared/tool_common.h"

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

// The archive's name as given, for messages.
inline const char* Shown(const ArchiveTarget& target) { return target.path.given.c_str(); }

// Whether the archive is the file the caller read, when it says which
// (TULVEX_EXPECT_ZIP: "DEV INO SIZE MTIME_SEC MTIME_NSEC CTIME_SEC
// CTIME_NSEC"; a missing archive or a malformed value is not). True when
// the caller says nothing.
bool AsExpected(const ArchiveTarget& target);

// Whether the archive path still names the file that was read, as it was
// read (or still nothing, for a new archive): another program may have
// written it, ignoring the lock.
bool StillAsRead(const ArchiveTarget& target);
