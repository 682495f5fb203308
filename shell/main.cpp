// The shell's entry: reads the command line, sets up the machine on the real
// terminal and runs the program. --help and --version are answered before
// any terminal is needed; an archive named on the command line has its
// folder entered first, so that the drives start there.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/platform.h"
#include "shell/startup.h"

namespace {

// The host folder and name of the archive argument; the folder with its
// links resolved. 0, or 1 with a one-line message in `error`: a folder, a
// link that cannot be followed, a name under the kernel's folders.
int ArchiveFolder(const char* archive, std::string& folder, std::string& name, std::string& error) {
    std::string path = archive;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat st;
    if (name.empty() || name == "." || name == ".." || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        error = path + ": is a folder, not a ZIP archive";
        return 1;
    }
    char real[PATH_MAX];
    if (realpath(dir.c_str(), real) == nullptr) {
        error = dir + ": " + std::strerror(errno);
        return 1;
    }
    folder = real;
    // A link that cannot be followed is no archive and no name for a new
    // one either: the new file would be made beside it under another case.
    struct stat own;
    if (lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode) && stat(path.c_str(), &st) != 0) {
        error = path + (errno == ELOOP ? ": a loop of links, not a ZIP archive"
                                       : ": a link whose target is missing, not a ZIP archive");
        return 1;
    }
    // The kernel's folders hold devices and process files, never archives;
    // reading one could block or act on a device.
    std::string file = realpath(path.c_str(), real) != nullptr ? std::string(real) : folder;
    for (const char* system : {"/dev", "/proc", "/sys"}) {
        size_t length = std::strlen(system);
        for (const std::string& where : {folder, file}) {
            if (where.compare(0, length, system) == 0 && (where.size() == length || where[length] == '/')) {
                error = path + ": under " + system + ", which holds no archives";
                return 1;
            }
        }
    }
    return 0;
}

// What --help and --version wrote, flushed: 0, or 1 when it could not be
// written (a full disk, standard output closed), said on standard error.
// A reader that went away (EPIPE, where SIGPIPE is ignored) gets no
// message; with SIGPIPE at its default the program ends by it, as quietly.
int FinishOutput() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    int error = errno != 0 ? errno : EIO;
    if (error != EPIPE) std::fprintf(stderr, "tulvex: cannot write to standard output: %s\n", std::strerror(error));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string self;
    char link[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    if (n > 0) {
        link[n] = '\0';
        self = link;
    } else {
        self = NormalizeHostPath(argv[0]);
    }

    CommandLine line = ParseCommandLine(argc, argv);
    std::string usage = UsageText(self.substr(0, self.rfind('/') + 1));
    switch (line.action) {
    case StartAction::Version:
        std::printf("tulvex %s\n", ProgramVersion());
        return FinishOutput();
    case StartAction::Help:
        std::fputs(usage.c_str(), stdout);
        return FinishOutput();
    case StartAction::Wrong:
        std::fprintf(stderr, "tulvex: %s\n%s", line.wrong.c_str(), usage.c_str());
        return 2;
    case StartAction::Run:
        break;
    }

    std::string error;
    std::string folder, name;
    if (line.archive != nullptr) {
        if (ArchiveFolder(line.archive, folder, name, error) != 0 || chdir(folder.c_str()) != 0) {
            if (error.empty()) error = folder + ": " + std::strerror(errno);
            std::fprintf(stderr, "tulvex: %s\n", error.c_str());
            return 1;
        }
    }

    PlatformConfig config;
    config.backend = Backend::Terminal;
    config.drivesEnv = std::getenv("TULVEX_DRIVES");
    config.programHostPath = self;
    if (PlatformInit(config, error) != 0) {
        std::fprintf(stderr, "tulvex: %s\n", error.c_str());
        return 1;
    }
    if (line.archive == nullptr) ProgramMain(DosProgramPath());
    std::string text = ArchiveArgumentText(folder, name);
    ProgramMain(DosProgramPath(), text.c_str());
}
