// Running the built archivers (and Info-ZIP) by argument vector on a drive
// table of temporary folders, and reading their archives back, with the
// shell's own reader among other ways.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "harness/harness.h"
#include "platform/drive_fixture.h"
#include "platform/disk/dos_time.h"
#include "platform/disk/temp_mark.h"

namespace archiver_support {

struct ToolRun {
    int exitCode = -1;
    std::string out;    // standard output and error together
};

struct ToolEnv {
    std::string drives;         // TULVEX_DRIVES
    std::string cwd;
    std::string input;          // standard input
    bool unprivileged = false;  // run as nobody when the tests run as root
    std::string tz;             // TZ for the child, when not empty
    long fileSizeLimit = 0;     // RLIMIT_FSIZE for the child in bytes, when not 0
    std::vector<std::pair<std::string, std::string>> extraEnv = {};  // more variables for the child
};

// Runs `args` (args[0] a path, or a name found on PATH), output collected.
inline ToolRun RunTool(const std::vector<std::string>& args, const ToolEnv& env) {
    ToolRun run;
    TempDir work;
    work.Write("input", env.input);
    chmod(work.path.c_str(), 0755);
    chmod(work.Path("input").c_str(), 0644);
    // A user without privileges may not reach the build (a checkout in
    // /root, say): the program runs from a copy in the world-readable work
    // folder instead.
    std::vector<std::string> argsRun = args;
    if (env.unprivileged && geteuid() == 0 && !args.empty() && args[0].find('/') != std::string::npos) {
        std::string copy = work.Path(std::filesystem::path(args[0]).filename().string());
        std::error_code error;
        std::filesystem::copy_file(args[0], copy, error);
        if (error || chmod(copy.c_str(), 0755) != 0) return run;
        argsRun[0] = copy;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        int in = open(work.Path("input").c_str(), O_RDONLY);
        if (in < 0 || (!env.cwd.empty() && chdir(env.cwd.c_str()) != 0)) _exit(126);
        dup2(in, 0);
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        if (env.unprivileged && !DropPrivileges()) _exit(125);
        if (!env.drives.empty()) setenv("TULVEX_DRIVES", env.drives.c_str(), 1);
        if (!env.tz.empty()) setenv("TZ", env.tz.c_str(), 1);
        for (const auto& [name, value] : env.extraEnv) setenv(name.c_str(), value.c_str(), 1);
        if (env.fileSizeLimit > 0) {
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(env.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
        }
        std::vector<char*> argv;
        for (const std::string& a : argsRun) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

inline std::string Program(const char* name) { return std::string(TULVEX_BIN_DIR) + "/" + name; }

inline void WriteHost(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that deflate cannot shrink (a fixed pseudo-random sequence).
inline std::string NoiseBytes(size_t length, uint32_t seed = 12345) {
    std::string bytes(length, '\0');
    for (char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

inline void SetMtime(const std::string& path, time_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline struct stat StatOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st;
}

inline bool SameMtime(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Gives the file at `path` the mark a run of ours gives its temporary
// files (as the run that made it and was then killed did).
inline void MarkAsOurTemp(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    TempMark mark;
    MarkTemp(fd, path.substr(path.rfind('/') + 1), mark);
    close(fd);
}

// True when the file at `path` carries that mark.
inline bool HasOurTempMark(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool marked = HasTempMark(fd, path.substr(path.rfind('/') + 1));
    close(fd);
    return marked;
}

// An environment variable for the programs run while it lives.
struct ScopedEnv {
    const char* name;
    ScopedEnv(const char* variable, const std::string& value) : name(variable) { setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

// Entry names of a host folder, sorted.
inline std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Writes an archive with libzip: (name, data, comment) in this order, each
// stored (so their bytes can be found in the file) or deflated.
struct FixtureMember {
    std::string name, data, comment;
};
inline void MakeArchive(const std::string& path, const std::vector<FixtureMember>& members, bool store = true) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const FixtureMember& m : members) {
        zip_source_t* source = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
        zip_int64_t index = zip_file_add(za, m.name.c_str(), source, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << m.name;
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (!m.comment.empty())
            zip_file_set_comment(za, static_cast<zip_uint64_t>(index), m.comment.data(),
                                 static_cast<zip_uint16_t>(m.comment.size()), ZIP_FL_ENC_CP437);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// C: and D: on two temporary folders; the archivers run with that table,
// starting in C:'s folder, and the shell's reader runs in-process on it.
class ArchiverTest : public DriveFixture {
protected:
    std::string Drives() const { return "C=" + c.path + ";D=" + d.path; }

    void SetUp() override {
        DriveFixture::SetUp();
        Init();
    }

    // RLIMIT_FSIZE of the programs run, when not 0.
    long fileSizeLimit = 0;

    ToolRun Run(const char* program, std::vector<std::string> args, const std::string& input = "",
                bool unprivileged = false, const std::string& tz = "") {
        args.insert(args.begin(), Program(program));
        return RunTool(args, ToolEnv{Drives(), c.path, input, unprivileged, tz, fileSizeLimit, {}});
    }
    ToolRun Pkzip(std::vector<std::string> args, const std::string& input = "") {
        return Run("pkzip", std::move(args), input);
    }
    ToolRun Pkunzip(std::vector<std::string> args) { return Run("pkunzip", std::move(args)); }
    // An Info-ZIP program run in C:'s folder.
    ToolRun InfoZip(std::vector<std::string> args, const std::string& input = "") {
        return RunTool(args, ToolEnv{"", c.path, input, false, "", 0, {}});
    }

    // The shell's reading of a DOS path: the table it leaves, in-process.
    int ShellRead(const char* dosPath) {
        ZipListing listing;
        int status = ScanForZipInUse(dosPath, listing);
        std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", dosPath);
        UseZipListing(listing);
        return status;
    }
    // The shown names of the last ShellRead, in central-directory order.
    static std::vector<std::string> ShownInDirectoryOrder() {
        std::vector<std::string> names(static_cast<size_t>(archive.memberCount));
        for (int i = 0; i < archive.memberCount; ++i) {
            const MemberEntry& m = memberTable[static_cast<size_t>(i)];
            names[static_cast<size_t>(archive.memberCount - 1 - m.scanIndex)] = m.name;
        }
        return names;
    }
    // The bytes of the archive comment the last ShellRead found.
    std::string ShellComment(const std::string& hostPath) const {
        std::string bytes = ReadHostFile(hostPath);
        if (archive.zipCommentOffset + archive.zipCommentLength > bytes.size()) return "<outside the file>";
        return bytes.substr(archive.zipCommentOffset, archive.zipCommentLength);
    }
    // Member comment bytes from the last ShellRead, by shown name.
    std::string ShellMemberComment(const std::string& hostPath, const std::string& name) const {
        std::string bytes = ReadHostFile(hostPath);
        for (int i = 0; i < archive.memberCount; ++i) {
            const MemberEntry& m = memberTable[static_cast<size_t>(i)];
            if (name == m.name) return m.commentLength == 0 ? "" : bytes.substr(m.commentOffset, m.commentLength);
        }
        return "<no such member>";
    }
};

}  // namespace archiver_support
