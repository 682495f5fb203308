// The drives' start-up and the DOS calls that move between them: the drive
// table (platform/drive_table.h) filled from TULVEX_DRIVES, the current
// drive and directories kept with the process's working directory, the
// program's own file as a DOS path.
#pragma once

#include <string>

// Builds the drive table from the value of TULVEX_DRIVES ("C=/dir;D=/other"),
// or the default table when `env` is null: C: is the user's home folder
// ($HOME; "/" when it is unset, relative or no folder). Then maps the
// program's directory as Z: when it lies on no drive, and picks the current
// drive and its current directory from the process's working directory; a
// working directory on no drive (or without DOS names that fit) gets a drive
// of its own in the same way (after the program's) and starts as the
// current drive at its root. Returns 0, or 1 with a one-line message in
// `error` for a malformed value.
int DrivesInit(const char* env, const std::string& programHostPath, std::string& error);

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

// The program's own file as a DOS path ("C:\UTIL\TULVEX.EXE").
const char* DosProgramPath();

// This unit's part of ResetPlatformState: its tables back to their start values.
void ResetDriveState();
