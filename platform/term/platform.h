// The machine under the shell: start-up of the platform layer and the ways
// the process ends. Everything above platform/ sees DOS paths, the screen
// grid and BIOS key words only.
#pragma once

#include <string>

enum class Backend { Terminal, Headless };

struct PlatformConfig {
    Backend backend = Backend::Terminal;
    // Value of TULVEX_DRIVES, or nullptr when the variable is not set.
    const char* drivesEnv = nullptr;
    // Host path of the program's own file (absolute or relative to cwd).
    std::string programHostPath;
    // Headless only: display mode the virtual adapter reports (3 or 7).
    int headlessDisplayMode = 3;
};

// Sets up drives, the screen backend, the keyboard and the clock, in that
// order. Returns 0, or 1 with a one-line message in `error` (malformed
// TULVEX_DRIVES, terminal smaller than 80 x 25, no terminal). On 1 the
// terminal is left as it was found.
int PlatformInit(const PlatformConfig& config, std::string& error);

// Ends the process with `code`: shows the last grid state, restores the
// terminal, exits. Under the headless backend the installed exit hook runs
// instead (see headless.h) and must not return.
[[noreturn]] void ExitProcess(int code);

// Fatal message path: writes `message` to the standard output (the console,
// over the current screen, which is not cleared), restores the terminal so
// that the message stays readable, and ends the process with exit code 1.
[[noreturn]] void FatalExit(const char* message);

// Puts every table of the platform back to the values it has when the
// process starts (no drives, empty type-ahead buffer and key script, clock
// at 0, no handlers or hooks, blank grid). The program itself never needs
// it; a test starts from it, so no earlier test can leak into the next.
void ResetPlatformState();
