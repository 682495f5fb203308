/*
 * Runs a test body in a forked child on the headless backend and brings its screen, snapshots and
 * report back through a pipe. The child reports through SendAndExit when the body returns, the
 * keys run out or the program exits, and RunHeadless reads the same fields in the same order; a
 * report cut short counts as a crash. What the child collects sits in variables of its own copy of
 * the process. A listener resets the program's state before each test, and the other helpers
 * prepare files, rights and memory.
 */
#include "harness/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "catalogue/archive.h"
#include "help/help_window.h"
#include "lists/tag_list.h"
#include "platform/disk/cp437.h"
#include "platform/disk/dos_time.h"
#include "platform/disk/drives.h"
#include "platform/term/platform.h"
#include "platform/term/video.h"
#include "screen/screen.h"
#include "shell/startup.h"
#include "tree/tree_browser.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
    char tmpl[] = "/tmp/tulvex-test-XXXXXX";
    char* made = mkdtemp(tmpl);
    // When mkdtemp fails the path stays empty, and the destructor then removes nothing.
    path = made ? made : "";
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path.empty()) {
        // Make every folder writable again so removal cannot fail half way.
        for (auto it = fs::recursive_directory_iterator(path, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
}

std::string TempDir::Path(const std::string& relative) const { return path + "/" + relative; }

void TempDir::Write(const std::string& relative, const std::string& bytes) const {
    fs::path p = Path(relative);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::MakeDir(const std::string& relative) const { fs::create_directories(Path(relative)); }

SmallTmpfs::SmallTmpfs(const std::string& at, const char* size) : path(at) {
    // The result is not checked: the folder may exist already, and one that cannot be made shows
    // up as a failed mount.
    mkdir(path.c_str(), 0755);
    if (geteuid() != 0) {
        why = "a small disk needs a tmpfs, which only root can mount";
        return;
    }
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, size) == 0;
    if (!mounted) why = std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
}

SmallTmpfs::~SmallTmpfs() {
    // MNT_DETACH takes the mount away even while a file in it is still open.
    if (mounted) umount2(path.c_str(), MNT_DETACH);
}

std::string ScreenShot::Text(int row, int col, int length) const {
    std::string text;
    for (int i = 0; i < length; ++i) {
        size_t at = GridOffset(row, col + i);
        // A run that passes the end of the grid gives only the characters before it, so the text
        // may be shorter than `length`.
        if (row < 1 || at >= grid.size()) break;
        text.push_back(static_cast<char>(grid[at]));
    }
    return text;
}

std::string Cp437ToUtf8(const std::string& bytes) {
    std::string out;
    // No code page 437 character needs more than three bytes in UTF-8.
    out.reserve(bytes.size() * 3);
    for (char c : bytes) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
    return out;
}

std::string ScreenShot::Dump() const {
    std::string out = "cursor (" + std::to_string(cursorRow) + ", " + std::to_string(cursorCol) + ")" +
                      (CursorVisible() ? "" : " hidden") + "\n";
    for (int row = 1; row <= 25; ++row) {
        char label[8];
        std::snprintf(label, sizeof label, "%2d|", row);
        out += label + Cp437ToUtf8(Row(row)) + "|\n";
    }
    return out;
}

namespace {

// The write end of the pipe, set only in a RunHeadless child.
int reportFd = -1;
std::string childReport;
std::vector<ScreenShot> childSnapshots;
std::function<void()> beforeNextSnapshot;

ScreenShot Capture() {
    ScreenShot shot;
    shot.grid = screenGrid;
    int row, col, start, end;
    BiosGetCursor(row, col, start, end);
    // The BIOS counts from 0 and ScreenShot from 1: the top left corner (0, 0) becomes (1, 1).
    shot.cursorRow = row + 1;
    shot.cursorCol = col + 1;
    shot.startLine = start;
    shot.endLine = end;
    return shot;
}

// A pipe may take fewer bytes than it is offered, so the rest is offered again until nothing is
// left.
void WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// Raw bytes will do because both ends are the same program after a fork and ScreenShot holds only
// plain values. A string or vector member would send pointers that mean nothing to the parent.
void WriteShot(const ScreenShot& shot) { WriteAll(reportFd, &shot, sizeof shot); }

// Sends how, code and clock, the last screen, the number of snapshots and the snapshots, then the
// report's length and bytes. RunHeadless reads exactly this sequence, so a change here needs the
// same change there.
[[noreturn]] void SendAndExit(HarnessResult::How how, int code) {
    int32_t header[3] = {static_cast<int32_t>(how), code, static_cast<int32_t>(HeadlessClockMs())};
    WriteAll(reportFd, header, sizeof header);
    WriteShot(Capture());
    uint32_t n = static_cast<uint32_t>(childSnapshots.size());
    WriteAll(reportFd, &n, sizeof n);
    for (const ScreenShot& shot : childSnapshots) WriteShot(shot);
    uint32_t length = static_cast<uint32_t>(childReport.size());
    WriteAll(reportFd, &length, sizeof length);
    WriteAll(reportFd, childReport.data(), length);
    close(reportFd);
    // _exit does not flush stdio, hence the calls by hand. It is used because exit() or a return
    // would run cleanup inherited from the parent, which still needs its temporary folders.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

void OnKeysExhausted() { SendAndExit(HarnessResult::KeysRanOut, 0); }
void OnExit(int code) { SendAndExit(HarnessResult::Exited, code); }
void OnSnapshot() {
    if (beforeNextSnapshot) {
        // Taken out and cleared before it runs, so that the action can itself call AtNextSnapshot
        // for the following snapshot without losing that request.
        std::function<void()> action = std::move(beforeNextSnapshot);
        beforeNextSnapshot = nullptr;
        action();
    }
    childSnapshots.push_back(Capture());
}

// Where the test program started; every test starts there.
std::string StartDirectory() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
}
// Read during static initialisation, before a test can change the working directory.
const std::string startDirectory = StartDirectory();

// Every test's own HOME and XDG_CACHE_HOME, made before it starts and removed
// after it ends, so that nothing a test runs (the shell's default drive C:,
// its tree cache, the archivers) reads or writes the developer's home.
// Removed only by the listener: a forked child that ends through exit()
// runs no destructor of it.
TempDir* testHome = nullptr;
std::string testHomePath, testCachePath;

void GiveTestItsOwnHome() {
    // Does nothing after a test that ended normally, since OnTestEnd leaves the pointer null.
    delete testHome;
    testHome = new TempDir;
    testHomePath = testHome->Path("home");
    testCachePath = testHome->Path("cache");
    testHome->MakeDir("home");
    testHome->MakeDir("cache");
    setenv("HOME", testHomePath.c_str(), 1);
    setenv("XDG_CACHE_HOME", testCachePath.c_str(), 1);
}

class CleanStateListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        GiveTestItsOwnHome();
        ResetProgramState();
    }
    // The test may have moved into its home, so the process leaves it before the folder is
    // removed.
    void OnTestEnd(const ::testing::TestInfo&) override {
        (void)!chdir(startDirectory.c_str());
        delete testHome;
        testHome = nullptr;
    }
};
// The initialiser registers the listener before main starts the tests, so main needs no call for
// it. GoogleTest owns the listener from then on.
const bool cleanStateListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CleanStateListener);
    return true;
}();

// False when the pipe ends before `size` bytes have come, as it does when the child dies without
// reporting.
bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void ResetProgramState() {
    (void)!chdir(startDirectory.c_str());
    ResetPlatformState();
    ResetScreenState();
    ResetCatalogueState();
    ResetListState();
    ResetTreeState();
    ResetHelpState();
    ResetShellState();
    // A fork copies these too, so a child must empty them or it would send what the test process
    // had gathered.
    childReport.clear();
    childSnapshots.clear();
    beforeNextSnapshot = nullptr;
}

const std::string& TestHome() { return testHomePath; }
const std::string& TestCacheHome() { return testCachePath; }

void AtNextSnapshot(std::function<void()> action) { beforeNextSnapshot = std::move(action); }

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SetHostMtime(const std::string& path, int year, int month, int day, int hour, int minute, int second,
                  long nanoseconds) {
    timespec times[2];
    // utimensat takes the access time first and the modification time second.
    times[0].tv_sec = times[1].tv_sec = LocalHostTime(year, month, day, hour, minute, second);
    times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// A line is cut at 1023 bytes. The text stays in the child's memory until SendAndExit, so a body
// that crashes loses its report.
void Report(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    childReport += line;
    childReport += '\n';
}

HarnessResult RunHeadless(const HarnessSetup& setup, const std::function<void()>& body) {
    TempDir defaultDrive;
    std::vector<std::pair<char, std::string>> drives = setup.drives;
    if (drives.empty()) drives.push_back({'C', defaultDrive.path});
    std::string env;
    // Builds the drive table as one string: C on /tmp/a and D on /tmp/b give "C=/tmp/a;D=/tmp/b".
    for (const auto& [letter, host] : drives) {
        if (!env.empty()) env += ';';
        env += letter;
        env += '=';
        env += host;
    }
    std::string startDir = setup.startDir.empty() ? drives.front().second : setup.startDir;
    std::string program = setup.programHostPath.empty() ? std::string(TULVEX_BIN_DIR) + "/tulvex"
                                                        : setup.programHostPath;
    TempDir errDir;
    std::string errPath = errDir.Path("stderr");

    int fds[2];
    HarnessResult result;
    // Close-on-exec keeps the write end out of programs the child starts; one that outlived the
    // child would otherwise hold the pipe open and keep the parent reading. If no pipe can be
    // made, the default result says Crashed with exit code -1.
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    // Text still buffered at the fork would be in both processes and come out twice, as the child
    // flushes too.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ResetProgramState();
        reportFd = fds[1];
        // A body that hangs (waiting on something the script never gives)
        // ends here instead of at the test runner's limit.
        alarm(60);
        // Standard error goes to a file rather than a second pipe, so the child can write any
        // amount without the parent having to read along.
        int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errFd >= 0) {
            dup2(errFd, 2);
            close(errFd);
        }
        // Must follow ResetProgramState, which goes back to the start directory. Leaving with 3
        // here or 4 below sends no report, so the caller sees Crashed with that number as exit
        // code.
        if (chdir(startDir.c_str()) != 0) _exit(3);
        headlessKeysExhausted = OnKeysExhausted;
        headlessExitHook = OnExit;
        headlessSnapshotHook = OnSnapshot;
        PlatformConfig config;
        config.backend = Backend::Headless;
        config.drivesEnv = env.c_str();
        config.programHostPath = program;
        config.headlessDisplayMode = setup.videoMode;
        std::string error;
        if (PlatformInit(config, error) != 0) {
            std::fprintf(stderr, "PlatformInit: %s\n", error.c_str());
            _exit(4);
        }
        BiosSetInsertState(setup.insert);
        HeadlessSetKeys(setup.keys);
        if (setup.startUp) StartUp(DosProgramPath());
        body();
        SendAndExit(HarnessResult::Returned, 0);
    }
    // While the parent held its own copy of the write end, reading would never meet the end of the
    // pipe after a crash.
    close(fds[1]);
    int32_t header[3];
    bool ok = ReadAll(fds[0], header, sizeof header) && ReadAll(fds[0], &result.screen, sizeof result.screen);
    uint32_t n = 0;
    if (ok) ok = ReadAll(fds[0], &n, sizeof n);
    for (uint32_t i = 0; ok && i < n; ++i) {
        ScreenShot shot;
        ok = ReadAll(fds[0], &shot, sizeof shot);
        if (ok) result.snapshots.push_back(shot);
    }
    uint32_t length = 0;
    if (ok) ok = ReadAll(fds[0], &length, sizeof length);
    if (ok) {
        result.report.resize(length);
        ok = ReadAll(fds[0], result.report.data(), length);
    }
    close(fds[0]);
    int status = 0;
    // Comes after the reading: a child whose report is larger than the pipe's buffer blocks until
    // it is read, and waiting first would hang both.
    waitpid(pid, &status, 0);
    result.stdErr = ReadHostFile(errPath);
    if (ok) {
        result.how = static_cast<HarnessResult::How>(header[0]);
        result.exitCode = header[1];
        result.clockMs = static_cast<uint32_t>(header[2]);
    } else {
        result.how = HarnessResult::Crashed;
        // A child ended by a signal gives the negated signal number, so a segmentation fault on
        // Linux gives -11.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    return result;
}

void UseUpMemory() {
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        dup2(devNull, 1);
        close(devNull);
    }
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    // The first number in statm is the address space in pages. With 50000 pages of 4096 bytes the
    // cap is 204800000 + 4194304 = 208994304 bytes. Only the soft limit is lowered.
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4u << 20);
    setrlimit(RLIMIT_AS, &limit);
    // Through a volatile routine pointer: an optimising build may otherwise
    // drop allocations whose results are never used.
    void* (*volatile allocate)(size_t) = std::malloc;
    // Takes blocks of 1 MiB until one fails, then of half that size, and so on down to single
    // bytes, so that the small gaps are filled as well. The blocks are kept on purpose.
    for (size_t size = 1u << 20; size > 0; size /= 2)
        while (allocate(size) != nullptr) {
        }
}

std::vector<ScriptKey> TypeKeys(const std::string& text) {
    std::vector<ScriptKey> keys;
    // Going through unsigned char keeps codes from 128 up positive where plain char is signed.
    for (unsigned char ch : text) keys.push_back(ScriptKey{KeyChar(ch), 0, false});
    return keys;
}

ScriptKey K(uint16_t word, uint32_t atMs, bool snapshot) { return ScriptKey{word, atMs, snapshot}; }
ScriptKey Snap(uint16_t word) { return ScriptKey{word, 0, true}; }

// The left side is taken by value, so a chain of + keeps extending one vector instead of copying
// it at each step.
std::vector<ScriptKey> operator+(std::vector<ScriptKey> a, const std::vector<ScriptKey>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool DropPrivileges() {
    if (geteuid() != 0) return true;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Called as root, setuid also replaces the saved user, so there is no way back.
    return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedId) == 0 && setuid(kUnprivilegedId) == 0;
}

bool CopyForAnyUser(const TempDir& dir, const std::vector<std::string>& names) {
    // mkdtemp makes the folder with mode 0700, which would keep every other user out.
    if (chmod(dir.path.c_str(), 0755) != 0) return false;
    for (const std::string& name : names) {
        std::string from = std::string(TULVEX_BIN_DIR) + "/" + name, to = dir.Path(name);
        std::error_code error;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
        // A file that can be executed in the build folder gets 0755, any other 0644. The first
        // failure ends the copying and leaves the earlier copies in place.
        if (error || chmod(to.c_str(), access(from.c_str(), X_OK) == 0 ? 0755 : 0644) != 0) return false;
    }
    return true;
}
