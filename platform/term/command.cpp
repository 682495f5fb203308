// The command interpreter. A line becomes an argument vector handed to
// execve in a forked child; no host shell ever sees it, so nothing a user
// typed can turn into shell syntax.
#include "platform/term/command.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/term/backend.h"
#include "platform/term/console.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/dos_search.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/video.h"

extern char** environ;

namespace {


// Owner of a host file descriptor.
struct HostFd {
    int fd = -1;
    HostFd() = default;
    explicit HostFd(int value) : fd(value) {}
    HostFd(const HostFd&) = delete;
    HostFd& operator=(const HostFd&) = delete;
    ~HostFd() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

void Say(const char* message) {
    ConsolePuts(message);
    FlushScreen();
}

// The interpreter's words for a failed DOS path look-up. A critical error
// has already been shown by its handler.
void SayPathError(int error) {
    switch (error) {
    case kDosCriticalFail: break;
    case kDosPathNotFound: Say("Path not found\r\n"); break;
    case kDosInvalidDrive: Say("Invalid drive specification\r\n"); break;
    case kDosAccessDenied: Say("Access denied\r\n"); break;
    default: Say("File not found\r\n"); break;
    }
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (DosUpper(a[i]) != DosUpper(b[i])) return false;
    return true;
}

bool IsExecutableFile(const std::string& hostPath) {
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return access(hostPath.c_str(), X_OK) == 0;
}

// `erase PATH`: every ordinary file that matches PATH (DOS wildcards) is
// removed. 0 when all matches went, 1 otherwise.
int Erase(const std::vector<std::string>& words) {
    if (words.size() < 2) {
        Say("Required parameter missing\r\n");
        return 1;
    }
    if (words.size() > 2) {
        Say("Too many parameters\r\n");
        return 1;
    }
    const std::string& pattern = words[1];
    DosFind find;
    int error = DosFindFirst(pattern.c_str(), 0, find);
    if (error == kDosFileNotFound || error == kDosNoMoreFiles) {
        Say("File not found\r\n");
        return 1;
    }
    if (error != 0) {
        SayPathError(error);
        return 1;
    }
    // The matches are removed by their directory part plus the DOS name found
    // (paths may separate their parts with '/' as well as '\\').
    size_t cut = pattern.find_last_of("\\/:");
    std::string directory = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    std::vector<std::string> names;
    do names.push_back(find.name);
    while (DosFindNext(find) == 0);
    int result = 0;
    for (const std::string& name : names) {
        std::string path = directory + name;
        error = DosRemove(path.c_str());
        if (error != 0) {
            SayPathError(error);
            result = 1;
        }
    }
    return result;
}

// Standard input of the child: the named DOS file, or /dev/null.
int OpenInput(const CommandWords& command, HostFd& input) {
    std::string hostPath = "/dev/null";
    if (command.hasInput) {
        int error = DosResolvePath(command.inputPath.c_str(), hostPath);
        if (error != 0) {
            SayPathError(error);
            return 1;
        }
    }
    int fd;
    do fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SayPathError(errno == EACCES ? kDosAccessDenied : kDosFileNotFound);
        return 1;
    }
    input.fd = fd;
    // A directory opens on the host, but is no file to read, as on DOS.
    struct stat info;
    if (command.hasInput && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        input.Close();
        SayPathError(kDosAccessDenied);
        return 1;
    }
    return 0;
}

// An executable regular file of `directory` named `word` in any letter case.
// The exact spelling wins over other spellings; among those, byte order.
bool FindInDirectory(const std::string& directory, const std::string& word, std::string& hostPath) {
    std::string exact = HostJoin(directory, word);
    if (IsExecutableFile(exact)) {
        hostPath = exact;
        return true;
    }
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return false;
    std::string best;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!EqualNoCase(name, word)) continue;
        std::string candidate = HostJoin(directory, std::string(name));
        if (!IsExecutableFile(candidate)) continue;
        if (best.empty() || candidate < best) best = candidate;
    }
    closedir(dir);
    if (best.empty()) return false;
    hostPath = best;
    return true;
}

// The host directory of the program's own file, through the drive table.
bool ProgramHostDirectory(std::string& hostDir) {
    std::string dosPath = DosProgramPath();
    size_t cut = dosPath.find_last_of('\\');
    if (cut == std::string::npos) return false;
    std::string dosDir = dosPath.substr(0, cut + 1);
    return DosResolvePath(dosDir.c_str(), hostDir) == 0 && !hostDir.empty();
}

// The host file that the program word names: the program's own directory
// (any letter case), then each absolute directory of PATH (as spelt, then in
// lower case). Relative and empty PATH entries stand for the current
// directory and are skipped. A word holding a path separator or a drive is
// refused, so nothing is ever run from the current directory.
bool FindProgram(const std::string& word, std::string& hostPath) {
    if (word.find_first_of("/\\:") != std::string::npos) return false;
    if (word == "." || word == "..") return false;
    std::string programDir;
    if (ProgramHostDirectory(programDir) && FindInDirectory(programDir, word, hostPath)) return true;

    const char* pathEnv = std::getenv("PATH");
    std::string searchPath;
    if (pathEnv != nullptr) {
        searchPath = pathEnv;
    } else {
        size_t size = confstr(_CS_PATH, nullptr, 0);
        if (size > 0) {
            searchPath.resize(size);
            confstr(_CS_PATH, searchPath.data(), size);
            searchPath.resize(size - 1);
        }
    }
    std::string lower = word;
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    size_t start = 0;
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        std::string directory = searchPath.substr(start, end - start);
        start = end + 1;
        if (directory.empty() || directory[0] != '/') continue;
        const std::string* spellings[] = {&word, &lower};
        for (const std::string* name : spellings) {
            std::string candidate = HostJoin(directory, *name);
            if (IsExecutableFile(candidate)) {
                hostPath = candidate;
                return true;
            }
        }
    }
    return false;
}

// The name part of an environment entry, with its '='.
std::string_view EntryKey(std::string_view entry) {
    size_t equals = entry.find('=');
    return equals == std::string_view::npos ? entry : entry.substr(0, equals + 1);
}

// The child's environment: ours, with TULVEX_DRIVES describing the drive
// table in force and the command's own variables over ours. An expected
// archive or source identity is only ever the one the caller gives for this
// run: one inherited by the shell would make an archiver judge other files.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> variables;
    constexpr std::string_view kDrivesKey = "TULVEX_DRIVES=";
    constexpr std::string_view kExpectKey = "TULVEX_EXPECT_ZIP=";
    constexpr std::string_view kExpectFilesKey = "TULVEX_EXPECT_FILES=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with(kDrivesKey) || text.starts_with(kExpectKey) || text.starts_with(kExpectFilesKey))
            continue;
        bool replaced = false;
        for (const std::string& mine : extra) replaced |= EntryKey(mine) == EntryKey(text);
        if (!replaced) variables.push_back(*entry);
    }
    variables.push_back(std::string(kDrivesKey) + DosDrivesEnv());
    for (const std::string& mine : extra) variables.push_back(mine);
    return variables;
}

std::vector<char*> PointerVector(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Between fork and exec: only async-signal-safe calls. False when the
// descriptor could not be put in place.
bool MoveFd(int from, int to) {
    if (from == to) {
        int flags = fcntl(to, F_GETFD);
        return flags >= 0 && fcntl(to, F_SETFD, flags & ~FD_CLOEXEC) == 0;
    }
    int done;
    do done = dup2(from, to);
    while (done < 0 && errno == EINTR);
    return done == to;
}

[[noreturn]] void ChildFailed(int errorReport) {
    int error = errno;
    ssize_t ignored = write(errorReport, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

}  // namespace

void ExecChild(const char* path, char* const* argv, char* const* envp, int input, int output, int errorReport) {
    // A handler of the shell (the terminal's, the forwarding one) must not
    // run here between the unmasking and exec; ignored signals stay ignored.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) != 0) continue;
        if ((action.sa_flags & SA_SIGINFO) == 0 && (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN))
            continue;
        signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // A program given the wrong descriptors would read or write what it
    // must not: it is not run at all.
    if (!MoveFd(input, 0) || !MoveFd(output, 1) || !MoveFd(output, 2)) ChildFailed(errorReport);
    execve(path, argv, envp);
    ChildFailed(errorReport);
}

namespace {

// Copies the child's output to the console as it arrives. The console takes
// a lone LF as a newline, so host programs' lines start at column 1.
void CopyOutput(int fd) {
    char input[4096];
    for (;;) {
        ssize_t count = read(fd, input, sizeof input);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        ConsoleWrite(input, static_cast<size_t>(count));
        FlushScreen();
    }
}

// Reads what the child reported before exec: 0 when exec succeeded (the
// report pipe closed with it), else the errno of the failed exec.
int ExecOutcome(int fd) {
    int error = 0;
    ssize_t count;
    do count = read(fd, &error, sizeof error);
    while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// The child's exit code, 128 + the signal that ended it (`endedBy` set to
// that signal), or -1.
int WaitChild(pid_t pid, int& endedBy) {
    int status = 0;
    pid_t done;
    do done = waitpid(pid, &status, 0);
    while (done < 0 && errno == EINTR);
    endedBy = 0;
    if (done < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        endedBy = WTERMSIG(status);
        return 128 + endedBy;
    }
    return -1;
}

// A program killed by a signal cannot say so itself: its report on the
// console ends with a line that names the signal.
void SayEndedBy(const std::string& program, int sig) {
    std::string name = program.substr(program.rfind('/') + 1);
    char line[160];
    std::snprintf(line, sizeof line, "\r\n%.40s: ended by signal %d (%s)\r\n", name.c_str(), sig, strsignal(sig));
    Say(line);
}

volatile sig_atomic_t runningChild = 0;    // its pid, 0 when none
volatile sig_atomic_t caughtSignal = 0;

void PassOn(int sig) {
    int savedErrno = errno;   // a kill that fails must not change the interrupted code's
    caughtSignal = sig;
    pid_t pid = runningChild;
    if (pid > 0) kill(pid, sig);
    errno = savedErrno;
}

// From before the fork until the child has been waited for: the handlers
// that pass the signals on. A signal that came is taken afterwards, through
// what was in place before (the terminal backend restores the terminal),
// once the temporary files still open are gone.
struct PassSignalsOn {
    PassSignalsOn() {
        // Every signal waits until the child has put the shell's handlers
        // back to their defaults (ExecChild): none of them (the terminal's
        // restore, the removal of temporary files) may run in the child.
        sigset_t set;
        sigfillset(&set);
        sigprocmask(SIG_BLOCK, &set, &savedMask);
        caughtSignal = 0;
        struct sigaction action{};
        sigemptyset(&action.sa_mask);
        action.sa_handler = PassOn;
        for (size_t i = 0; i < kPassedOnSignals.size(); ++i) {
            sigaction(kPassedOnSignals[i], nullptr, &saved[i]);
            // Ignored by whoever started the shell (nohup): the child
            // inherits the ignoring, as it always did.
            installed[i] = saved[i].sa_handler != SIG_IGN && sigaction(kPassedOnSignals[i], &action, nullptr) == 0;
        }
    }
    // The child runs (pid > 0) or could not be made: signals come through.
    void Started(pid_t pid) {
        runningChild = pid > 0 ? pid : 0;
        sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    }
    ~PassSignalsOn() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kPassedOnSignals) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        runningChild = 0;
        for (size_t i = 0; i < kPassedOnSignals.size(); ++i)
            if (installed[i]) sigaction(kPassedOnSignals[i], &saved[i], nullptr);
        int sig = caughtSignal;
        caughtSignal = 0;
        sigprocmask(SIG_SETMASK, &savedMask, nullptr);
        if (sig != 0) {
            RemoveLiveTempFiles();
            raise(sig);
        }
    }
    PassSignalsOn(const PassSignalsOn&) = delete;
    PassSignalsOn& operator=(const PassSignalsOn&) = delete;

    sigset_t savedMask;
    std::array<struct sigaction, kPassedOnSignals.size()> saved{};
    std::array<bool, kPassedOnSignals.size()> installed{};
};

int RunProgram(const std::string& hostPath, std::vector<std::string> words, int input,
               const std::vector<std::string>& extra) {
    std::vector<std::string> environment = ChildEnvironment(extra);
    std::vector<char*> argv = PointerVector(words);
    std::vector<char*> envp = PointerVector(environment);

    int outPipe[2], reportPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        Say("Bad command or file name\r\n");
        return -1;
    }
    HostFd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (pipe2(reportPipe, O_CLOEXEC) != 0) {
        Say("Bad command or file name\r\n");
        return -1;
    }
    HostFd reportRead(reportPipe[0]), reportWrite(reportPipe[1]);

    FlushScreen();
    if (backendOps.suspend) backendOps.suspend();
    int code = -1, endedBy = 0;
    bool ran = false;
    {
        PassSignalsOn passing;
        pid_t pid = fork();
        if (pid == 0) ExecChild(hostPath.c_str(), argv.data(), envp.data(), input, outWrite.fd, reportWrite.fd);
        passing.Started(pid);
        if (pid > 0) {
            outWrite.Close();
            reportWrite.Close();
            ran = ExecOutcome(reportRead.fd) == 0;
            CopyOutput(outRead.fd);
            code = WaitChild(pid, endedBy);
        }
    }
    if (backendOps.resume) backendOps.resume();
    if (!ran) {
        Say("Bad command or file name\r\n");
        code = -1;
    } else if (endedBy != 0) {
        SayEndedBy(words.empty() ? hostPath : words[0], endedBy);
    }
    FlushScreen();
    return code;
}

}  // namespace

int RunCommand(const CommandWords& command) {
    if (command.words.empty()) return 0;
    HostFd input;
    if (OpenInput(command, input) != 0) return -1;
    if (EqualNoCase(command.words[0], "erase")) return Erase(command.words);
    std::string hostPath;
    if (!FindProgram(command.words[0], hostPath)) {
        Say("Bad command or file name\r\n");
        return -1;
    }
    return RunProgram(hostPath, command.words, input.fd, command.environment);
}
