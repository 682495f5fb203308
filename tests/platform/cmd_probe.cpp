// A child program for the command interpreter's tests. It writes what it
// was given, one item a line, to its standard output and, when the variable
// CMD_PROBE_LOG names a file, to that file too:
//   argc=N, argv[i]=..., exe=<its own file>, cwd=..., drives=<TULVEX_DRIVES>,
//   fd N=<target> for each open descriptor, stdin=[<what it read>].
// Words it obeys: --exit=N ends with code N; --lines=N then writes N lines
// "line K"; --stderr=TEXT writes TEXT and a newline to standard error.
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string report = "argc=" + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i) report += "argv[" + std::to_string(i) + "]=" + argv[i] + "\n";

    char buffer[PATH_MAX + 1];
    ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    report += "exe=" + std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0) + "\n";
    report += std::string("cwd=") + (getcwd(buffer, sizeof buffer) ? buffer : "?") + "\n";
    const char* drives = std::getenv("TULVEX_DRIVES");
    report += std::string("drives=") + (drives ? drives : "(unset)") + "\n";

    // Descriptors first, before the log file adds one of its own.
    if (DIR* dir = opendir("/proc/self/fd")) {
        int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] == '.' || fd == own) continue;
            std::string link = std::string("/proc/self/fd/") + entry->d_name;
            length = readlink(link.c_str(), buffer, PATH_MAX);
            report += "fd " + std::to_string(fd) + "=" +
                      std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0) + "\n";
        }
        closedir(dir);
    }

    std::string input;
    while ((length = read(0, buffer, sizeof buffer)) > 0) input.append(buffer, static_cast<size_t>(length));
    report += "stdin=[" + input + "]\n";

    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    if (const char* log = std::getenv("CMD_PROBE_LOG")) {
        if (FILE* file = std::fopen(log, "wb")) {
            std::fputs(report.c_str(), file);
            std::fclose(file);
        }
    }

    int code = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--exit=", 7) == 0) code = std::atoi(argv[i] + 7);
        if (std::strncmp(argv[i], "--lines=", 8) == 0) {
            int lines = std::atoi(argv[i] + 8);
            for (int k = 1; k <= lines; ++k) std::printf("line %d\n", k);
        }
        if (std::strncmp(argv[i], "--stderr=", 9) == 0) std::fprintf(stderr, "%s\n", argv[i] + 9);
    }
    std::fflush(stdout);
    return code;
}
