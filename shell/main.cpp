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

#include "platform/drive_table.h"
#include "platform/drives.h"
#include "platform/platform.h"
#include "shell/startup.h"

namespace {

// The host folder and name of the archive argument; the folder with its
// links resolved. 0, or 1 with a one-line message in `error`.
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
    return 0;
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
        return 0;
    case StartAction::Help:
        std::fputs(usage.c_str(), stdout);
        return 0;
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
