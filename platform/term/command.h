// The command interpreter: runs one command line as an argument vector,
// never through a host shell.
#pragma once

#include <signal.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

// A command line taken apart: the words, the DOS path that standard input
// comes from, and variables ("NAME=VALUE") set in the child's environment
// over any of the same name.
struct CommandWords {
    std::vector<std::string> words;
    bool hasInput = false;
    std::string inputPath;
    std::vector<std::string> environment;
};

// Runs a command taken apart: the first word names a program (looked for in
// the program's own directory, then on the host PATH, never in the current
// directory) or the built-in `erase PATH`, and the words reach it one for
// one, so a word may hold blanks or any other character. Standard input
// comes from `inputPath`, a DOS path, when `hasInput` (else /dev/null). The
// child runs in the current directory with TULVEX_DRIVES describing the
// drive table; its standard output and error are written to the console as
// they arrive, on whatever the screen shows. Returns the child's exit code,
// 0 or 1 for erase, or -1 when the program is not found (the interpreter's
// message "Bad command or file name" is written to the console).
//
// The child never outlives the shell: a signal of kPassedOnSignals that
// reaches the shell while a program runs is passed on to it, the shell
// waits for it to end, removes the temporary files still open
// (RemoveLiveTempFiles) and then takes the signal as it would have without
// a child (the terminal backend's handler puts the terminal back).
// TULVEX_EXPECT_ZIP and TULVEX_EXPECT_FILES reach a child only from
// `environment`, never from the
// shell's own environment.
int RunCommand(const CommandWords& command);

// The signals by which someone outside asks the shell to end (interrupt,
// quit, hang-up, terminate, the timers, the user signals, the CPU limit).
// While a program runs, each is passed on to it and the shell ends by it
// only once the program has ended.
inline constexpr std::array<int, 10> kPassedOnSignals = {SIGINT,  SIGQUIT, SIGHUP,  SIGTERM,   SIGALRM,
                                                          SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// In a forked child: puts `input` on standard input and `output` on standard
// output and error, then runs the program `path` with `argv` and `envp`.
// Signals the parent catches are set back to their default before any is
// let through, as exec would, so no handler of the shell runs in the child.
// When a descriptor cannot be put in place, or exec fails, the errno is
// written to `errorReport` and the child ends with code 127, so a program
// never runs with the wrong descriptors. Async-signal-safe calls only.
[[noreturn]] void ExecChild(const char* path, char* const* argv, char* const* envp, int input, int output,
                            int errorReport);
