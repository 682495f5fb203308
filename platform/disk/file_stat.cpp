// stat of DOS paths and open files into one plain record.
#include "platform/disk/file_stat.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/disk/dos_error.h"
#include "platform/disk/dos_names.h"

namespace {

// Shared by both lookups, so a record taken by path and one taken from an open file compare equal
// for the same unchanged file.
void Fill(const struct stat& st, DosFileStat& out) {
    out.id.device = static_cast<uint64_t>(st.st_dev);
    out.id.inode = static_cast<uint64_t>(st.st_ino);
    out.size = static_cast<int64_t>(st.st_size);
    out.mtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
    out.mtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
    out.ctimeSec = static_cast<int64_t>(st.st_ctim.tv_sec);
    out.ctimeNsec = static_cast<int64_t>(st.st_ctim.tv_nsec);
    out.kind = S_ISREG(st.st_mode) ? kKindRegular : S_ISDIR(st.st_mode) ? kKindFolder : kKindOther;
}

}  // namespace

int DosStatFile(const char* dosPath, DosFileStat& out) {
    // Cleared first, so a failed lookup leaves size 0 and kKindOther, not an earlier file's data.
    out = DosFileStat{};
    DosPath parsed;
    // Parsed separately for its drive, which DosHostFailure needs below; DosResolvePath yields
    // only the host path.
    int result = DosParsePath(dosPath, parsed);
    if (result != kDosOk) return result;
    std::string host;
    result = DosResolvePath(dosPath, host);
    if (result != kDosOk) return result;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return DosHostFailure(parsed.drive, errno);
    Fill(st, out);
    return kDosOk;
}

int DosStatOpenFile(FILE* file, DosFileStat& out) {
    out = DosFileStat{};
    struct stat st;
    // The null test must precede fileno. fstat sees the descriptor, so output still buffered in
    // the stream is not in the size.
    if (file == nullptr || fstat(fileno(file), &st) != 0) return 1;
    Fill(st, out);
    return kDosOk;
}
