// Shared pieces of the central directory reader tests: reading an archive
// in a headless child, the message boxes it showed, the table it left, and
// running Info-ZIP to make real archives.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/archive.h"
#include "harness/harness.h"
#include "platform/term/backend.h"
#include "platform/term/video.h"

namespace reader_support {

// In the child: every message box text is reported as "message: TEXT" while
// the box waits its two seconds.
inline void (*realIdle)() = nullptr;
inline std::string lastMessage;

inline void WatchingIdle() {
    std::string text;
    for (int col = 21; col <= 59; ++col) text.push_back(static_cast<char>(screenGrid[GridOffset(22, col)]));
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    if (!text.empty() && text != lastMessage) Report("message: %s", text.c_str());
    lastMessage = text;
    if (realIdle) realIdle();
}

inline void WatchMessages() {
    realIdle = backendOps.idle;
    backendOps.idle = WatchingIdle;
}

// Reports a routine's result; a message shown after it counts as new even
// when its text repeats.
inline void Result(const char* label, int value) {
    Report("%s -> %d", label, value);
    lastMessage.clear();
}

inline void UseZip(const char* dosPath, const char* name) {
    std::snprintf(archive.zipPath, sizeof archive.zipPath, "%s", dosPath);
    std::snprintf(archive.zipName, sizeof archive.zipName, "%s", name);
}

// The state a reading left, one line for the archive and one per entry.
inline void ReportTable() {
    Report("count %d path '%s' name '%s' length %llu size %llu comment %u+%u", archive.memberCount, archive.zipPath,
           archive.zipName, static_cast<unsigned long long>(archive.totalLength),
           static_cast<unsigned long long>(archive.totalSize), archive.zipCommentOffset,
           archive.zipCommentLength);
    for (int i = 0; i < archive.memberCount; ++i) {
        const MemberEntry& m = memberTable[static_cast<size_t>(i)];
        Report("'%s' t%u d%u l%llu s%llu c%u+%u i%u", m.name, m.time, m.date, static_cast<unsigned long long>(m.length),
               static_cast<unsigned long long>(m.size), m.commentOffset, m.commentLength, m.scanIndex);
    }
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Host folder `dir` as drive C:, the archive C:\TEST.ZIP, `body` after the
// message watch is set up.
inline HarnessResult InArchiveDrive(const TempDir& dir, const std::function<void()>& body) {
    HarnessSetup setup;
    setup.drives = {{'C', dir.path}};
    return RunHeadless(setup, [&] {
        WatchMessages();
        UseZip("C:\\TEST.ZIP", "TEST.ZIP");
        body();
    });
}

// What a reading of C:\TEST.ZIP, as it is now, asks of the system: the
// same scan ReadZipDirectory runs, into a listing of its own.
inline ZipScanResult ReadCounts() {
    static ZipListing listing;
    return ScanZipDirectory("C:\\TEST.ZIP", listing);
}

// Writes `bytes` as TEST.ZIP, reads it and reports the result and the table.
inline HarnessResult ReadFixture(const std::string& bytes, const std::function<void()>& after = {}) {
    TempDir dir;
    dir.Write("TEST.ZIP", bytes);
    return InArchiveDrive(dir, [&] {
        Result("read", ReadZipDirectory());
        ReportTable();
        if (after) after();
    });
}

// Runs a program by argument vector in `cwd`, standard input from `input`,
// standard output into `output` when given; returns its exit code (-1 when
// it could not run).
inline int RunProgram(const std::vector<std::string>& args, const std::string& cwd, const std::string& input = "",
                      std::string* output = nullptr) {
    TempDir work;
    work.Write("input", input);
    std::string inputPath = work.Path("input");
    std::string outputPath = output ? work.Path("output") : "/dev/null";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        int in = open(inputPath.c_str(), O_RDONLY);
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    if (output) {
        std::ifstream in(outputPath, std::ios::binary);
        output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace reader_support
