// The directory tree of the work drive (DirTree) and its cache file, one per
// drive, so that a hard disk is scanned at most once a day.
#pragma once

#include <cstddef>

#include "platform/disk/dos_walk.h"
#include "tree/tree_cache.h"

// Upper-case letter of the drive the tree describes; start-up sets it to
// the drive current then, the drive choice of the tree browser changes it.
extern char workDrive;
// Upper-case letter of the drive current at start-up (start-up sets it).
extern char startDrive;

// Depth-first, pre-order, root first; siblings in search order; the first
// empty name ends the tree. Always describes the work drive.
extern TreeTable dirTree;

// Fills dirTree for the work drive, which is the current drive: from the
// drive's cache file when it is usable and `force` is false, else by one
// scan. Afterwards the work drive is current with the directory that was
// current before.
void ObtainDirTree(bool force);

// Reads the work drive's cache file into dirTree. True when loaded; false
// when not usable: drive A: or B:, no file, Abort at a critical error, a
// file not written today, any content the scan would not have written
// (see ParseTreeCache), no companion naming the folder the drive is now and
// these bytes (TreeIdentityMatches: scanned from another folder), a folder
// in it that is no folder on the drive now, or a tree that lacks the part
// of the way to the current directory (or to the ZIP in use's folder) that
// a scan would hold. dirTree is unchanged on false.
bool LoadTreeCache();

// Shows the "Reading directories" box on the terminal (left there: the tree
// pane covers it), scans the work drive into dirTree and writes the cache
// file, unless the scan met a failure (a directory that could not be
// entered or listed, a listing that failed part way, a drive not ready).
// The folders on the way to the current directory and to the ZIP in use's
// folder, and their sub-folders, are held first; the rest of the drive
// fills the places they leave, in depth-first order. No current directory
// changes: the work drive is left current with the directory it had.
void ScanDirTree();

// One level of the scan: `folder` (open, at `depth`; the root at 0) has its
// sub-directories stored at `depth` + 1, in search order, each scanned in
// turn (called alone, the walk takes the first places in depth-first
// order; within ScanDirTree, the ways' folders keep theirs). A directory
// that cannot be entered or listed stays a leaf; one already entered
// higher up (a link back up the tree) is not entered again; a
// sub-directory whose path would pass 64 characters is left out.
void ScanDirectory(DosFolder& folder, int depth);

// Writes dirTree to the work drive's cache file, whole or not at all, then
// its companion for the folder the scan opened (else the drive's root as
// it is now). A file that cannot be written is no error.
void WriteTreeCache();

// The cache file's DOS path: the program's directory, "tulvex", the drive
// letter, ".tre" ("Z:\\BIN\\tulvexC.tre").
void TreeCachePath(char drive, char* out, size_t room);
// Its companion's ("Z:\\BIN\\tulvexC.tid"): the host folder the tree was
// scanned from (see tree/tree_cache.h).
void TreeIdentityPath(char drive, char* out, size_t room);

// This unit's part of ResetTreeState: work drive C:, an empty tree and no
// scan in progress.
void ResetDirTreeState();
