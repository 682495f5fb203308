// Drives: 26 letters, each unmapped or mapped to a host directory, with a
// current directory each; the current drive; the program's own directory.
#pragma once

#include <string>
#include <vector>

constexpr int kDriveCount = 26;

// Builds the drive table from the value of TULVEX_DRIVES ("C=/dir;D=/other"),
// or the default table (C: = "/") when `env` is null. Then maps the program's
// directory as Z: when it lies on no drive, and picks the current drive and
// its current directory from the process's working directory. With
// `mapWorkingDir` a working directory on no drive gets a drive of its own in
// the same way (after the program's), and starts as the current drive.
// Returns 0, or 1 with a one-line message in `error` for a malformed value.
int DrivesInit(const char* env, const std::string& programHostPath, std::string& error,
               bool mapWorkingDir = false);

// Current drive, 0 = A.
int DosGetDrive();
// Selects `drive` (0 = A) when it is mapped; an unmapped letter leaves the
// current drive unchanged. Returns the number of logical drives, 26.
int DosSetDrive(int drive);

// Current directory of drive `driveNumber` (0 = the current drive, 1 = A),
// without drive and leading backslash ("UTIL\SUB"; "" at the root), into
// `out` (room for 65 bytes). Returns 0, kDosInvalidDrive for an unmapped
// letter, kDosCriticalFail after a critical error (drive not ready).
int DosGetCurDir(int driveNumber, char* out);

// Changes the current directory of the drive `path` names (or of the current
// drive). Returns 0, kDosPathNotFound, kDosInvalidDrive or kDosCriticalFail.
int DosChDir(const char* path);

bool DosDriveMapped(int drive);              // 0 = A
// The host directory a mapped drive stands for ("" when unmapped).
std::string DosDriveHostRoot(int drive);

// The drive table in TULVEX_DRIVES syntax, for child programs. A drive
// whose host directory holds a ';' is left out (the syntax cannot hold it).
std::string DosDrivesEnv();

// The program's own file as a DOS path ("C:\UTIL\TULVEX.EXE").
const char* DosProgramPath();
// The drive (0 = A) mapped only so that the program's directory, which lies
// on no configured drive, has a DOS path; -1 when there is none. It is no
// drive for the user's files.
int DosProgramOnlyDrive();

// For the platform's disk services.

// The DOS components of drive `drive`'s (0 = A) current directory, from the
// root ({} at the root, and for an unmapped letter).
const std::vector<std::string>& DriveCurrentParts(int drive);
// `path` made absolute (against the process's working directory when
// relative) with ".", ".." and repeated slashes folded lexically; "/" for the
// host root, never a trailing slash.
std::string NormalizeHostPath(const std::string& path);
// The drive whose host directory (as given, or with its links resolved) is
// the longest prefix of the normalized host path `hostPath`, and the host
// components of the rest. -1 when it lies on no drive.
int DriveOfHostPath(const std::string& hostPath, std::vector<std::string>& rest);

