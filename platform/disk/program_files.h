// Files the program keeps for itself beside its own file (the tree cache
// files), named by DOS path. They are kept there only in the build's own
// program directory (the one holding kBuildMarkName) when it can be
// written; an installed copy's directory is never written, and they live in
// the user's cache directory instead, $XDG_CACHE_HOME/tulvex or else
// $HOME/.cache/tulvex, under their upper-case DOS name, silently; reads look
// where writes go, so the choice is the same for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The mark of the build's program directory: an empty file of this name,
// which the build puts beside the programs it makes and no install copies.
// A program directory without it is an installed copy.
constexpr const char* kBuildMarkName = ".tulvex-build";

// Reads at most `capacity` bytes of the file into `buffer`, its length into
// `size` (capacity when the file is at least that long), and its DOS date
// word (the last write, local time) into `date`. Only a regular file is read.
// Returns 0, kDosFileNotFound (also when no place for it exists),
// kDosAccessDenied, kDosPathNotFound, kDosTooManyOpen, or kDosCriticalFail
// after a device failure or a drive that is not ready (the critical-error
// handler has run): host failures map as DosHostFailure maps them.
int ReadProgramFile(const char* dosPath, uint8_t* buffer, size_t capacity, size_t& size, uint16_t& date);

// Replaces the file whole with `size` bytes: they go into a new temporary
// file beside it (a hidden name, created exclusively), are synced, and the
// temporary file is renamed over the name. A link planted under the name is
// replaced, never followed; on any failure the old file stays as it was and
// the temporary file is removed. Returns 0 or an error as ReadProgramFile.
int WriteProgramFile(const char* dosPath, const uint8_t* data, size_t size);

