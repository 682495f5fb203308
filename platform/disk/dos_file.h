// Files on DOS paths: open (binary; text mode reads CR LF and LF alike),
// stamps, removal, existence, exclusive temporary files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/disk/dos_names.h"
#include "platform/disk/temp_mark.h"

// Opens a file by DOS path with an fopen mode ("rb", "wb", "r", "w", "ab"...).
// A file to be written may be new. Returns nullptr on failure with the error
// in DosLastError(); a device-class failure runs the critical-error handler
// first.
FILE* DosOpen(const char* dosPath, const char* mode);
int DosLastError();

struct DosFileCloser {
    void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using DosFilePtr = std::unique_ptr<FILE, DosFileCloser>;

// The DOS time and date words of the file's last write (local time).
int DosGetFileStamp(const char* dosPath, uint16_t& time, uint16_t& date);

// The identity of a file (the host's device and inode numbers): two DOS
// paths, or one path at two moments, name the same file when they agree.
struct DosFileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const DosFileId&) const = default;
};
// The identity of the file a DOS path names now; 0 or an error.
int DosGetFileId(const char* dosPath, DosFileId& id);

// The DOS error of a failed host call on `drive`: kDosCriticalFail after a
// device-class failure (the critical-error handler has run; never for
// drive -1, which stands for a place on no drive), else the error the errno
// stands for (kDosFileNotFound, kDosPathNotFound, kDosTooManyOpen,
// kDosFileExists, otherwise kDosAccessDenied). The one mapping of the file
// services and the program's own files.
int DosHostFailure(int drive, int hostErrno);

// Removes a file. Returns 0, kDosFileNotFound, kDosAccessDenied ...
int DosRemove(const char* dosPath);
// What DosEraseThroughLink did.
enum LinkErase {
    kLinkNone = 0,       // `dosPath` is no link: nothing done (erase it as a file)
    kLinkErased = 1,     // the link's target and then the link are gone
    kLinkElsewhere = 2,  // the link leads to another file than `expected`: nothing done
    kLinkRefused = 3,    // one of the two cannot be removed: nothing done, `dosError` says why
};
// Erases through a symbolic link: when `dosPath` is a link whose target
// (every link followed) is the file `expected`, that file is removed, then
// the link, so that neither a dangling link nor the file under its other
// name stays. Both removals are checked first (a read-only file stays, as
// on DOS; both folders must be writable), so that a refusal leaves both as
// they were. Removing a file that another program swaps in between the
// look and the unlink is the one window left (the host has no conditional
// unlink).
int DosEraseThroughLink(const char* dosPath, const DosFileId& expected, int& dosError);

// The one routine that makes a temporary file, for the shell and the
// archivers alike: creates PREFIX<n>.$$$ in the host folder `hostDir` for
// the lowest n from 1 to 99999 that is free, exclusively and without
// following a link, mode 0600, close-on-exec, locked and marked as ours
// (temp_mark.h). A name held by a temporary file of ours that its run
// abandoned is cleared and taken; any other file or link under a name is
// never touched, and the next number is tried. `check` (may be null) is
// asked about each name first: 0 try it, 1 pass it by, -1 stop (errno
// ENAMETOOLONG). Returns the open descriptor (the lock is held until its
// last close) with the name in `name`, or -1 with errno (EEXIST when every
// number is taken).
int CreateNumberedTemp(const std::string& hostDir, std::string_view prefix, std::string& name, TempMark& mark,
                       int (*check)(const std::string& name, void* context) = nullptr, void* context = nullptr);

// True when `name` is PREFIX<n>.$$$ with n from 1 to 99999 (no leading 0).
bool IsNumberedTempName(std::string_view name, std::string_view prefix);

// Creates a new file under a name no entry of directory `dosDir` has yet
// ("TMP1.$$$", "TMP2.$$$", ...; dosDir "" is the current directory), opened
// exclusively, so an existing file or link is never followed; a TMPn.$$$
// there that a run of ours abandoned is cleared first. Writes the file's
// DOS path to `outPath` (room for kDosMaxPath + 1 bytes). Returns 0 or an error. The
// file is closed and carries no mark, since nothing holds its lock: the
// shell's temporary files are made by TempFile, which holds both.
int DosCreateTemp(const char* dosDir, char* outPath);

// Removes every file that a TempFile owns at this moment, by the host paths
// noted when each was made: for a handler of a signal that ends the
// process, where no destructor runs. Async-signal-safe (unlink only).
void RemoveLiveTempFiles();

// Owner of a temporary file: removes it on every way out, and on a signal
// that ends the process while the terminal backend runs. The file stays
// open (and locked) while it is owned, so that no other run takes it for an
// abandoned one.
struct TempFile {
    char path[kDosMaxPath + 1] = {};
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { Remove(); }
    // Creates the file (as DosCreateTemp); 0 or an error.
    int Create(const char* dosDir = "");
    void Remove();
    int fd = -1;            // open while owned: holds the lock
    TempMark mark;
};

// This unit's part of ResetPlatformState: its tables back to their start values.
void ResetDosFileState();
