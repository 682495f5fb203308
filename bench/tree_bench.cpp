// The directory tree: one scan of a drive of 498 directories (which also
// writes its cache file) against loading that cache file, printed as a
// ratio from one run, then both under Google Benchmark.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/drives.h"
#include "platform/platform.h"
#include "shell/startup.h"
#include "tree/dir_tree.h"

namespace {

constexpr int kTopFolders = 83;     // each with 5 sub-folders: 498 in all
constexpr int kSubFolders = 5;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool MakeDrive(const std::string& root) {
    for (int i = 0; i < kTopFolders; ++i)
        for (int j = 0; j < kSubFolders; ++j) {
            char path[64];
            std::snprintf(path, sizeof path, "/D%03d/S%d", i, j);
            std::error_code ec;
            std::filesystem::create_directories(root + path, ec);
            if (ec) return false;
        }
    return true;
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
    std::string drive = base + "/drive", program = base + "/prog";
    std::filesystem::create_directories(program);
    std::FILE* file = std::fopen((program + "/tulvex").c_str(), "w");
    if (file) std::fclose(file);
    int status = 1;
    if (MakeDrive(drive)) {
        PlatformConfig config;
        config.backend = Backend::Headless;
        std::string drives = "C=" + drive;
        config.drivesEnv = drives.c_str();
        config.programHostPath = program + "/tulvex";
        std::string error;
        if (chdir(drive.c_str()) == 0 && PlatformInit(config, error) == 0) {
            StartUp(DosProgramPath());
            auto start = std::chrono::steady_clock::now();
            ScanDirTree();
            double scan = Seconds(start);
            int nodes = TreeNodeCount(dirTree);
            dirTree = {};
            start = std::chrono::steady_clock::now();
            bool loaded = LoadTreeCache();
            double load = Seconds(start);
            std::printf("tree of %d directories: scan %.1f us (cache written), load %.1f us (%s), "
                        "scan/load %.1f (one run)\n",
                        nodes - 1, scan * 1e6, load * 1e6, loaded ? "loaded" : "NOT LOADED",
                        load > 0 ? scan / load : 0.0);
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
