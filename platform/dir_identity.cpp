// Directory identities from the host's device and inode numbers.
#include "platform/dir_identity.h"

#include <sys/stat.h>

bool CurrentDirIdentity(DirIdentity& identity) {
    // The process's working directory follows the current directory of the
    // current drive.
    struct stat st;
    if (stat(".", &st) != 0) return false;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    return true;
}
