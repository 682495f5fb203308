// The drive table: 26 letters over host directories, a current directory per
// drive, the current drive (which the process's working directory follows),
// and the program's own file as a DOS path.
#include "platform/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/backend.h"
#include "platform/critical.h"
#include "platform/dos_error.h"
#include "platform/dos_names.h"

namespace {

struct Drive {
    bool mapped = false;
    std::string hostRoot;   // as configured, normalized
    std::string realRoot;   // links resolved, for matching host paths
    std::vector<std::string> curDir;
};

std::array<Drive, kDriveCount> drives;
int currentDrive = 2;
std::string programPath;
int programOnlyDrive = -1;
const std::vector<std::string> noParts;

constexpr int kDriveC = 2;

bool IsSep(char c) { return c == '/'; }

// Host components of `path` ("/a/b" -> a, b).
std::vector<std::string> HostParts(std::string_view path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSep(path[i])) ++i;
        size_t start = i;
        while (i < path.size() && !IsSep(path[i])) ++i;
        if (i > start) parts.emplace_back(path.substr(start, i - start));
    }
    return parts;
}

// Length of `root` when it is `path` or a directory above it, else 0.
size_t PrefixLength(const std::string& root, const std::string& path) {
    if (root == "/") return 1;
    if (path.compare(0, root.size(), root) != 0) return 0;
    if (path.size() != root.size() && path[root.size()] != '/') return 0;
    return root.size();
}

void Map(int drive, const std::string& root) {
    Drive& d = drives[static_cast<size_t>(drive)];
    d.mapped = true;
    d.hostRoot = root;
    char real[PATH_MAX];
    d.realRoot = realpath(root.c_str(), real) ? std::string(real) : root;
    d.curDir.clear();
}

// Shows a configured value in a one-line message.
std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

int ParseDrives(std::string_view value, std::string& error) {
    if (value.empty()) {
        error = "TULVEX_DRIVES is empty: give LETTER=/directory entries separated by ';'";
        return 1;
    }
    bool any = false;
    while (!value.empty()) {
        size_t end = value.find(';');
        std::string_view entry = value.substr(0, end);
        value.remove_prefix(end == std::string_view::npos ? value.size() : end + 1);
        if (entry.empty()) continue;
        char letter = DosUpper(entry[0]);
        if (entry.size() < 3 || letter < 'A' || letter > 'Z' || entry[1] != '=' || entry[2] != '/') {
            error = "TULVEX_DRIVES: \"" + Printable(entry) + "\" is not LETTER=/absolute/directory";
            return 1;
        }
        int drive = letter - 'A';
        if (drives[static_cast<size_t>(drive)].mapped) {
            error = std::string("TULVEX_DRIVES: drive ") + letter + ": is given twice";
            return 1;
        }
        Map(drive, NormalizeHostPath(std::string(entry.substr(2))));
        any = true;
    }
    if (!any) {
        error = "TULVEX_DRIVES names no drive: give LETTER=/directory entries separated by ';'";
        return 1;
    }
    return 0;
}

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
    DosPath path{currentDrive, drives[static_cast<size_t>(currentDrive)].curDir};
    DosResolveMode mode;
    mode.quiet = true;
    std::string host;
    if (DosResolveParsed(path, mode, host) == kDosOk) (void)!chdir(host.c_str());
}

// Gives host folder `dir` a drive of its own, from the end of the alphabet,
// so that the configured letters stay as they are. -1 when every letter is
// taken.
int MapOwnDrive(const std::string& dir) {
    for (int d = kDriveCount - 1; d >= 0; --d) {
        if (drives[static_cast<size_t>(d)].mapped) continue;
        Map(d, dir);
        return d;
    }
    return -1;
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
        drive = MapOwnDrive(dir);
        if (drive < 0) return;
        programOnlyDrive = drive;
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
// itself, so that the working directory is already where it should be.
// With `mapWorkingDir` a working directory that lies on no drive, or has no
// DOS name on its drive, becomes the root of a drive of its own.
bool PickStartDrive(bool mapWorkingDir) {
    currentDrive = drives[kDriveC].mapped ? kDriveC : -1;
    for (int d = 0; d < kDriveCount && currentDrive < 0; ++d)
        if (drives[static_cast<size_t>(d)].mapped) currentDrive = d;
    if (currentDrive < 0) currentDrive = kDriveC;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    std::vector<std::string> rest;
    std::vector<std::string> parts;
    int drive = DriveOfHostPath(cwd, rest);
    if (mapWorkingDir && (drive < 0 || !DosPartsOf(drive, rest, parts))) {
        drive = MapOwnDrive(cwd);
        if (drive < 0) return false;
        currentDrive = drive;
        return true;
    }
    if (drive < 0) return false;
    currentDrive = drive;
    if (!DosPartsOf(drive, rest, parts)) return false;
    drives[static_cast<size_t>(drive)].curDir = parts;
    return true;
}

}  // namespace

void ResetDriveState() {
    drives = {};
    currentDrive = kDriveC;
    programPath.clear();
    programOnlyDrive = -1;
}

std::string NormalizeHostPath(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[PATH_MAX];
        absolute = std::string(getcwd(cwd, sizeof cwd) ? cwd : "/") + "/" + absolute;
    }
    std::vector<std::string> kept;
    for (std::string& part : HostParts(absolute)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string out;
    for (const std::string& part : kept) out += "/" + part;
    return out.empty() ? "/" : out;
}

int DriveOfHostPath(const std::string& hostPath, std::vector<std::string>& rest) {
    int best = -1;
    size_t bestLength = 0;
    for (int d = 0; d < kDriveCount; ++d) {
        const Drive& drive = drives[static_cast<size_t>(d)];
        if (!drive.mapped) continue;
        for (const std::string* root : {&drive.hostRoot, &drive.realRoot}) {
            size_t length = PrefixLength(*root, hostPath);
            if (length > bestLength) {
                best = d;
                bestLength = length;
            }
        }
    }
    if (best >= 0) rest = HostParts(std::string_view(hostPath).substr(bestLength));
    return best;
}

int DrivesInit(const char* env, const std::string& programHostPath, std::string& error, bool mapWorkingDir) {
    drives = {};
    currentDrive = kDriveC;
    programPath.clear();
    programOnlyDrive = -1;
    CriticalResetInjections();
    if (env) {
        if (ParseDrives(env, error) != 0) {
            drives = {};
            Map(kDriveC, "/");
            return 1;
        }
    } else {
        Map(kDriveC, "/");
    }
    SetProgramPath(programHostPath);
    // The DOS names of the working directory lead back to it, so it is
    // walked only once; otherwise the process moves to the drive's root.
    if (!PickStartDrive(mapWorkingDir)) FollowHostCwd();
    return 0;
}

int DosGetDrive() { return currentDrive; }

int DosSetDrive(int drive) {
    if (drive >= 0 && drive < kDriveCount && drives[static_cast<size_t>(drive)].mapped && drive != currentDrive) {
        currentDrive = drive;
        FollowHostCwd();
    }
    return kDriveCount;
}

int DosGetCurDir(int driveNumber, char* out) {
    out[0] = '\0';
    int drive = driveNumber == 0 ? currentDrive : driveNumber - 1;
    if (!DosDriveMapped(drive)) return kDosInvalidDrive;
    if (CriticalCheckDrive(drive)) return kDosCriticalFail;
    DosPath path{drive, drives[static_cast<size_t>(drive)].curDir};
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
    if (path.drive == currentDrive && chdir(host.c_str()) != 0) return DosFolderFailure(path.drive, errno);
    drives[static_cast<size_t>(path.drive)].curDir = path.parts;
    return kDosOk;
}

bool DosDriveMapped(int drive) {
    return drive >= 0 && drive < kDriveCount && drives[static_cast<size_t>(drive)].mapped;
}

std::string DosDriveHostRoot(int drive) {
    return DosDriveMapped(drive) ? drives[static_cast<size_t>(drive)].hostRoot : std::string();
}

const std::vector<std::string>& DriveCurrentParts(int drive) {
    return DosDriveMapped(drive) ? drives[static_cast<size_t>(drive)].curDir : noParts;
}

std::string DosDrivesEnv() {
    std::string env;
    for (int d = 0; d < kDriveCount; ++d) {
        if (!DosDriveMapped(d)) continue;
        // A directory with a ';' in its name (only the program's own drive
        // can have one) cannot be written in this syntax; a child left
        // without it maps its own program directory, as this process did.
        if (drives[static_cast<size_t>(d)].hostRoot.find(';') != std::string::npos) continue;
        if (!env.empty()) env += ';';
        env += static_cast<char>('A' + d);
        env += '=';
        env += drives[static_cast<size_t>(d)].hostRoot;
    }
    return env;
}

const char* DosProgramPath() { return programPath.c_str(); }

int DosProgramOnlyDrive() { return programOnlyDrive; }
