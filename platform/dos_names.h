// DOS names for host entries and the look-up of DOS paths on the host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A legal 8.3 name: base 1-8 characters, optionally a dot and 1-3 characters,
// characters A-Z 0-9 and ! # $ % & ' ( ) - @ ^ _ ` { } ~ (upper case only).
bool IsLegalDosName(std::string_view name);

// One host directory entry with its DOS name.
struct DosNameEntry {
    std::string hostName;
    std::string dosName;
};

// Gives DOS names to `hostNames` (which need not be sorted): the upper-cased
// name where that is legal and free, else an alias BASE~N.EXT, aliases handed
// out in byte order of the host names. The result is in byte order of the
// host names.
std::vector<DosNameEntry> AssignDosNames(std::vector<std::string> hostNames);

// Resolves a DOS path (absolute, drive-relative or relative to the current
// directory) to a host path. Every component but the last must exist; the
// last may be missing when `lastMayBeNew`, in which case it is used as given
// (upper case) as the host name. Returns 0, kDosFileNotFound,
// kDosPathNotFound, kDosInvalidDrive or kDosCriticalFail (drive not ready;
// the critical-error handler has run).
int DosResolvePath(const char* dosPath, std::string& hostPath, bool lastMayBeNew = false);

// Makes `dosPath` a full path "D:\DIR\NAME.EXT" (drive, current directory,
// `.` and `..` folded). Returns 0 or an error as DosResolvePath.
int DosFullPath(const char* dosPath, std::string& fullPath);

// The DOS path of a host path, when it lies on a mapped drive. Returns 0 or
// kDosPathNotFound.
int DosPathFromHost(const std::string& hostPath, std::string& dosPath);
