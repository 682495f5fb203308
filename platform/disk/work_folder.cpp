// The folder of the shell's work files: the current directory, or a drive
// of the user's own when that cannot be written.
#include "platform/disk/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/disk/dos_names.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/program_files.h"
#include "platform/disk/temp_mark.h"

namespace {

char folder[3];

// True when the process may make files in host folder `dir`: permission
// for the effective user, on a file system mounted for writing.
bool Writable(const char* dir) {
    if (faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct statvfs fs {};
    return statvfs(dir, &fs) != 0 || (fs.f_flag & ST_RDONLY) == 0;
}

// Makes `dir` and its missing parents, owner only; true when it is then
// a folder (a link to one among the parents).
bool MakeDirs(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash))) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// True when host folder `dir` is there, made if need be, and is a folder
// of this user's, not a link, that the user may write.
bool OwnFolder(const std::string& dir) {
    struct stat st {};
    if (!MakeDirs(dir) || lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && Writable(dir.c_str());
}

}  // namespace

const char* WorkFolder() {
    folder[0] = '\0';
    if (Writable(".")) return folder;
    std::string cache = UserCacheDir();
    if (cache.empty()) return folder;
    std::string own = HostJoin(cache, "work");
    if (!OwnFolder(own)) return folder;
    int drive = DosWorkOnlyDrive();
    if (drive < 0 || DosDriveHostRoot(drive) != NormalizeHostPath(own)) {
        drive = DriveTableMapFree(own);
        if (drive < 0) return folder;
        DriveTableSetWorkOnly(drive);
    }
    folder[0] = static_cast<char>('A' + drive);
    folder[1] = ':';
    folder[2] = '\0';
    return folder;
}

const char* WorkFileName(const char* dosPath) {
    int drive = DosWorkOnlyDrive();
    if (drive >= 0 && dosPath[0] == 'A' + drive && dosPath[1] == ':') return dosPath;
    const char* cut = std::strrchr(dosPath, '\\');
    if (cut == nullptr) cut = std::strrchr(dosPath, ':');
    return cut != nullptr ? cut + 1 : dosPath;
}
