// Critical (device-class) errors: EIO, ENXIO, ENODEV, ENOMEDIUM, EROFS,
// ESTALE, ETIMEDOUT, or a drive that is not ready. The failing operation
// calls the installed handler before it returns its failure.
#pragma once

#include <cerrno>

// The handler gets the drive (0 = A) and the host errno (0 for a drive that
// is not ready). Its answer is the program's own business.
using CriticalHandler = void (*)(int drive, int hostErrno);
void SetCriticalHandler(CriticalHandler handler);

// True when a host errno is of the device class.
bool IsDeviceError(int hostErrno);

// Test hook: the next `count` disk operations on `drive` meet a critical
// error (as a not-ready drive).
void InjectCriticalErrors(int drive, int count);

// For the platform's disk services: when an injected error is pending for
// `drive`, or the drive's host directory is missing or unreadable, runs the
// handler and returns true (the operation must fail with kDosCriticalFail).
bool CriticalCheckDrive(int drive);
// Quietly (no handler, nothing consumed): true when `drive` is mapped, has
// no injected error pending and is not found not ready.
bool DosDriveReady(int drive);

// For the platform's disk services after a failed host call: when `hostErrno`
// is of the device class, runs the handler and returns true.
bool CriticalCheckErrno(int drive, int hostErrno);

// Drops every pending injected error (the drive table starts afresh).
void CriticalResetInjections();

// This unit's part of ResetPlatformState: its tables back to their start values.
void ResetCriticalState();
