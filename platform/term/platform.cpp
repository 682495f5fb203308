/*
 * Starts the platform layer, ends the process and resets the layer's state. Start-up sets the
 * drives before either backend, so a drive error returns before the screen is touched. Both exits
 * call the beforeExit hook if there is one, flush the grid and then shut the backend down; the
 * flush must come first, since the terminal backend draws nothing once shut down.
 */
#include "platform/term/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/term/backend.h"
#include "platform/term/console.h"
#include "platform/disk/critical.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/drives.h"
#include "platform/term/headless.h"
#include "platform/term/video.h"


void ResetPlatformState() {
    backendOps = BackendOps{};
    ResetDriveState();
    ResetKeyboardState();
    ResetHeadlessState();
    ResetCriticalState();
    ResetDosFileState();
    ResetConsoleState();
    ResetKitState();
    ResetVideoState();
}

int PlatformInit(const PlatformConfig& config, std::string& error) {
    if (DrivesInit(config.drivesEnv, config.programHostPath, error) != 0) return 1;
    if (config.backend == Backend::Headless) {
        HeadlessInit(config.headlessDisplayMode);
        return 0;
    }
    // The terminal's own result and error text go straight to the caller.
    return TerminalInit(error);
}

void ExitProcess(int code) {
    if (backendOps.beforeExit) backendOps.beforeExit(code);
    FlushScreen();
    if (backendOps.shutdown) backendOps.shutdown();
    std::fflush(stdout);
    std::exit(code);
}

void FatalExit(const char* message) {
    ConsolePuts(message);
    if (backendOps.beforeExit) backendOps.beforeExit(1);
    FlushScreen();
    if (backendOps.shutdown) backendOps.shutdown();
    // The screen is gone with the terminal's alternate buffer: say it again
    // where it stays readable.
    std::fputs(message, stdout);
    std::fflush(stdout);
    std::exit(1);
}
