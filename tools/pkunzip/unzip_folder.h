// pkunzip's output folder and the names in it: the folder as it was listed
// at the start of the run, the host name each member is written to, the
// judgement of a file in the way, and the file a member is written into
// until it takes its target's place. Everything here runs on the main
// thread only: the platform's drive and name state is built for one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/disk/temp_mark.h"

// The run's output folder and what it learned of it.
struct Extraction {
    std::string outDir;     // host folder
    int dirFd = -1;         // outDir, open for the run
    bool overwrite = false;
    mode_t umaskBits = 022;
    // Members are written into unnamed files (O_TMPFILE) that are linked in
    // once whole; false where the file system cannot.
    bool unnamedFiles = true;
    // Unnamed files are linked in by their descriptor where the kernel
    // allows it to the file's opener (it did not before Linux 6.10 without
    // a capability), else through their /proc name, a longer look-up.
    bool linkByDescriptor = true;
    // OUTDIR as it was listed at the start of the run (DOS name to host
    // name, and its host names); the files this run made count as listed
    // under their own names (`written`). The aliases a new file gives its
    // neighbours are not followed: a member is written where the folder
    // the user saw had it.
    bool listed = false;
    std::unordered_map<std::string, std::string> byDosName;
    std::unordered_set<std::string> hostNames;
    // The files this run reads (the archive, its list files): never
    // written over.
    struct stat archiveFile {};
    std::vector<struct stat> listFiles;
    // The targets written in this run, upper-cased, with the position (in
    // the picked members) of the member each came from: a second member
    // landing on one is refused. A target that is not its upper-case form
    // is in `writtenAs` too. (A name a member: kept small for archives of
    // tens of thousands.)
    struct Written {
        uint32_t position;
        bool asFolded;          // the target is its upper-case form
    };
    std::unordered_map<std::string, Written> written;
    std::unordered_set<std::string> writtenAs;
};

// Opens the output folder for the run and takes what every member needs
// (the umask, whether unnamed files can be linked in). Returns the
// descriptor (also run.dirFd), or -1 after a message.
int PrepareOutFolder(Extraction& run, const char* shownOut);
// True when `dir` is the folder this program's file lies in (beside the
// shell and pkzip): nothing is ever written there.
bool IsProgramFolder(const struct stat& dir);

// Lists OUTDIR once (its DOS names into the run's tables), removing the
// temporary files earlier runs abandoned there (marked as ours, and nobody
// holds their lock: temp_mark.h); a file of the user's under such a name
// stays.
void ListOutDir(Extraction& run);
// The host name in run.outDir a member named `shown` is written to: the
// entry whose DOS name it is, else the entry of that host name (its UTF-8
// form first, then its bytes as they stand, which older files may have),
// else a new one under the upper-case name, or under the UTF-8 form of the
// name when it is no legal 8.3 name. "" for a name that cannot be a file
// name here.
std::string TargetOf(const Extraction& run, const std::string& shown);
// The upper-cased names TargetOf may answer for `shown` once more files
// are made: a member whose target is not yet linked in and that holds one
// of them must be linked in before `shown` is looked up.
void TargetCandidates(const std::string& shown, std::vector<std::string>& out);
// Notes a file this run made under `hostName` for the picked member at
// `position`.
void NoteNewFile(Extraction& run, const std::string& hostName, uint32_t position);
// Whether OUTDIR holds `hostName`: as listed, or made by this run.
bool HoldsName(const Extraction& run, const std::string& hostName);

// An existing entry at a member's target: 0 when it may be replaced, else
// 1 (refused) or 3 (left alone), the line to report in `message`.
int JudgeExisting(const Extraction& run, const std::string& shown, const std::string& targetName,
                  const struct stat& old, std::string& message);

// The file a member is written into: unnamed (O_TMPFILE) until it is whole,
// or an exclusive PKUn.$$$ where the file system has no unnamed files. A
// file that gets a temporary name is locked and marked as ours first, and
// the lock is held until it has been renamed away (its mark is taken off
// just before): a later run removes only marked files nobody holds. The
// name, when there is one, is removed on every way out.
struct MemberFile {
    bool* linkByDescriptor = nullptr;
    int dirFd = -1;
    int fd = -1;
    std::string name;       // its temporary name in the folder, if any
    bool named = false;     // made under a name (no unnamed files here)
    TempMark mark;
    MemberFile() = default;
    MemberFile(const MemberFile&) = delete;
    MemberFile& operator=(const MemberFile&) = delete;
    ~MemberFile();

    // Returns 0, or the errno of the failure.
    int Create(Extraction& run, mode_t mode);
    // Links the unnamed file in under `target`, which must not exist.
    // Returns 0, EEXIST when something holds the name, or another errno.
    int LinkAs(const std::string& target);
    // Puts the file in place of `target`, replacing whatever stands there.
    // Returns 0 or an errno.
    int Replace(const std::string& target);
};

// Puts `file` in place of `targetName`. A file that replaces an existing
// one is on disk before the rename over it, so that a crash leaves the old
// file or the whole new one; a new name loses nothing that was there, and
// its data goes to disk as the host writes back. Returns 0 or an errno.
int ReplaceTarget(MemberFile& file, bool exists, const std::string& targetName);

// printf into a string: a report line kept until the lines before it are out.
std::string Told(const char* format, ...) __attribute__((format(printf, 1, 2)));
