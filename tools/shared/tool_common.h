// What pkzip and pkunzip share: start-up on the platform's drive table,
// paths given as DOS paths or host paths, list files, the two time zones,
// exclusive temporary files and the messages on standard output.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/temp_mark.h"

// Holds any of the standard descriptors that is closed (so that no file
// opened later takes its number), then sets up the drive table from
// TULVEX_DRIVES (the program's own file found
// through /proc/self/exe, else `argv0`), installs a critical-error handler
// that reports on standard output, keeps the process's working directory
// for host paths, ignores SIGXFSZ and SIGPIPE (so that a write past a
// file-size limit or to a closed pipe fails with an error instead) and
// switches to the library's time zone. Returns 0, or 1 with a message
// already written.
int ToolInit(const char* argv0);
// The signals that ask an archiver to stop (interrupt, quit, hang-up,
// terminate, the timers, the user signals, the CPU limit): those the shell
// passes on to a running archiver when it is asked to end.
inline constexpr std::array<int, 10> kStopSignals = {SIGINT,  SIGQUIT, SIGHUP,  SIGTERM,   SIGALRM,
                                                      SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
// Holds kStopSignals for the rest of the run: called before the first
// temporary file is made, so that none is left behind half-way and an
// archive is either rewritten whole or not at all.
void HoldStopSignals();

// Time zones. libzip converts every member's DOS time through mktime and
// localtime; under UTC0 those conversions are exact inverses, so untouched
// members keep their words. Host times (file stamps) are converted in the
// host's own zone. ToolInit leaves the library zone in force.
void UseHostZone();
void UseLibraryZone();

// A path from the command line or a list file. A path holding '/' is a host
// path (relative ones against the directory the program started in);
// anything else is a DOS path, resolved through the drive table.
struct ToolPath {
    std::string given;
    std::string host;     // host path
    std::string dos;      // full DOS path; empty when the host path lies on no drive
    std::string dosName;  // DOS name of the last part (existing entries; else as created)
    bool exists = false;
    struct stat st {};    // valid when exists (links followed)
};

// Resolves `given`. With `mayBeNew` a missing last part is allowed (for a
// DOS path it must then be a legal 8.3 name). Returns 0, or 1 with a short
// reason in `error` ("File not found", "Path not found", "Invalid drive",
// "Drive not ready", "Invalid name").
int ResolveToolPath(std::string_view given, bool mayBeNew, ToolPath& out, std::string& error);

// While kept, each host folder is listed once for the DOS names of the
// files named in it by host path, instead of once for every file: for a
// run that resolves many files before it changes any of their folders.
// Turning it off forgets the listings.
void KeepFolderListings(bool keep);

// The largest list file read: far more than 500 lines of 80 characters.
constexpr off_t kMaxListFile = 1 << 20;
// The lines of a list file (CR LF or LF; a missing last line end is fine),
// CR removed, empty lines left out. A list must be a plain file of at most
// kMaxListFile bytes ("Not a file", "List file too large"). Returns 0, or 1
// with `error`.
int ReadListFile(const ToolPath& list, std::vector<std::string>& lines, std::string& error);
// An "@LIST" word of a command line: resolves LIST (a DOS or host path) and
// appends its lines to `names`; `identity`, when given, receives the list
// file's stat. Returns 0, or 1 after saying why.
int TakeListArgument(const std::string& word, std::vector<std::string>& names, struct stat* identity = nullptr);
// `text` with the letters a-z upper-cased (other bytes as they are), as
// DOS names are upper-cased.
std::string UpperAscii(std::string_view text);
// `line` without blanks (spaces, tabs) at its end, or at both ends.
std::string_view TrimEnd(std::string_view line);
std::string_view TrimBoth(std::string_view line);
// Standard input, whole; 1 when more than `limit` bytes came (the rest is
// not read) or the read failed.
int ReadStandardInput(std::string& text, size_t limit);
// Splits text at LF, a CR just before each LF (or ending the text) dropped;
// text after the last LF is the last line.
std::vector<std::string> SplitLines(std::string_view text);

// The new files' mode: 0666 less the umask.
mode_t NewFileMode();
// Host path of the directory holding `path`, and its last part.
std::string HostDirOf(const std::string& path);
std::string HostBaseOf(const std::string& path);
// Whether two stats are of one file (same device and inode).
inline bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The identity of the archive the shell read (TULVEX_EXPECT_ZIP: device,
// inode, size, modification and change time, seconds and nanoseconds, in
// decimal, times and size signed) against the file `st`. True when the
// variable is not set, or names `st` as it is; false for any difference and
// for a value that does not parse.
bool MatchesExpectedArchive(const struct stat& st);
// Makes the directory entry of a rename or removal durable. Returns 0, or
// the errno of the failure.
int SyncDirectory(const std::string& dir);

// A temporary file in a host directory, removed on every way out unless
// Keep() was called after it was renamed into place; `mark` is how it was
// marked as ours (temp_mark.h).
struct HostTemp {
    std::string path;
    TempMark mark;
    HostTemp() = default;
    HostTemp(const HostTemp&) = delete;
    HostTemp& operator=(const HostTemp&) = delete;
    ~HostTemp() { Remove(); }
    void Remove();
    void Keep() { path.clear(); }
};

// Writes all of `data` to `fd`. Returns 0, or the errno of the failure.
int WriteAll(int fd, const void* data, size_t length);

// Messages: one line on standard output, flushed at once so that the
// shell shows them as they come.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushes what was written to standard output; the first write that failed
// is remembered for FinishReports.
void FlushReports();
// The exit code of a run that ends with `code`: when a report could not be
// written (a full disk, a closed or broken output), the run has failed: a
// message on standard error (none for a broken pipe, whose reader went
// away) and `code`, or 1 where `code` said success.
int FinishReports(int code);
// The text of a host errno ("Permission denied").
const char* HostReason(int hostErrno);
// A decimal number without a sign at `at`, read past; false when there is
// none or it does not fit 64 bits.
bool TakeDecimal(const char*& at, uint64_t& value);
