// The one temporary file a rewrite writes: beside the archive, under its
// name with ".$$$" added, created exclusively, locked and marked as ours
// (temp_mark.h). A file of that name that a killed run left (marked, its
// lock free) is removed first; any other file under that name is left
// alone, and the rewrite takes the next name, NAME.1.$$$ to NAME.99.$$$.
// Abandoned ones of ours under the other names are removed as well.
#pragma once

#include <string>

#include "tools/shared/archive_target.h"

// The temporary names a rewrite of `archiveHost` tries, from 0 (NAME.$$$)
// to kRewriteTempNames (NAME.99.$$$).
constexpr int kRewriteTempNames = 99;
std::string RewriteTempPath(const std::string& archiveHost, int number = 0);

// Creates the temporary file of a rewrite of `target`. On success `temp`
// owns the path (removed on every way out) and `fd` is open for reading and
// writing, holding the file's lock. Returns 0, or 1 with a message written
// (when every name is taken: "NAME.$$$ is in the way").
int CreateRewriteTemp(const ArchiveTarget& target, HostTemp& temp, int& fd);
