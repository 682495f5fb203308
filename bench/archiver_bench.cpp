// The archivers beside Info-ZIP on the same work, median of interleaved
// runs, printed as ratios: 200 files of 13 KB into a new archive, one
// member deleted from it, every member extracted into an empty folder.
// pkzip and pkunzip sync what they write (Info-ZIP does not), so part of
// the ratio is the price of that guarantee.
// Usage: archiver_bench [runs]   (pkzip and pkunzip are looked for beside it)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "own_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `argv` in `dir` with its output thrown away; the time it took in
// milliseconds, or -1 when it failed.
double Run(const std::vector<std::string>& argv, const std::string& dir) {
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Pair {
    const char* what;
    const char* goal;  // the ratio aimed at ("-": none set)
    std::vector<double> ours, theirs;
};

void Print(const Pair& p, bool haveInfoZip) {
    double ours = Median(p.ours), theirs = Median(p.theirs);
    if (haveInfoZip && theirs > 0)
        std::printf("  %-44s %8.1f ms  Info-ZIP %8.1f ms  %5.2f x Info-ZIP  goal %s\n", p.what, ours, theirs,
                    ours / theirs, p.goal);
    else
        std::printf("  %-44s %8.1f ms  (Info-ZIP not installed: column skipped)\n", p.what, ours);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::string bin = OwnFolder();
    if (bin.empty()) return 1;
    std::string pkzip = bin + "/pkzip", pkunzip = bin + "/pkunzip";

    char base[] = "/tmp/tulvex-archiver-bench-XXXXXX";
    if (!mkdtemp(base)) return 1;
    std::string dir = base;
    std::string src = dir + "/src";
    if (!Sh("mkdir -p " + src + " && cd " + src +
            " && for i in $(seq 1 200); do head -c 10000 /dev/urandom | base64 > F$i.TXT; done"))
        return 1;
    {
        std::ofstream list(dir + "/ADD.LST"), del(dir + "/DEL.LST");
        for (int i = 1; i <= 200; ++i) list << src << "/F" << i << ".TXT\n";
        del << "F100.TXT\n";
    }
    bool haveInfoZip = Sh("command -v zip >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1");

    // The files are named by host path, as for the 3,000 small files of
    // archivers_bench.py.
    Pair add{"add 200 files into a new archive", "<= 1.2", {}, {}};
    Pair remove{"delete one member of 200", "-", {}, {}};
    Pair extract{"extract 200 members into an empty folder", "<= 1.0", {}, {}};
    for (int i = 0; i < runs; ++i) {
        Sh("rm -rf " + dir + "/A.ZIP " + dir + "/B.ZIP " + dir + "/outa " + dir + "/outb; mkdir " + dir +
           "/outa " + dir + "/outb");
        add.ours.push_back(Run({pkzip, "-a", dir + "/A.ZIP", "@" + dir + "/ADD.LST"}, dir));
        if (haveInfoZip) {
            std::vector<std::string> zip = {"zip", "-q", dir + "/B.ZIP"};
            for (int k = 1; k <= 200; ++k) zip.push_back("F" + std::to_string(k) + ".TXT");
            add.theirs.push_back(Run(zip, src));
        }
        extract.ours.push_back(Run({pkunzip, "-o", dir + "/A.ZIP", dir + "/outa"}, dir));
        if (haveInfoZip) extract.theirs.push_back(Run({"unzip", "-qo", dir + "/B.ZIP", "-d", dir + "/outb"}, dir));
        remove.ours.push_back(Run({pkzip, "-d", dir + "/A.ZIP", "@" + dir + "/DEL.LST"}, dir));
        if (haveInfoZip) remove.theirs.push_back(Run({"zip", "-q", "-d", dir + "/B.ZIP", "F100.TXT"}, dir));
    }
    bool failed = false;
    for (const Pair* p : {&add, &remove, &extract})
        for (double ms : p->ours) failed = failed || ms < 0;
    std::printf("archivers: median of %d interleaved runs\n", runs);
    if (failed) std::printf("  (a run of pkzip or pkunzip failed: the figures below are not valid)\n");
    Print(add, haveInfoZip);
    Print(remove, haveInfoZip);
    Print(extract, haveInfoZip);
    Sh("rm -rf " + dir);
    return failed ? 1 : 0;
}
