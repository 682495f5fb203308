// Test support for the directory tree: a drive and a program directory on
// temporary folders, cache files written by hand, the tree as text, and a
// child that runs as an unprivileged user.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "platform/disk/program_files.h"
#include "tree/dir_tree.h"

namespace treetest {

// The uid and gid the unprivileged cases run as.
constexpr uid_t kNobody = kUnprivilegedId;

// Cache file bytes for (name, depth) records.
inline std::string CacheBytes(const std::vector<std::pair<std::string, int>>& nodes) {
    std::string bytes = "\x0E\x6A";
    for (const auto& [name, depth] : nodes) bytes += name + "\x04" + std::to_string(depth) + "\x04";
    return bytes + "\x0E";
}

// dirTree as "C:\ 0|DOS 1|UTIL 1|BIN 2".
inline std::string TreeText() {
    std::string text;
    for (int i = 0; i < TreeNodeCount(dirTree); ++i) {
        if (i) text += '|';
        text += dirTree[static_cast<size_t>(i)].name;
        text += ' ' + std::to_string(dirTree[static_cast<size_t>(i)].depth);
    }
    return text;
}

// The local date `days` from today as (year, month, day).
inline void DateFromToday(int days, int& year, int& month, int& day) {
    time_t t = std::time(nullptr) + days * 86400;
    struct tm local;
    localtime_r(&t, &local);
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
}

// Writes the cache file of drive `letter` into host folder `dir`, dated
// `days` from today, and its companion for a tree scanned from the host
// folder `driveHost` (none when that is "").
inline void WriteCacheFiles(const std::string& dir, char letter, const std::string& bytes,
                            const std::string& driveHost, int days = 0) {
    std::string base = dir + "/TULVEX" + std::string(1, letter);
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(base + ".TRE", std::ios::binary);
        out << bytes;
    }
    int year, month, day;
    DateFromToday(days, year, month, day);
    SetHostMtime(base + ".TRE", year, month, day, 12, 0, 0);
    struct stat st;
    if (driveHost.empty() || stat(driveHost.c_str(), &st) != 0) return;
    char id[kTreeIdentityMaxBytes];
    size_t size = FormatTreeIdentity(DirIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
                                     reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), id);
    std::ofstream out(base + ".TID", std::ios::binary);
    out.write(id, static_cast<std::streamsize>(size));
}

// The test's own user cache folder, where the program keeps its cache files
// when its directory is not a build's.
inline std::string UserCacheFolder() { return TestCacheHome() + "/tulvex"; }

// C: on `drive`, the program's file in `program` (so programDir is Z:\),
// marked as a build's program folder, so that the cache files are kept
// beside the program.
struct TreeDrives {
    TempDir drive, program;
    TreeDrives() {
        program.Write("tulvex", "");
        program.Write(kBuildMarkName, "");
    }
    // The cache file of `letter` as the program names it on the host, and
    // its companion.
    std::string CachePath(char letter = 'C') const {
        return program.Path(std::string("TULVEX") + letter + ".TRE");
    }
    std::string IdentityPath(char letter = 'C') const {
        return program.Path(std::string("TULVEX") + letter + ".TID");
    }
    // Writes a cache file dated `days` from today (0 today, -1 yesterday),
    // with the companion a scan of the drive's folder would write beside it.
    void WriteCache(const std::string& bytes, int days = 0, char letter = 'C') const {
        WriteCacheFiles(program.path, letter, bytes, drive.path, days);
    }
    HarnessSetup Setup(const std::vector<ScriptKey>& keys = {}) const {
        HarnessSetup setup;
        setup.drives = {{'C', drive.path}};
        setup.programHostPath = program.Path("tulvex");
        setup.keys = keys;
        return setup;
    }
};

// In a child running as root: drops to the unprivileged user for good.
// False when that is not possible (the caller reports it).
inline bool DropToNobody() { return DropPrivileges(); }

// Folders an unprivileged user must reach: world-readable and enterable
// (mkdtemp makes them owner-only).
inline void OpenToAll(const std::string& path, mode_t mode = 0755) { chmod(path.c_str(), mode); }

}  // namespace treetest
