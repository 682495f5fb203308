// Running pkzip and pkunzip over what a tag list tagged: the questions, the
// list file, the runs on a cleared screen and the checks after them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "lists/tag_list.h"
#include "platform/disk/dos_file.h"

// What each listed file's name stood for when the Add file list read the
// folder, by list position (the host file, through a link).
using SourceIds = std::array<DosFileId, kMaxNames>;

// RunArchiver's result when nothing ran because a tagged file's name no
// longer names the file listed ("FILES CHANGED"): the caller reads the
// folder again.
constexpr int kRunSourcesChanged = 1;

// Carries out the tags of `list` entries 0..n-1 (tagArray) on the ZIP in use.
// `mode` is kModeAdd (files of the folder `path`, which ends in a backslash
// or is a drive and colon, go into the archive: "pkzip -a", or "pkzip -m"
// when the user answers Y), kModeExtract (members into the output folder
// `path`, "pkunzip -o", then on request "pkzip -d" or erasing the archive)
// or kModeDelete (members out of the archive, "pkzip -d", or erasing the
// archive when every item is tagged; `path` is empty).
//
// The whole screen is saved first and put back on every way out. Nothing is
// run when the user presses Esc at a question, when the archive cannot be
// opened or is no longer the file that was read ("ERROR OPENING ZIP FILE"),
// when it was rewritten since it was read ("ZIP FILE CHANGED", checked
// right before each run and before the erase; it is then read again), or
// when the list file cannot be written. Each archiver run on an existing
// archive gets the identity that was read (ZipExpectEntry). Members are
// deleted after an extraction only when pkunzip succeeded and every tagged
// member's file is in the output folder and the folder's file system has
// been synced (syncExtractedFiles). The programs run by argument
// vector on a cleared screen; failures, a non-zero exit among them, are
// printed there and wait for Enter. On return the archive has been read
// again when it changed (or, after an erase, no ZIP is in use and
// memberCount is 0); the list file is gone.
//
// In Add mode `sources` (when given) holds what each listed name stood for
// when the folder was listed. Right before the run every tagged name is
// looked up again: one that now names another file, or nothing, stops the
// run ("FILES CHANGED", result kRunSourcesChanged). pkzip is handed the
// identities in TULVEX_EXPECT_FILES (SourcesExpectEntry), so that it adds,
// and with -m removes, only those files. Without `sources` the identities
// are the ones the names stand for right before the run. Returns 0 in
// every other case.
int RunArchiver(std::array<std::array<char, 13>, kMaxNames>& list, int n, const char* path, char mode,
                const SourceIds* sources = nullptr);

// The environment entry that hands pkzip the identity of each list line's
// file, in list order: "TULVEX_EXPECT_FILES=DEV:INO DEV:INO ..." (decimal),
// one entry per tagged item of `ids`.
std::string SourcesExpectEntry(const SourceIds& ids, int n);

// The argument vector of one run: `mode` as above, `move` for "pkzip -m"
// (Add only), `secondPass` for the "pkzip -d" after an extraction. `listName`
// is the list file's name, `outDir` Extract's output folder.
std::vector<std::string> ArchiverWords(char mode, bool move, bool secondPass, const char* zipPath,
                                       const char* listName, const char* outDir);
// One line of the list file, without its CR LF: for Add the file's full path
// (`dir` and `name` with exactly one backslash between them), otherwise the
// member name alone.
std::string ListFileLine(char mode, const char* dir, const char* name);

// The sync of the output folder's file system (given the open folder) that
// puts extracted files on disk before their members are deleted: syncfs;
// 0 or -1 with errno. Tests put a recorder in its place.
extern int (*syncExtractedFiles)(int folderFd);
