// The rewrite's temporary file, and the one an interrupted run left.
#include "tools/rewrite_temp.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_names.h"
#include "tools/zip_bytes.h"

namespace {

// Creates the rewrite's temporary file after clearing away an abandoned one. CreateRewriteTemp
// tries an exclusive create, and only when the name is taken does it ask IsStaleTemp whether the
// file there may go. Once that file is unlinked the create is tried a second time, and a failure
// then is reported.
bool IsStaleTemp(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    if (st.st_size == 0) return true;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    uint8_t start[4] = {};
    bool zip = ReadFully(fd, start, sizeof start, 0) &&
               (ZipIsSignature(start, kZipLocalSignature) || ZipIsSignature(start, kZipEndSignature));
    close(fd);
    return zip;
}

}  // namespace

std::string RewriteTempPath(const std::string& archiveHost) {
    std::string base = HostBaseOf(archiveHost);
    // With NAME_MAX at 255, a 253-byte name is cut to 251 so that the suffix still fits.
    if (base.size() > NAME_MAX - 4) base.resize(NAME_MAX - 4);
    return HostJoin(HostDirOf(archiveHost), base + ".$$$");
}

int CreateRewriteTemp(const ArchiveTarget& target, HostTemp& temp, int& fd) {
    std::string path = RewriteTempPath(target.host);
    for (int attempt = 0; attempt < 2; ++attempt) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temp.path = path;
            return 0;
        }
        // Only the first pass may remove a file. A failed unlink leaves its own errno for the
        // message below.
        if (errno != EEXIST || attempt > 0 || !IsStaleTemp(path) || unlink(path.c_str()) != 0) break;
    }
    int failure = errno;
    if (failure == EEXIST)
        Say("Cannot write beside %s: %s is in the way", Shown(target), HostBaseOf(path).c_str());
    else
        Say("Cannot write beside %s: %s", Shown(target), HostReason(failure));
    return 1;
}
