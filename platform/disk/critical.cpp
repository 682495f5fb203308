// Critical errors: the installed handler, the device-class errno test, the
// not-ready test of a drive and the injection hook for tests.
#include "platform/disk/critical.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "platform/disk/drive_table.h"

namespace {

CriticalHandler handler = nullptr;
std::array<int, kDriveCount> injected{};

void Raise(int drive, int hostErrno) {
    if (handler) handler(drive, hostErrno);
}

// A mapped drive is not ready when its host directory is gone, is no
// directory, or cannot be listed and entered.
bool DriveNotReady(int drive) {
    std::string root = DosDriveHostRoot(drive);
    if (root.empty()) return false;
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    return access(root.c_str(), R_OK | X_OK) != 0;
}

}  // namespace

void SetCriticalHandler(CriticalHandler newHandler) { handler = newHandler; }

bool IsDeviceError(int hostErrno) {
    switch (hostErrno) {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EROFS:
    case ESTALE:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

void InjectCriticalErrors(int drive, int count) {
    if (drive < 0 || drive >= kDriveCount) return;
    injected[static_cast<size_t>(drive)] = count > 0 ? count : 0;
}

void CriticalResetInjections() { injected.fill(0); }

void ResetCriticalState() {
    handler = nullptr;
    injected.fill(0);
}

bool CriticalCheckDrive(int drive) {
    if (drive < 0 || drive >= kDriveCount) return false;
    int& pending = injected[static_cast<size_t>(drive)];
    if (pending > 0)
        --pending;
    else if (!DriveNotReady(drive))
        return false;
    Raise(drive, 0);
    return true;
}

bool DosDriveReady(int drive) {
    return DosDriveMapped(drive) && injected[static_cast<size_t>(drive)] == 0 && !DriveNotReady(drive);
}

bool CriticalCheckErrno(int drive, int hostErrno) {
    if (!IsDeviceError(hostErrno)) return false;
    Raise(drive, hostErrno);
    return true;
}
