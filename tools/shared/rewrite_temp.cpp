// The rewrite's temporary file, and the one an interrupted run left.
#include "tools/shared/rewrite_temp.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "platform/disk/dos_names.h"

std::string RewriteTempPath(const std::string& archiveHost, int number) {
    std::string tail = number == 0 ? ".$$$" : "." + std::to_string(number) + ".$$$";
    std::string base = HostBaseOf(archiveHost);
    if (base.size() > NAME_MAX - tail.size()) base.resize(NAME_MAX - tail.size());
    return HostJoin(HostDirOf(archiveHost), base + tail);
}

int CreateRewriteTemp(const ArchiveTarget& target, HostTemp& temp, int& fd) {
    fd = -1;
    int dirFd = open(HostDirOf(target.host).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int failure = dirFd < 0 ? errno : EEXIST;
    for (int number = 0; dirFd >= 0 && number <= kRewriteTempNames && failure == EEXIST; ++number) {
        std::string path = RewriteTempPath(target.host, number), name = HostBaseOf(path);
        fd = CreateMarkedTemp(dirFd, name, 0600, temp.mark);
        failure = fd < 0 ? errno : 0;
        if (failure == EEXIST && ClearAbandonedTemp(dirFd, name)) {
            fd = CreateMarkedTemp(dirFd, name, 0600, temp.mark);
            failure = fd < 0 ? errno : 0;
        }
        if (fd >= 0) temp.path = path;
    }
    // Leftovers of ours under the other names go too (a run that found a
    // user's file under the first name and was killed left the next).
    for (int number = 0; fd >= 0 && number <= kRewriteTempNames; ++number) {
        std::string path = RewriteTempPath(target.host, number);
        if (path != temp.path) ClearAbandonedTemp(dirFd, HostBaseOf(path));
    }
    if (dirFd >= 0) close(dirFd);
    if (fd >= 0) return 0;
    if (failure == EEXIST)
        Say("Cannot write beside %s: %s is in the way", Shown(target), HostBaseOf(RewriteTempPath(target.host)).c_str());
    else
        Say("Cannot write beside %s: %s", Shown(target), HostReason(failure));
    return 1;
}
