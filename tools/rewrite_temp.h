// The one temporary file a rewrite writes: beside the archive, under its
// name with ".$$$" added, created exclusively. A file of that name that a
// run killed half-way left is removed first; under the archive's lock no
// other run can be writing it.
#pragma once

#include <string>

#include "tools/archive_target.h"

// The temporary file a rewrite of `archiveHost` writes.
std::string RewriteTempPath(const std::string& archiveHost);

// Creates the temporary file of a rewrite of `target` (mode 0600), after
// removing a stale one: only a plain file of this user that is empty or
// starts like an archive is taken for one. On success `temp` owns the
// path (removed on every way out) and `fd` is open for reading and
// writing. Returns 0, or 1 with a message written (another file in the
// way is left alone).
int CreateRewriteTemp(const ArchiveTarget& target, HostTemp& temp, int& fd);
