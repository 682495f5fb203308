// pkunzip: writes members of a ZIP archive into a folder.
//
//   pkunzip [-o] ARCHIVE [@LIST...] [OUTDIR]
//
// LIST holds member names as the shell shows them (all members without a
// list); OUTDIR defaults to the current directory; -o overwrites existing
// files, which are otherwise left alone. Each file is written under its
// shown name, an 8.3 name without any path, so nothing lands outside
// OUTDIR. A member goes into a temporary file in OUTDIR first and takes
// the place of the target only when its data checked out.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "tools/member_map.h"
#include "tools/tool_common.h"

namespace {

struct Extraction {
    zip_t* za = nullptr;
    std::string outDir;     // host folder
    bool overwrite = false;
    // The DOS names of outDir, listed once and kept up to date as files are
    // made (a file made under a legal 8.3 name takes that name and moves no
    // other entry's; any other new name lists the folder again).
    std::vector<DosNameEntry> entries;
    bool entriesListed = false;
};

// The host name in run.outDir a member named `shown` is written to: the
// entry whose DOS name (or host name) it is, else a new one under the
// upper-case name (the name as it stands when it is no legal 8.3 name). ""
// for a name that cannot be a file name here.
std::string TargetOf(Extraction& run, const std::string& shown) {
    if (shown.empty() || shown == "." || shown == ".." || shown.find('/') != std::string::npos) return "";
    std::string upper = UpperAscii(shown);
    bool legal = IsLegalDosName(upper);
    if (!run.entriesListed) run.entriesListed = ListDosNames(run.outDir, run.entries) == 0;
    if (run.entriesListed)
        for (const DosNameEntry& e : run.entries)
            if ((legal && e.dosName == upper) || e.hostName == shown) return e.hostName;
    return legal ? upper : shown;
}

// Notes a file made under `hostName` in the listing of run.outDir.
void NoteNewFile(Extraction& run, const std::string& hostName) {
    if (!run.entriesListed) return;
    for (const DosNameEntry& e : run.entries)
        if (e.hostName == hostName) return;
    if (IsLegalDosName(hostName))
        run.entries.push_back(DosNameEntry{hostName, hostName});
    else
        run.entriesListed = false;
}

// Reads the member into `fd`. Returns 0, or 1 with a message written (a CRC
// error shows only at the last read).
int CopyOut(zip_t* za, const ShownMember& member, int fd) {
    zip_file_t* file = zip_fopen_index(za, member.index, 0);
    if (!file) {
        Say("%s: %s", member.shown.c_str(), zip_strerror(za));
        return 1;
    }
    std::array<char, 65536> buffer;
    int result = 0;
    for (;;) {
        zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        if (got < 0) {
            Say("%s: %s", member.shown.c_str(), zip_file_strerror(file));
            result = 1;
            break;
        }
        if (got == 0) break;
        int failure = WriteAll(fd, buffer.data(), static_cast<size_t>(got));
        if (failure != 0) {
            Say("%s: %s", member.shown.c_str(), HostReason(failure));
            result = 1;
            break;
        }
    }
    if (zip_fclose(file) != 0 && result == 0) {
        Say("%s: Damaged data", member.shown.c_str());
        result = 1;
    }
    return result;
}

// Writes one member. Returns 0 written, 1 failed, 2 skipped.
int ExtractMember(Extraction& run, const ShownMember& member) {
    zip_stat_t info;
    if (zip_stat_index(run.za, member.index, 0, &info) != 0) {
        Say("%s: %s", member.shown.c_str(), zip_strerror(run.za));
        return 1;
    }
    std::string stored = StoredName(run.za, member.index);
    if (!stored.empty() && (stored.back() == '/' || stored.back() == '\\')) {
        Say("Skipping: %s (a folder)", member.shown.c_str());
        return 2;
    }
    std::string targetName = TargetOf(run, member.shown);
    if (targetName.empty()) {
        Say("%s: Invalid name", member.shown.c_str());
        return 1;
    }
    std::string target = HostJoin(run.outDir, targetName);
    struct stat old;
    bool exists = lstat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        Say("%s: A folder of that name exists", member.shown.c_str());
        return 1;
    }
    if (exists && !run.overwrite) {
        Say("Skipping: %s (exists)", member.shown.c_str());
        return 2;
    }

    HostTemp temp;
    int fd = temp.Create(run.outDir, "PKU");
    if (fd < 0) {
        Say("%s: Cannot write: %s", member.shown.c_str(), HostReason(errno));
        return 1;
    }
    int result = CopyOut(run.za, member, fd);
    uint16_t date = 0, time = 0;
    if (info.valid & ZIP_STAT_MTIME) DosStampOfMember(info.mtime, date, time);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (info.valid & ZIP_STAT_MTIME) ? FileTimeOfDosStamp(date, time) : 0;
    times[1].tv_nsec = (info.valid & ZIP_STAT_MTIME) ? 0 : UTIME_NOW;
    int failure = 0;
    mode_t mode = exists && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : NewFileMode();
    if (result == 0 && (fsync(fd) != 0 || fchmod(fd, mode) != 0 || futimens(fd, times) != 0)) failure = errno;
    if (close(fd) != 0 && result == 0 && failure == 0) failure = errno;
    if (result == 0 && failure == 0 && rename(temp.path.c_str(), target.c_str()) != 0) failure = errno;
    if (result == 0 && failure != 0) {
        Say("%s: Cannot write: %s", member.shown.c_str(), HostReason(failure));
        result = 1;
    }
    if (result != 0) return 1;
    temp.Keep();
    NoteNewFile(run, targetName);
    Say("%s %s", info.comp_method == ZIP_CM_STORE ? "Extracting:" : " Inflating:", member.shown.c_str());
    return 0;
}

int Usage() {
    Say("Usage: pkunzip [-o] ARCHIVE [@LIST] [OUTDIR]");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (ToolInit(argc > 0 ? argv[0] : nullptr) != 0) return 1;
    Extraction run;
    std::string archivePath, outPath;
    std::vector<std::string> names;
    bool listed = false;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "-o" || word == "-O") {
            run.overwrite = true;
        } else if (word.size() > 1 && word[0] == '-') {
            return Usage();
        } else if (word[0] == '@') {
            if (TakeListArgument(word, names) != 0) return 1;
            listed = true;
        } else if (archivePath.empty()) {
            archivePath = word;
        } else if (outPath.empty()) {
            outPath = word;
        } else {
            return Usage();
        }
    }
    if (archivePath.empty()) return Usage();

    ToolPath archive, out;
    std::string error;
    if (ResolveToolPath(archivePath, false, archive, error) != 0) {
        Say("%s: %s", archivePath.c_str(), error.c_str());
        return 1;
    }
    if (ResolveToolPath(outPath.empty() ? "." : outPath, false, out, error) != 0 || !S_ISDIR(out.st.st_mode)) {
        Say("%s: %s", outPath.c_str(), error.empty() ? "Not a folder" : error.c_str());
        return 1;
    }
    run.outDir = out.host;
    int code = 0;
    run.za = zip_open(archive.host.c_str(), ZIP_RDONLY, &code);
    if (!run.za) {
        zip_error_t failure;
        zip_error_init_with_code(&failure, code);
        Say("%s: %s", archivePath.c_str(), code == ZIP_ER_NOZIP ? "Not a ZIP file" : zip_error_strerror(&failure));
        zip_error_fini(&failure);
        return 1;
    }
    std::vector<ShownMember> members, picked;
    ShownMembers(run.za, archive.dos, members);
    int result = 0;
    if (!listed)
        picked = members;
    else
        result = PickMembers(members, names, picked);
    HoldStopSignals();
    for (const ShownMember& member : picked)
        if (ExtractMember(run, member) == 1) result = 1;
    zip_discard(run.za);
    return result;
}
