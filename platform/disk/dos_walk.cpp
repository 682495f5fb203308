// The folder walk: descriptors held on the way down, fstatat and one read of
// each folder's entries (getdents64 into one buffer), DOS names given once
// per listing.
#include "platform/disk/dos_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/drive_table.h"

DosFolder::~DosFolder() {
    if (fd >= 0) close(fd);
}

DosFolder::DosFolder(DosFolder&& other) noexcept { *this = std::move(other); }

DosFolder& DosFolder::operator=(DosFolder&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) close(fd);
        drive = other.drive;
        host = std::move(other.host);
        fd = std::exchange(other.fd, -1);
        identity = other.identity;
        named = other.named;
        names = std::move(other.names);
    }
    return *this;
}

namespace {

// Makes `out` folder `host`, opened as `name` relative to `at`: it must be
// a folder that can be listed (the open) and entered (the look at "."
// inside it needs the right to search it, as changing into it does).
int OpenAt(int at, const char* name, int drive, std::string host, DosFolder& out) {
    out = DosFolder{};
    int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosFolderFailure(drive, errno);
    struct stat st;
    if (fstatat(fd, ".", &st, 0) != 0) {
        int failure = errno;
        close(fd);
        return DosFolderFailure(drive, failure);
    }
    out.drive = drive;
    out.host = std::move(host);
    out.fd = fd;
    out.identity = DirIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return kDosOk;
}

struct Entry {
    std::string hostName;
    bool folder;
};

// One folder's raw entries at a time: a listing is finished before the
// walk opens the next folder.
alignas(8) char entryBuffer[32768];

}  // namespace

int DosOpenDriveRoot(int drive, DosFolder& root) {
    char path[4] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
    DosPath parsed;
    DosResolveMode mode;
    mode.folder = true;
    std::string host;
    int result = DosResolve(path, mode, parsed, host);
    if (result != kDosOk) return result;
    return OpenAt(AT_FDCWD, host.c_str(), drive, host, root);
}

int DosListSubFolders(const DosFolder& folder, std::vector<DosSubFolder>& out) {
    out.clear();
    if (folder.fd < 0) return kDosPathNotFound;
    // The listing a search takes: every entry but "." and ".." and a link
    // whose target is missing takes part in the naming.
    std::vector<Entry> entries;
    for (;;) {
        ssize_t got = getdents64(folder.fd, entryBuffer, sizeof entryBuffer);
        if (got < 0) return DosFolderFailure(folder.drive, errno);
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            auto* e = reinterpret_cast<const dirent64*>(entryBuffer + at);
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            bool isFolder = e->d_type == DT_DIR;
            if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(folder.fd, name, &st, 0) != 0) continue;
                isFolder = S_ISDIR(st.st_mode);
            }
            entries.push_back(Entry{name, isFolder});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.hostName < b.hostName; });
    std::vector<std::string> hostNames;
    hostNames.reserve(entries.size());
    for (const Entry& e : entries) hostNames.push_back(e.hostName);
    std::vector<DosNameEntry> named = AssignDosNames(std::move(hostNames));
    // Both in byte order of the host names; `named` may lack a few.
    size_t j = 0;
    for (const Entry& e : entries) {
        if (j >= named.size() || named[j].hostName != e.hostName) continue;
        const std::string& dosName = named[j++].dosName;
        // Hidden entries (a host name with a leading dot) are not searched for.
        if (!e.folder || e.hostName[0] == '.') continue;
        DosSubFolder sub{};
        std::memcpy(sub.name, dosName.data(), std::min(dosName.size(), sizeof sub.name - 1));
        sub.hostName = e.hostName;
        out.push_back(std::move(sub));
    }
    return kDosOk;
}

int DosOpenSubFolder(const DosFolder& parent, const DosSubFolder& sub, DosFolder& out) {
    if (parent.fd < 0) return kDosPathNotFound;
    return OpenAt(parent.fd, sub.hostName.c_str(), parent.drive, HostJoin(parent.host, sub.hostName), out);
}

bool DosLookAtDriveRoot(int drive, DosFolder& root) {
    root = DosFolder{};
    if (!DosDriveMapped(drive)) return false;
    root.drive = drive;
    root.host = DosDriveHostRoot(drive);
    root.fd = open(root.host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (root.fd < 0 || fstat(root.fd, &st) != 0) return false;
    root.identity = DirIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

namespace {

// The one look: a folder `name` in `parent`, opened into `out` when given.
bool LookAt(const DosFolder& parent, const std::string& name, DosFolder* out) {
    if (!out) {
        struct stat st;
        return fstatat(parent.fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    *out = DosFolder{};
    out->drive = parent.drive;
    out->fd = openat(parent.fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (out->fd < 0) return false;
    out->host = HostJoin(parent.host, name);
    return true;
}

}  // namespace

bool DosLookAtSubFolder(DosFolder& parent, const char* dosName, DosFolder* out) {
    if (parent.fd < 0) return false;
    // A host entry spelled as the legal upper-case DOS name is always that
    // DOS name's entry.
    std::string name = dosName;
    if (LookAt(parent, name, out)) return true;
    struct stat st;
    if (fstatat(parent.fd, dosName, &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    if (!parent.named) {
        std::vector<DosNameEntry> entries;
        if (ListDosNames(parent.host, entries) != 0) return false;
        parent.names.clear();
        for (DosNameEntry& e : entries) parent.names.emplace_back(std::move(e.dosName), std::move(e.hostName));
        std::sort(parent.names.begin(), parent.names.end());
        parent.named = true;
    }
    auto it = std::lower_bound(parent.names.begin(), parent.names.end(), std::make_pair(name, std::string()));
    if (it == parent.names.end() || it->first != name) return false;
    return LookAt(parent, it->second, out);
}
