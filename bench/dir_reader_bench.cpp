// The host directory reader on a folder of 20,000 entries (a quarter of
// them with names that need an alias): DOS names alone, names with
// attributes, and a DOS search over all of it, beside a bare readdir.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/disk/dos_search.h"
#include "platform/term/platform.h"

namespace {

constexpr int kEntries = 20000;

// Owns the test directory from construction to destruction. When mkdtemp fails, path stays empty
// and the destructor then removes nothing.
struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/tulvex-dir-bench-XXXXXX";
        if (!mkdtemp(name)) return;
        path = name;
        for (int i = 0; i < kEntries; ++i) {
            // Every fourth index gets the long form with spaces and a four-letter extension: 8
            // gives "Long Name Number 8.text", 9 gives "F9.DAT". The files stay empty, since only
            // directory entries are read.
            std::string file = i % 4 == 0 ? "Long Name Number " + std::to_string(i) + ".text"
                                          : "F" + std::to_string(i) + ".DAT";
            int fd = open((path + "/" + file).c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) close(fd);
        }
    }
    ~Folder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
};

// Built on the first call and shared by the benchmarks until exit. Each one calls this ahead of
// its timing loop, so creating the files is not measured.
Folder& TheFolder() {
    static Folder folder;
    // Runs once, and has to follow the folder's construction because drive C is mapped to its
    // path.
    static bool ready = [] {
        PlatformConfig config;
        config.backend = Backend::Headless;
        std::string drives = "C=" + folder.path;
        config.drivesEnv = drives.c_str();
        std::string error;
        return PlatformInit(config, error) == 0;
    }();
    (void)ready;
    return folder;
}

void BM_Readdir(benchmark::State& state) {
    const std::string& path = TheFolder().path;
    for (auto _ : state) {
        DIR* dir = opendir(path.c_str());
        // readdir also returns "." and "..", so a full folder counts 20,002 here.
        int count = 0;
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_Readdir)->Unit(benchmark::kMillisecond);

void BM_ListDosNames(benchmark::State& state) {
    const std::string& path = TheFolder().path;
    std::vector<DosNameEntry> names;
    for (auto _ : state) {
        names.clear();
        benchmark::DoNotOptimize(ListDosNames(path, names));
    }
    // Set after the loop, so it reports the last pass and costs no measured time.
    state.counters["entries"] = static_cast<double>(names.size());
}
BENCHMARK(BM_ListDosNames)->Unit(benchmark::kMillisecond);

void BM_ListDosDir(benchmark::State& state) {
    const std::string& path = TheFolder().path;
    std::vector<DosDirEntry> entries;
    for (auto _ : state) {
        entries.clear();
        benchmark::DoNotOptimize(ListDosDir(path, entries));
    }
}
BENCHMARK(BM_ListDosDir)->Unit(benchmark::kMillisecond);

void BM_DosSearchAll(benchmark::State& state) {
    // Called for its effect alone: the search below goes through C:, which must be mapped first.
    TheFolder();
    for (auto _ : state) {
        DosFind find{};
        int count = 0;
        for (int rc = DosFindFirst("C:\\*.*", 0x16, find); rc == 0; rc = DosFindNext(find)) ++count;
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_DosSearchAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
