// The mark every temporary file of the shell and the archivers carries from
// the moment it has a name, so that a later run can tell a file an
// interrupted run of ours abandoned from a user's file of the same name.
// The names and contents of the files stay as they are: the mark is the
// extended attribute `kTempMarkAttribute`, or, where the file system has
// no extended attributes, a record of the file's device and inode (and its
// name) in the user's cache folder, under temps/. A temporary file is also
// locked (flock, exclusive) by the run that made it, for as long as that
// run holds it. A leftover is removed only when it carries the mark and
// nobody holds its lock, and only by a run that is making a temporary file
// of its own in that folder; a file without the mark is never removed, and
// the run takes another name.
#pragma once

#include <sys/types.h>

#include <string>

inline constexpr const char* kTempMarkAttribute = "user.tulvex.temp";

// How a file was marked: `record` is the host path of its record in the
// cache folder, when it was marked so.
struct TempMark {
    std::string record;
};

// $XDG_CACHE_HOME/tulvex (an absolute value only), else $HOME/.cache/tulvex;
// "" when neither gives one.
std::string UserCacheDir();

// Creates `name` in the folder open as `dirFd` (AT_FDCWD for the current
// one), exclusively and without following a link, with `mode`,
// close-on-exec, open for reading and writing, locked and marked. Where the
// file system has unnamed files, the file is made unnamed, locked and
// marked first and then linked in under `name`, so that no unmarked file of
// ours ever has the name; elsewhere (and where the link fails for another
// reason than a taken name) it is locked and marked just after it was made
// (an interruption in between leaves an unmarked file, which no run removes
// and none is blocked by). A mark that cannot be made leaves the file
// unmarked. Returns the descriptor (the lock goes with its last
// close), or -1 with errno (EEXIST when the name is taken).
int CreateMarkedTemp(int dirFd, const std::string& name, mode_t mode, TempMark& mark);

// Marks the file open as `fd` as a temporary file of ours, to be named
// `name` (for a file made some other way, before it gets that name).
void MarkTemp(int fd, const std::string& name, TempMark& mark);

// Takes the mark off the file open as `fd`, before it takes the place of a
// file of its own name (a member, an archive).
void UnmarkTemp(int fd, TempMark& mark);

// Drops the record of a marked file that was removed (nothing for an
// attribute, which goes with the file).
void DropTempMark(TempMark& mark);

// True when the file open as `fd`, named `name` in its folder, carries the
// mark.
bool HasTempMark(int fd, const std::string& name);

// Removes `name` (a path, relative to it or whole) in the folder open as
// `dirFd` when it is a temporary file
// of ours that its run abandoned: a plain file of this user that carries
// the mark and whose lock nobody holds, still the file under that name once
// its lock is taken. True when it was removed.
bool ClearAbandonedTemp(int dirFd, const std::string& name);
