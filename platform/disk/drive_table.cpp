// The drive table: 26 letters over host directories, a current directory per
// drive, the current drive and the program-only drive; the TULVEX_DRIVES
// syntax both ways and the matching of host paths to drives.
#include "platform/disk/drive_table.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>

#include "platform/disk/dos_chars.h"

namespace {

// Keeps the process-wide table that turns drive letters into host directories and host paths back
// into drives. Mapping stores each root in two spellings, as given and with links resolved, and
// DriveOfHostPath compares a path with both before splitting off the components below the winning
// root. The setters and getters share the variables below. The table has to be cleared before
// DriveTableParse, which takes a letter already mapped for a duplicate.
struct Drive {
    bool mapped = false;
    std::string hostRoot;   // as configured, normalized
    std::string realRoot;   // links resolved, for matching host paths
    std::vector<std::string> curDir;
};


std::array<Drive, kDriveCount> drives;
int currentDrive = kDriveC;
int programOnlyDrive = -1;
int workOnlyDrive = -1;
// DriveCurrentParts returns a reference, so its answer for an unmapped letter has to outlive the
// call.
const std::vector<std::string> noParts;

bool IsSep(char c) { return c == '/'; }

// Host components of `path` ("/a/b" -> a, b).
std::vector<std::string> HostParts(std::string_view path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && IsSep(path[i])) ++i;
        size_t start = i;
        while (i < path.size() && !IsSep(path[i])) ++i;
        // After a trailing slash nothing is left to take, so "/a/" gives one part, not an empty
        // second one.
        if (i > start) parts.emplace_back(path.substr(start, i - start));
    }
    return parts;
}

// Length of `root` when it is `path` or a directory above it, else 0.
size_t PrefixLength(const std::string& root, const std::string& path) {
    // The boundary test below would refuse "/" for "/a", since path[1] is 'a' and no slash; an
    // absolute path always lies under the host root.
    if (root == "/") return 1;
    if (path.compare(0, root.size(), root) != 0) return 0;
    // A match must end at a component boundary: "/home/al" is not above "/home/alice", where
    // path[8] is 'i'.
    if (path.size() != root.size() && path[root.size()] != '/') return 0;
    return root.size();
}

// Shows a configured value in a one-line message.
std::string Printable(std::string_view text) {
    std::string out;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and turn into
    // '?', spoiling UTF-8 names.
    for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

}  // namespace

void DriveTableClear() {
    drives = {};
    currentDrive = kDriveC;
    programOnlyDrive = -1;
    workOnlyDrive = -1;
}

void DriveTableMap(int drive, const std::string& root) {
    if (drive < 0 || drive >= kDriveCount) return;
    Drive& d = drives[static_cast<size_t>(drive)];
    d.mapped = true;
    d.hostRoot = root;
    char real[PATH_MAX];
    // When realpath fails, as for a missing directory, the drive is still mapped and both
    // spellings are the same.
    d.realRoot = realpath(root.c_str(), real) ? std::string(real) : root;
    // The old components were relative to the previous root.
    d.curDir.clear();
}

int DriveTableParse(std::string_view value, std::string& error) {
    if (value.empty()) {
        error = "TULVEX_DRIVES is empty: give LETTER=/directory entries separated by ';'";
        return 1;
    }
    bool any = false;
    while (!value.empty()) {
        size_t end = value.find(';');
        std::string_view entry = value.substr(0, end);
        // npos + 1 wraps to 0, which would remove nothing and repeat the last entry, so that case
        // drops the whole rest.
        value.remove_prefix(end == std::string_view::npos ? value.size() : end + 1);
        // Doubled or trailing semicolons are harmless; a value of nothing but semicolons is caught
        // by `any` after the loop.
        if (entry.empty()) continue;
        char letter = DosUpper(entry[0]);
        // The size test comes first, so that entry[1] and entry[2] exist when they are read.
        if (entry.size() < 3 || letter < 'A' || letter > 'Z' || entry[1] != '=' || entry[2] != '/') {
            error = "TULVEX_DRIVES: \"" + Printable(entry) + "\" is not LETTER=/absolute/directory";
            return 1;
        }
        int drive = letter - 'A';
        if (drives[static_cast<size_t>(drive)].mapped) {
            error = std::string("TULVEX_DRIVES: drive ") + letter + ": is given twice";
            return 1;
        }
        // "D=/srv/x/" maps drive 3 to "/srv/x": substr(2) skips the letter and the equals sign.
        DriveTableMap(drive, NormalizeHostPath(std::string(entry.substr(2))));
        any = true;
    }
    if (!any) {
        error = "TULVEX_DRIVES names no drive: give LETTER=/directory entries separated by ';'";
        return 1;
    }
    return 0;
}

int DriveTableMapFree(const std::string& dir) {
    for (int d = kDriveCount - 1; d >= 0; --d) {
        if (drives[static_cast<size_t>(d)].mapped) continue;
        DriveTableMap(d, dir);
        return d;
    }
    return -1;
}

void DriveTableSetCurrent(int drive) {
    if (drive >= 0 && drive < kDriveCount) currentDrive = drive;
}

void DriveTableSetParts(int drive, const std::vector<std::string>& parts) {
    if (DosDriveMapped(drive)) drives[static_cast<size_t>(drive)].curDir = parts;
}

void DriveTableSetProgramOnly(int drive) { programOnlyDrive = drive; }

void DriveTableSetWorkOnly(int drive) { workOnlyDrive = drive; }

std::string NormalizeHostPath(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[PATH_MAX];
        // A doubled slash, as when the working directory is "/", does no harm because HostParts
        // skips empty parts.
        absolute = std::string(getcwd(cwd, sizeof cwd) ? cwd : "/") + "/" + absolute;
    }
    std::vector<std::string> kept;
    for (std::string& part : HostParts(absolute)) {
        if (part == ".") continue;
        if (part == "..") {
            // ".." at the root stays there: "/../a" becomes "/a". Links are not consulted, so
            // "/link/.." is "/" wherever the link leads.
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
            // Strictly longer, so on a tie the lower letter keeps the path, and a length of 0
            // never wins. With C on "/" and D on "/home/u", "/home/u/doc" scores 1 and 7: D wins
            // and `rest` is {doc}.
            if (length > bestLength) {
                best = d;
                bestLength = length;
            }
        }
    }
    // `rest` is left untouched when no drive matches.
    if (best >= 0) rest = HostParts(std::string_view(hostPath).substr(bestLength));
    return best;
}

int DosGetDrive() { return currentDrive; }

bool DosDriveMapped(int drive) {
    return drive >= 0 && drive < kDriveCount && drives[static_cast<size_t>(drive)].mapped;
}

std::string DosDriveHostRoot(int drive) {
    return DosDriveMapped(drive) ? drives[static_cast<size_t>(drive)].hostRoot : std::string();
}

const std::vector<std::string>& DriveCurrentParts(int drive) {
    // The reference looks into the live table, so a later change of directory or mapping shows
    // through it; copy the parts to keep them.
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
        // The configured spelling is passed on, not the resolved one; current directories and the
        // current drive are not part of the value.
        env += drives[static_cast<size_t>(d)].hostRoot;
    }
    return env;
}

int DosProgramOnlyDrive() { return programOnlyDrive; }

int DosWorkOnlyDrive() { return workOnlyDrive; }
