// The critical-error handler (Retry-or-Abort box) and the retry pattern.
#pragma once

// 0 none since the last reset, 1 Retry, 2 Abort.
extern int criticalErrorChoice;

// Installed with SetCriticalHandler at start-up: shows the box over rows
// 20-23, columns 25-55, reads A/a/R/r with help category 5000, restores the
// cells and leaves the answer in criticalErrorChoice.
void CriticalErrorHandler(int drive, int hostErrno);

// The retry pattern around a guarded disk operation. `operation` returns
// true on success. Returns 1 on success, 0 when the user chose Abort (no
// message), -1 on an ordinary failure (no critical error raised; the caller
// reports it in its own words).
int GuardedOperation(bool (*operation)(void* context), void* context);
