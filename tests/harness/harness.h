// Headless test harness: runs real program code in a child process on the
// headless backend with a key script, a virtual clock and a drive table of
// temporary folders, then hands back the screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/term/headless.h"
#include "platform/term/keyboard.h"
#include "platform/term/video.h"

// A temporary host folder, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Host path of `relative` inside the folder.
    std::string Path(const std::string& relative) const;
    // Writes a file (parent folders made as needed).
    void Write(const std::string& relative, const std::string& bytes) const;
    void MakeDir(const std::string& relative) const;
};

// A tmpfs of `size` (a mount option: "size=200k") mounted at the host folder
// `at` (made when missing), unmounted on every way out. `mounted` is false
// where the process may not mount (not root); `why` then says why, for a skip.
struct SmallTmpfs {
    std::string path;
    bool mounted = false;
    std::string why;
    SmallTmpfs(const std::string& at, const char* size);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
};

// Sets a host file's modification (and access) time to a local date and
// time; `second` may run past 59 (mktime carries it). Returns true on success.
bool SetHostMtime(const std::string& path, int year, int month, int day, int hour, int minute, int second,
                  long nanoseconds = 0);
// A host file's bytes ("" when it cannot be read).
std::string ReadHostFile(const std::string& path);
// UTF-8 text of a run of code page 437 bytes, as the PC shows them.
std::string Cp437ToUtf8(const std::string& bytes);

struct HarnessSetup {
    std::vector<ScriptKey> keys;
    // Drive letter and host folder. Empty: C: on a fresh temporary folder.
    std::vector<std::pair<char, std::string>> drives;
    // Host folder the process starts in; empty: the first drive's folder.
    std::string startDir;
    int videoMode = 3;
    bool insert = false;
    // Host path of the program's own file; empty: the built shell.
    std::string programHostPath;
    // Run the shell's start-up (colour scheme, kit, handlers) before the body.
    bool startUp = true;
};

struct ScreenShot {
    std::array<uint8_t, 4000> grid{};
    int cursorRow = 0, cursorCol = 0;   // 1-based
    int startLine = 0, endLine = 0;

    uint8_t Char(int row, int col) const { return grid[GridOffset(row, col)]; }
    uint8_t Attr(int row, int col) const { return grid[GridOffset(row, col) + 1]; }
    // `length` characters from (row, col), raw code page 437 bytes.
    std::string Text(int row, int col, int length) const;
    std::string Row(int row) const { return Text(row, 1, 80); }
    bool CursorVisible() const { return (startLine & 0x20) == 0; }
    // The whole screen as UTF-8 lines, for failure messages.
    std::string Dump() const;
};

struct HarnessResult {
    enum How { Returned, Exited, KeysRanOut, Crashed } how = Crashed;
    int exitCode = -1;
    uint32_t clockMs = 0;
    ScreenShot screen;
    std::vector<ScreenShot> snapshots;  // keys marked `snapshot`, in order
    std::string report;                 // what the body wrote with Report()
    std::string stdErr;                 // the child's standard error
};

HarnessResult RunHeadless(const HarnessSetup& setup, const std::function<void()>& body);

// The user that tests needing fewer rights run as, when they run as root.
constexpr unsigned kUnprivilegedId = 65534;
// In a child process: as root, becomes user and group kUnprivilegedId for
// good (no supplementary groups); as any other user, stays (the modes alone
// refuse that user). False when the change fails. That user may not reach
// the build or the clone (under /root, say): what it runs or reads must be
// copied where it can, with CopyForAnyUser, first.
bool DropPrivileges();
// Copies the built `names` (programs, the help file) from the build's
// program folder into `dir`, which every user may enter and read, with
// modes that let every user run or read them. False when a copy fails.
bool CopyForAnyUser(const TempDir& dir, const std::vector<std::string>& names);

// The running test's own home folder and cache folder: HOME and
// XDG_CACHE_HOME point there from before the test starts (a test event
// listener makes them, empty, for every test and removes them after it),
// so that nothing under test reads or writes the developer's home. Without
// TULVEX_DRIVES the shell's C: is this home folder.
const std::string& TestHome();
const std::string& TestCacheHome();

// In a RunHeadless body: runs `action` once, when the program next waits
// for a snapshot key (the moment the user looks at a prompt), just before
// the screen is taken.
void AtNextSnapshot(std::function<void()> action);

// Every layer's tables back to their start values, and the working directory
// back to where the test program started. Runs before every test (a test
// event listener) and again in each RunHeadless child, so no test sees what
// an earlier one left. A layer with tables of its own adds its reset here.
void ResetProgramState();

// In the body: appends a formatted line to the result's report.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// In the body: leaves the child process no memory to allocate (the address
// space is capped a little above what is in use and the rest is taken), so
// that the next allocation fails. Standard output goes to /dev/null first,
// since a fatal message is also written there.
void UseUpMemory();
// The address sanitizer's allocator does not honour the address-space cap:
// tests that need UseUpMemory skip themselves in such builds.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WITHOUT_MEMORY_LIMITS() GTEST_SKIP() << "the sanitizer's allocator ignores memory limits"
#else
#define SKIP_WITHOUT_MEMORY_LIMITS() (void)0
#endif

// Key script helpers: characters of `text` as keys, and single keys.
std::vector<ScriptKey> TypeKeys(const std::string& text);
ScriptKey K(uint16_t word, uint32_t atMs = 0, bool snapshot = false);
// Snapshot marker: the screen is recorded when the program waits for `word`.
ScriptKey Snap(uint16_t word);
std::vector<ScriptKey> operator+(std::vector<ScriptKey> a, const std::vector<ScriptKey>& b);
