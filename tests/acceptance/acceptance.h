// Helpers of the acceptance tests: the real shell in tmux against folders
// and archives made at test time, checked with Info-ZIP's own tools.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "harness/harness.h"
#include "harness/tmux.h"

namespace acceptance {

// What a fixture's host shell command printed, and how it ended.
struct Ran {
    int status = -1;
    std::string output;
};

// What zipinfo says about an archive: members and total sizes.
struct ZipTotals {
    long files = -1;
    long long size = -1;     // uncompressed
    long long length = -1;   // compressed
};

// True when every program named (space-separated) can be run here.
inline bool Have(const std::string& programs) {
    std::istringstream words(programs);
    std::string word;
    while (words >> word)
        if (std::system(("command -v " + word + " >/dev/null 2>&1").c_str()) != 0) return false;
    return true;
}

// The output and exit status of a host shell command (test fixtures only).
inline Ran Sh(const std::string& command) {
    Ran ran;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return ran;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) ran.output.append(buffer, n);
    int status = pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// The pane once it has stopped changing (two captures 100 ms apart agree),
// so that a screen still arriving is not taken for the whole of it.
inline std::string SettledCapture(const TmuxSession& tmux, int timeoutMs = 5000) {
    std::string last = tmux.Capture();
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        usleep(100 * 1000);
        std::string now = tmux.Capture();
        if (now == last) return now;
        last = now;
    }
    return last;
}

// Polls the pane until `text` is gone from it.
inline bool WaitGone(const TmuxSession& tmux, const std::string& text, int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (tmux.Capture().find(text) == std::string::npos) return true;
        usleep(20 * 1000);
    }
    return false;
}

// Installs the built programs into `prefix` (cmake --install): a program
// directory of the test's own, PREFIX/lib/tulvex, so that the tree cache
// files the shell writes beside itself are the test's alone.
inline bool InstallInto(const TempDir& prefix) {
    Ran ran = Sh(std::string(TULVEX_CMAKE_COMMAND) + " --install " + TULVEX_BUILD_DIR + " --prefix " + prefix.path);
    if (ran.status != 0) std::fprintf(stderr, "%s\n", ran.output.c_str());
    return ran.status == 0;
}

// Unzip > Delete, the second member tagged, F10 (from the menu bar).
inline testing::AssertionResult DeleteSecondMember(const TmuxSession& tmux) {
    return RunSteps(tmux, {{"M-u", "│Unzip│"}, {"d", "F10-Delete"}, {"Down Enter", "Delete:  1"}, {"F10"}});
}

// `unzip -t` passes on the archive.
inline bool ArchiveTests(const std::string& path) { return Sh("unzip -tqq '" + path + "'").status == 0; }

inline ZipTotals ZipInfoTotals(const std::string& path) {
    // The last line: "N files, U bytes uncompressed, C bytes compressed: ...".
    ZipTotals totals;
    Ran ran = Sh("zipinfo -t '" + path + "'");
    if (ran.output.find("Empty zipfile") != std::string::npos) return ZipTotals{0, 0, 0};
    long files = 0;
    long long size = 0, length = 0;
    if (std::sscanf(ran.output.c_str(), "%ld file%*[s], %lld bytes uncompressed, %lld bytes compressed", &files,
                    &size, &length) == 3 ||
        std::sscanf(ran.output.c_str(), "%ld file, %lld bytes uncompressed, %lld bytes compressed", &files, &size,
                    &length) == 3)
        totals = ZipTotals{files, size, length};
    return totals;
}

// The status panel's FILES, SIZE and LENGTH figures, read from row 23.
inline ZipTotals PanelTotals(const std::string& screen) {
    std::string row = PaneLine(screen, 23);
    auto number = [&](size_t column) -> long long {
        if (row.size() < column) return -1;
        std::string digits;
        for (size_t i = column - 1; i < row.size() && row[i] != ' '; ++i)
            if (row[i] != ',') digits += row[i];
        return digits.empty() ? -1 : std::atoll(digits.c_str());
    };
    return ZipTotals{static_cast<long>(number(3)), number(23), number(43)};
}

// Polls the pane until the status panel's figures are `expected`.
inline bool PanelShows(const TmuxSession& tmux, const ZipTotals& expected, int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        ZipTotals shown = PanelTotals(tmux.Capture());
        if (shown.files == expected.files && shown.size == expected.size && shown.length == expected.length)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

// With digit groups: 1234567 -> "1,234,567".
inline std::string Grouped(long long value) {
    std::string digits = std::to_string(value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace acceptance
