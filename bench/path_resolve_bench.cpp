// Path resolution beside a crowded folder: the working directory's parent
// holds 20,000 entries. The drive table's start-up (the working directory
// and the program's own file turned into DOS paths) and one DOS path
// resolved there must not list the crowded folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/disk/drives.h"
#include "platform/disk/dos_names.h"

namespace {

struct Crowd {
    std::string root;
    Crowd() {
        char pattern[] = "/tmp/tulvex-bench-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "";
        std::filesystem::create_directories(root + "/many/work");
        for (int i = 0; i < 20000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/many/file%05d.txt", i);
            if (FILE* f = std::fopen((root + name).c_str(), "w")) std::fclose(f);
        }
        (void)!chdir((root + "/many/work").c_str());
    }
    ~Crowd() {
        (void)!chdir("/");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Crowd& TheCrowd() {
    static Crowd crowd;
    return crowd;
}

void BM_DriveStartUp(benchmark::State& state) {
    Crowd& crowd = TheCrowd();
    std::string table = "C=" + crowd.root;
    std::string program = crowd.root + "/many/work/tulvex";
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(DrivesInit(table.c_str(), program, error));
}
BENCHMARK(BM_DriveStartUp)->Unit(benchmark::kMicrosecond);

void BM_ResolveBesideTheCrowd(benchmark::State& state) {
    Crowd& crowd = TheCrowd();
    std::string error;
    DrivesInit(("C=" + crowd.root).c_str(), "", error);
    std::string host;
    for (auto _ : state) benchmark::DoNotOptimize(DosResolvePath("C:\\MANY\\WORK\\NEW.TXT", host, true));
}
BENCHMARK(BM_ResolveBesideTheCrowd)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
