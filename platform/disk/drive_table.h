// The drive table: 26 letters, each unmapped or mapped to a host directory,
// with the DOS components of a current directory each; the current drive;
// the drive mapped only for the program's own directory. A plain table: it
// knows no DOS names and walks no directory, so the name rules and the
// critical-error checks build on it, and the drives' start-up on all three.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int kDriveCount = 26;
// Drive C:, the default drive (0 = A).
constexpr int kDriveC = 2;

// Current drive, 0 = A.
int DosGetDrive();

bool DosDriveMapped(int drive);              // 0 = A
// The host directory a mapped drive stands for ("" when unmapped).
std::string DosDriveHostRoot(int drive);

// The drive table in TULVEX_DRIVES syntax, for child programs. A drive
// whose host directory holds a ';' is left out (the syntax cannot hold it).
std::string DosDrivesEnv();

// The drive (0 = A) mapped only so that the program's directory, which lies
// on no configured drive, has a DOS path; -1 when there is none. It is no
// drive for the user's files.
int DosProgramOnlyDrive();
// The drive (0 = A) mapped only for the shell's work files, when the
// current directory cannot be written (platform/work_folder.h); -1 when
// there is none. It is no drive for the user's files either.
int DosWorkOnlyDrive();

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

// For the drives' start-up (platform/drives.cpp), which fills the table.

// Every letter unmapped, C: current, no program-only drive.
void DriveTableClear();
// Maps `drive` (0 = A) to the normalized host directory `root`, at its root.
void DriveTableMap(int drive, const std::string& root);
// Maps the drives of a TULVEX_DRIVES value ("C=/dir;D=/other") into a clear
// table. Returns 0, or 1 with a one-line message in `error` for a malformed
// value (the table then holds the entries before the fault).
int DriveTableParse(std::string_view value, std::string& error);
// Gives host folder `dir` a drive of its own, from the end of the alphabet,
// so that the configured letters stay as they are. The drive, or -1 when
// every letter is taken.
int DriveTableMapFree(const std::string& dir);
// Makes `drive` (0 = A) the current drive; a letter out of range is ignored.
void DriveTableSetCurrent(int drive);
// Records `parts` as the current directory of mapped drive `drive`.
void DriveTableSetParts(int drive, const std::vector<std::string>& parts);
// Records `drive` (or -1) as the program-only drive.
void DriveTableSetProgramOnly(int drive);
// Records `drive` (or -1) as the work-only drive.
void DriveTableSetWorkOnly(int drive);
