// Resolving the archive path, and the identity checks against the file read.
#include "tools/shared/archive_target.h"

#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace {

// Turns the path given on the command line into the file to rewrite plus a stat snapshot, which
// the two later checks compare against. ResolveArchive must run first; LockArchive then renews the
// snapshot, so checks made after it are about the locked file.
constexpr const char* kExpectVariable = "TULVEX_EXPECT_ZIP";

// Follows a link to the file it names.
int ResolveLink(ArchiveTarget& target) {
    struct stat link;
    // A failed lstat passes as "no link", leaving a missing archive for ResolveArchive to judge by
    // mayBeNew.
    if (lstat(target.host.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return 0;
    char real[PATH_MAX];
    if (!realpath(target.host.c_str(), real)) {
        Say("%s: Link to a missing file", Shown(target));
        return 1;
    }
    target.host = real;
    return 0;
}

}  // namespace

int ResolveArchive(std::string_view given, bool mayBeNew, ArchiveTarget& target) {
    std::string error;
    if (ResolveToolPath(given, mayBeNew, target.path, error) != 0) {
        Say("%.*s: %s", static_cast<int>(given.size()), given.data(), error.c_str());
        return 1;
    }
    target.host = target.path.host;
    if (ResolveLink(target) != 0) return 1;
    target.exists = stat(target.host.c_str(), &target.st) == 0;
    const char* refused = nullptr;
    if (target.exists && S_ISDIR(target.st.st_mode))
        refused = "Is a folder";
    else if (target.exists && !S_ISREG(target.st.st_mode))
        refused = "Not a file";
    else if (!target.exists && !mayBeNew)
        refused = "File not found";
    else if (target.exists && access(target.host.c_str(), W_OK) != 0)
        refused = HostReason(errno);
    if (refused != nullptr) {
        Say("%s: %s", Shown(target), refused);
        return 1;
    }
    return 0;
}

bool AsExpected(const ArchiveTarget& target) {
    // Even an empty value of the variable counts as an expectation, which a missing archive cannot
    // meet.
    if (!target.exists) return std::getenv(kExpectVariable) == nullptr;
    return MatchesExpectedArchive(target.st);
}

bool StillAsRead(const ArchiveTarget& target) {
    struct stat now;
    if (target.exists)
        return stat(target.host.c_str(), &now) == 0 && SameFile(now, target.st) && now.st_size == target.st.st_size &&
               now.st_mtim.tv_sec == target.st.st_mtim.tv_sec && now.st_mtim.tv_nsec == target.st.st_mtim.tv_nsec;
    // lstat, not stat: a dangling link that has appeared at the path since would give ENOENT under
    // stat and pass for nothing there. Errors other than ENOENT also give false.
    return lstat(target.host.c_str(), &now) != 0 && errno == ENOENT;
}
