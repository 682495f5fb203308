// The drives' start-up over the drive table, the current drive and
// directories (which the process's working directory follows), and the
// program's own file as a DOS path.
#include "platform/disk/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/disk/critical.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/drive_table.h"

namespace {

std::string programPath;


// The DOS components of the host directory whose components below
// `drive`'s root are `rest`. False when some component has no DOS name or
// the result is too long to be a current directory.
bool DosPartsOf(int drive, const std::vector<std::string>& rest, std::vector<std::string>& parts) {
    if (DosPartsFromHost(drive, rest, parts) != kDosOk) return false;
    return DosDirFits(DosPath{drive, parts});
}

// Keeps the process's working directory on the current directory of the
// current drive. A directory that has gone, or a drive that is not ready,
// leaves the working directory where it was.
void FollowHostCwd() {
    int drive = DosGetDrive();
    DosPath path{drive, DriveCurrentParts(drive)};
    DosResolveMode mode;
    mode.quiet = true;
    std::string host;
    if (DosResolveParsed(path, mode, host) == kDosOk) (void)!chdir(host.c_str());
}

void SetProgramPath(const std::string& programHostPath) {
    if (programHostPath.empty()) return;
    std::string normal = NormalizeHostPath(programHostPath);
    // The kernel's name for the running program has its links resolved
    // already; any other path goes through realpath.
    char self[PATH_MAX];
    ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string file = normal;
    char real[PATH_MAX];
    if ((selfLength <= 0 || normal != std::string_view(self, static_cast<size_t>(selfLength))) &&
        realpath(normal.c_str(), real))
        file = real;
    size_t slash = file.rfind('/');
    std::string dir = slash == 0 ? "/" : file.substr(0, slash);
    std::string name = file.substr(slash + 1);
    if (name.empty()) return;

    std::vector<std::string> rest;
    std::vector<std::string> parts;
    int drive = DriveOfHostPath(dir, rest);
    if (drive < 0 || !DosPartsOf(drive, rest, parts)) {
        drive = DriveTableMapFree(dir);
        if (drive < 0) return;
        DriveTableSetProgramOnly(drive);
        parts.clear();
    }
    std::string dosName;
    if (DosNameOfHostEntry(dir, name, dosName) != 0) dosName.clear();
    if (dosName.empty()) {
        std::vector<DosNameEntry> alone = AssignDosNames({name});
        if (alone.empty()) return;
        dosName = alone[0].dosName;
    }
    parts.push_back(dosName);
    programPath = DosFormatPath(DosPath{drive, parts});
}

// True when the current directory was named from the working directory
// itself, so that the working directory is already where it should be. A
// working directory that lies on no drive, or has no DOS name on its drive,
// becomes the root of a drive of its own.
bool PickStartDrive() {
    int start = DosDriveMapped(kDriveC) ? kDriveC : -1;
    for (int d = 0; d < kDriveCount && start < 0; ++d)
        if (DosDriveMapped(d)) start = d;
    DriveTableSetCurrent(start < 0 ? kDriveC : start);
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    std::vector<std::string> rest;
    std::vector<std::string> parts;
    int drive = DriveOfHostPath(cwd, rest);
    if (drive < 0 || !DosPartsOf(drive, rest, parts)) {
        drive = DriveTableMapFree(cwd);
        if (drive < 0) return false;
        DriveTableSetCurrent(drive);
        return true;
    }
    DriveTableSetCurrent(drive);
    DriveTableSetParts(drive, parts);
    return true;
}

// The default drive C:: the user's home folder, or the host root when HOME
// is unset, not absolute or no folder.
std::string DefaultDriveC() {
    const char* home = std::getenv("HOME");
    struct stat st;
    if (!home || home[0] != '/' || stat(home, &st) != 0 || !S_ISDIR(st.st_mode)) return "/";
    return NormalizeHostPath(home);
}

}  // namespace

void ResetDriveState() {
    DriveTableClear();
    programPath.clear();
}

int DrivesInit(const char* env, const std::string& programHostPath, std::string& error) {
    ResetDriveState();
    CriticalResetInjections();
    if (env) {
        if (DriveTableParse(env, error) != 0) {
            DriveTableClear();
            DriveTableMap(kDriveC, DefaultDriveC());
            return 1;
        }
    } else {
        DriveTableMap(kDriveC, DefaultDriveC());
    }
    SetProgramPath(programHostPath);
    // The DOS names of the working directory lead back to it, so it is
    // walked only once; otherwise the process moves to the drive's root.
    if (!PickStartDrive()) FollowHostCwd();
    return 0;
}

int DosSetDrive(int drive) {
    if (DosDriveMapped(drive) && drive != DosGetDrive()) {
        DriveTableSetCurrent(drive);
        FollowHostCwd();
    }
    return kDriveCount;
}

int DosGetCurDir(int driveNumber, char* out) {
    out[0] = '\0';
    int drive = driveNumber == 0 ? DosGetDrive() : driveNumber - 1;
    if (!DosDriveMapped(drive)) return kDosInvalidDrive;
    if (CriticalCheckDrive(drive)) return kDosCriticalFail;
    DosPath path{drive, DriveCurrentParts(drive)};
    std::string dir = DosFormatDir(path, path.parts.size()).substr(1);
    std::memcpy(out, dir.c_str(), std::min<size_t>(dir.size(), 64) + 1);
    out[64] = '\0';
    return kDosOk;
}

int DosChDir(const char* dosPath) {
    DosPath path;
    DosResolveMode mode;
    mode.folder = true;
    std::string host;
    int result = DosResolve(dosPath, mode, path, host);
    if (result != kDosOk) return result;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return DosFolderFailure(path.drive, errno);
    if (!S_ISDIR(st.st_mode)) return kDosPathNotFound;
    // A failed change leaves the drive's current directory as it was.
    if (path.drive == DosGetDrive() && chdir(host.c_str()) != 0) return DosFolderFailure(path.drive, errno);
    DriveTableSetParts(path.drive, path.parts);
    return kDosOk;
}

const char* DosProgramPath() { return programPath.c_str(); }
