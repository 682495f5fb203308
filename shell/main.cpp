// The shell's entry: sets up the machine on the real terminal and runs the
// program. Arguments are ignored.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/drives.h"
#include "platform/platform.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    (void)argc;
    PlatformConfig config;
    config.backend = Backend::Terminal;
    config.drivesEnv = std::getenv("TULVEX_DRIVES");
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        config.programHostPath = self;
    } else {
        config.programHostPath = argv[0];
    }
    std::string error;
    if (PlatformInit(config, error) != 0) {
        std::fprintf(stderr, "tulvex: %s\n", error.c_str());
        return 1;
    }
    ProgramMain(DosProgramPath());
}
