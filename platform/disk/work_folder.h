// Where the shell makes its work files (the list file of a run, the comment
// screen's files): where the user can write, so that an archive in a folder
// the user may only read can still be viewed and extracted.
#pragma once

// The DOS folder for a new work file, for TempFile::Create: "" (the current
// directory) when the process may write there (looked at with faccessat and
// statvfs before anything is written, so that a read-only place meets no
// write error); otherwise the root of a drive mapped to a folder of the
// user's own, $XDG_CACHE_HOME/tulvex/work or else ~/.cache/tulvex/work (made
// owner-only on first need), such as "Y:". That drive is mapped as the
// program's directory is (the highest free letter, passed to the archivers
// with the rest of the table) and is no drive for the user's files. "" too
// when there is no such folder: the file is then tried in the current
// directory, and its failure is reported as before.
const char* WorkFolder();

// How a command line names the work file `dosPath`: its bare name when it
// lies in the current directory, its whole DOS path ("Y:\TMP1.$$$") on the
// work drive.
const char* WorkFileName(const char* dosPath);
