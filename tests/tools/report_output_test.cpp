// The programs' reports on standard output when it cannot take them: a
// full device, a closed descriptor, a reader gone away. Each is a failed
// run, said on standard error, except the broken pipe, which ends the run
// without a word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

enum class Output { Fine, Full, Closed, BrokenPipe };

struct Outcome {
    int status = -1;      // the exit code, or 128 + the signal that ended it
    std::string errors;   // standard error
};

// Runs `args` (args[0] a program of the build) in `cwd` on the drive C: =
// `cwd`, with standard output as `output` says and standard input from
// /dev/null.
Outcome RunWithOutput(const std::vector<std::string>& args, const std::string& cwd, Output output) {
    TempDir logs;
    std::string errPath = logs.Path("stderr");
    std::string program = std::string(TULVEX_BIN_DIR) + "/" + args[0];
    std::vector<char*> argv;
    std::vector<std::string> words = args;
    words[0] = program;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(err, 2);
        switch (output) {
        case Output::Fine: dup2(open("/dev/null", O_WRONLY), 1); break;
        case Output::Full: dup2(open("/dev/full", O_WRONLY), 1); break;
        case Output::Closed: close(1); break;
        case Output::BrokenPipe:
            close(pipeFds[0]);
            dup2(pipeFds[1], 1);
            break;
        }
        signal(SIGPIPE, SIG_DFL);
        setenv("TULVEX_DRIVES", ("C=" + cwd).c_str(), 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.errors = ReadHostFile(errPath);
    return outcome;
}

// Each program with a report that succeeds when it can be written: the
// shell's --version and --help, an add and an extraction. Each run gets a
// fresh folder holding A.TXT and SRC.ZIP (made by pkzip).
TEST(ReportOutput, UnwritableReportIsAFailure) {
    struct Program {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Program> programs = {
        {"tulvex --version", {"tulvex", "--version"}},
        {"tulvex --help", {"tulvex", "--help"}},
        {"pkzip -a", {"pkzip", "-a", "NEW.ZIP", "A.TXT"}},
        {"pkunzip -o", {"pkunzip", "-o", "SRC.ZIP", "OUT"}},
    };
    struct Case {
        Output output;
        const char* name;
        const char* reason;   // the message's end, "" for none at all
    };
    const Case cases[] = {
        {Output::Fine, "fine", ""},
        {Output::Full, "/dev/full", std::strerror(ENOSPC)},
        {Output::Closed, "closed", std::strerror(EBADF)},
        {Output::BrokenPipe, "broken pipe", ""},
    };
    for (const Program& p : programs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", standard output " + c.name);
            TempDir dir;
            dir.Write("A.TXT", "some text to add and extract\n");
            dir.MakeDir("OUT");
            ASSERT_EQ(RunWithOutput({"pkzip", "-a", "SRC.ZIP", "A.TXT"}, dir.path, Output::Fine).status, 0);
            Outcome outcome = RunWithOutput(p.args, dir.path, c.output);
            if (c.output == Output::Fine) {
                EXPECT_EQ(outcome.status, 0) << outcome.errors;
                EXPECT_EQ(outcome.errors, "");
            } else if (c.reason[0] == '\0') {
                EXPECT_NE(outcome.status, 0);
                EXPECT_EQ(outcome.errors, "");
            } else {
                EXPECT_EQ(outcome.status, 1) << outcome.errors;
                std::string program = p.args[0];
                EXPECT_EQ(outcome.errors, program + ": cannot write to standard output: " + c.reason + "\n");
            }
            // The work itself is done, and no report went into a file the
            // program opened (a closed descriptor's number is the first an
            // open would take).
            if (p.args[0] == "pkzip") {
                EXPECT_EQ(RunWithOutput({"pkunzip", "-o", "NEW.ZIP", "OUT"}, dir.path, Output::Fine).status, 0);
            }
            if (p.args[0] != "tulvex") {
                EXPECT_EQ(ReadHostFile(dir.Path("OUT/A.TXT")), "some text to add and extract\n");
            }
        }
    }
}

}  // namespace
