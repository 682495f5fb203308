// The critical-error handler (Retry-or-Abort box) and the retry pattern.
#pragma once

// 0 none since the last reset, 1 Retry, 2 Abort.
extern int criticalErrorChoice;

// Installed with SetCriticalHandler at start-up: shows the box over rows
// 20-23, columns 25-55, reads A/a/R/r with help category 5000, restores the
// cells and leaves the answer in criticalErrorChoice.
void CriticalErrorHandler(int drive, int hostErrno);

// How a guarded disk operation ended.
enum GuardOutcome : int {
    kGuardFailed = -1,   // an ordinary failure: no critical error was raised; the caller reports it
    kGuardAborted = 0,   // the user chose Abort (no message)
    kGuardDone = 1,
};

// The retry pattern around a guarded disk operation: `operation` is any
// callable taking nothing and returning true on success; it is called again
// for as long as the user answers Retry.
template <typename Operation>
GuardOutcome GuardedOperation(Operation&& operation) {
    for (;;) {
        criticalErrorChoice = 0;
        if (operation()) return kGuardDone;
        if (criticalErrorChoice == 2) return kGuardAborted;
        if (criticalErrorChoice != 1) return kGuardFailed;
    }
}
