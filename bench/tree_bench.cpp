// The directory tree: a scan of a drive of 498 directories (which also
// writes its cache file) beside `find DRIVE -type d` on the same folders,
// median of interleaved runs, printed as a ratio beside its goal; then the
// load of the cache file (its folders looked at on the drive), and both
// under Google Benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk/dos_walk.h"
#include "platform/disk/drives.h"
#include "platform/term/platform.h"
#include "shell/startup.h"
#include "platform/disk/program_files.h"
#include "tree/dir_tree.h"

// Builds a throw-away drive of folders, times the shell's tree code against `find` on it, then
// hands over to Google Benchmark. main makes the drive and a program folder, starts the platform
// headless, and in each round times the bare walk, the full scan, two runs of `find` and the load
// of the cache. The scan has to come before the load, which reads the cache file the scan has
// written. The registered benchmarks work on the same drive and platform state, so they run before
// the folder is removed.
extern char** environ;

namespace {

// 83 top folders and 83 x 5 = 415 below them make 498. main's exit status expects 499 nodes, the
// root included, so that number must change together with these two.
constexpr int kTopFolders = 83;     // each with 5 sub-folders: 498 in all
constexpr int kSubFolders = 5;
constexpr int kRuns = 31;
constexpr double kGoal = 1.5;       // scan at most 1.5 x find -type d

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy to sort. With 31 values the median is the sixteenth, v[15]; an even count
// would give the upper of the two middle values.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool MakeDrive(const std::string& root) {
    for (int i = 0; i < kTopFolders; ++i)
        for (int j = 0; j < kSubFolders; ++j) {
            char path[64];
            std::snprintf(path, sizeof path, "/D%03d/S%d", i, j);
            std::error_code ec;
            // Makes the parent as well, so the top folders need no call of their own: /D082/S4
            // brings /D082 with it.
            std::filesystem::create_directories(root + path, ec);
            if (ec) return false;
        }
    return true;
}

// One run of `find folder -type d`, output to /dev/null: seconds, or -1.
double TimeFind(const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string dir = folder;
    // argv wants pointers to writable characters, hence arrays and a copy of the folder name
    // instead of literals.
    char find[] = "find", type[] = "-type", d[] = "d";
    char* argv[] = {find, dir.data(), type, d, nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int status = 0;
    // waitpid is reached only after a successful spawn, so pid is set by then. A `find` that exits
    // with an error counts as not run, since its time would not be that of a full walk.
    bool ok = posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) == 0 && waitpid(pid, &status, 0) == pid &&
              WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double seconds = Seconds(start);
    posix_spawn_file_actions_destroy(&actions);
    return ok ? seconds : -1;
}

void BM_ScanDirTree(benchmark::State& state) {
    for (auto _ : state) ScanDirTree();
}
BENCHMARK(BM_ScanDirTree)->Unit(benchmark::kMicrosecond);

void BM_LoadTreeCache(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LoadTreeCache());
}
BENCHMARK(BM_LoadTreeCache)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/tulvex-tree-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::string base = folder;
    std::string drive = base + "/drive", program = base + "/prog", empty = base + "/empty";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(empty);
    std::FILE* file = std::fopen((program + "/tulvex").c_str(), "w");
    if (file) std::fclose(file);
    // Marked as a build's program folder, so that the cache files go beside
    // the program, into this folder, and not into the user's cache.
    file = std::fopen((program + "/" + kBuildMarkName).c_str(), "w");
    if (file) std::fclose(file);
    // Stays 1 unless the measurements are reached, so a drive or platform that could not be set up
    // fails the run.
    int status = 1;
    if (MakeDrive(drive)) {
        PlatformConfig config;
        config.backend = Backend::Headless;
        std::string drives = "C=" + drive;
        // The configuration holds only a pointer into `drives`, which therefore lives in this
        // block until the benchmarks are done.
        config.drivesEnv = drives.c_str();
        config.programHostPath = program + "/tulvex";
        std::string error;
        if (chdir(drive.c_str()) == 0 && PlatformInit(config, error) == 0) {
            StartUp(DosProgramPath());
            std::vector<double> walks, scans, finds, starts, loads;
            bool findOk = true, loaded = true;
            int nodes = 0;
            for (int run = 0; run < kRuns; ++run) {
                // The walk alone (no box, no cache file), then the whole scan.
                ResetDirTreeState();
                auto start = std::chrono::steady_clock::now();
                {
                    // The inner block closes before the clock is read, so the clean-up of `root`
                    // counts as part of the walk.
                    DosFolder root;
                    if (DosOpenDriveRoot(2, root) == 0) ScanDirectory(root, 0);
                }
                walks.push_back(Seconds(start));
                start = std::chrono::steady_clock::now();
                ScanDirTree();
                scans.push_back(Seconds(start));
                nodes = TreeNodeCount(dirTree);
                // The run on the empty folder costs little but the start of the process; it is
                // subtracted below to leave the walking alone.
                double f = TimeFind(drive), e = TimeFind(empty);
                findOk = findOk && f >= 0 && e >= 0;
                finds.push_back(f);
                starts.push_back(e);
                // Emptied before the clock starts, so that the load fills the tree from the file
                // and not over the scan's result.
                dirTree = {};
                start = std::chrono::steady_clock::now();
                // The call stands on the left of && so that the cache is loaded and timed in each
                // round, even after one has failed.
                loaded = LoadTreeCache() && loaded;
                loads.push_back(Seconds(start));
            }
            double walk = Median(walks), scan = Median(scans), find = Median(finds);
            // With medians of 900 us on the drive and 500 us on the empty folder, the walking is
            // 400 us. Noise can bring this to zero or below, which the last ratio guards against.
            double findWalk = find - Median(starts);
            std::printf("tree of %d directories, median of %d interleaved runs:\n", nodes - 1, kRuns);
            if (findOk) {
                std::printf("  find -type d %.0f us (%.0f us without its start-up: find of an empty folder)\n",
                            find * 1e6, findWalk * 1e6);
                // A scan of 1,200 us beside a `find` of 900 us is 1.33 x and meets the goal. A
                // miss is only printed; it does not change the exit status.
                auto line = [&](const char* what, double t) {
                    std::printf("  %s %.0f us: %.2f x find (goal at most %.1f x)%s, %.2f x without its start-up\n",
                                what, t * 1e6, t / find, kGoal, t / find <= kGoal ? "" : "  MISSED",
                                findWalk > 0 ? t / findWalk : 0.0);
                };
                line("walk (the folders read)", walk);
                line("scan (walk, cache file written and synced)", scan);
            } else {
                std::printf("  walk %.0f us, scan (cache written) %.0f us; find -type d did not run\n", walk * 1e6,
                            scan * 1e6);
            }
            std::printf("  load of its cache file, folders looked at: %.0f us (%s)\n", Median(loads) * 1e6,
                        loaded ? "loaded" : "NOT LOADED");
            std::fflush(stdout);
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = loaded && nodes == 499 ? 0 : 1;
        } else {
            std::fprintf(stderr, "platform: %s\n", error.c_str());
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return status;
}
