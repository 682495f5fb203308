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
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos_names.h"
#include "tools/member_map.h"
#include "tools/tool_common.h"

namespace {

constexpr uint32_t kDosReadOnly = 0x01;

// Set by INT, TERM, HUP and QUIT: the member being written is given up
// (its temporary file removed), the files already written stay.
volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signalNumber, &action, nullptr);
}

struct Extraction {
    zip_t* za = nullptr;
    std::string outDir;     // host folder
    bool overwrite = false;
    // The DOS names of outDir, listed once and kept up to date as files are
    // made (a file made under a legal 8.3 name takes that name and moves no
    // other entry's; any other new name lists the folder again).
    std::vector<DosNameEntry> entries;
    bool entriesListed = false;
    // The files this run reads (the archive, its list files): never
    // written over.
    struct stat archiveFile {};
    std::vector<struct stat> listFiles;
    // The targets written in this run, upper-cased, with the member each
    // came from: a second member landing on one is refused.
    std::unordered_map<std::string, std::string> written;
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

// Reads the member into `fd`, at most its declared size: more is a damaged
// member. Returns 0, or 1 with a message written (a CRC error shows only at
// the last read), or 2 when a stop was asked for.
int CopyOut(zip_t* za, const ShownMember& member, zip_uint64_t declared, int fd) {
    zip_file_t* file = zip_fopen_index(za, member.index, 0);
    if (!file) {
        Say("%s: %s", member.shown.c_str(), zip_strerror(za));
        return 1;
    }
    std::array<char, 65536> buffer;
    zip_uint64_t total = 0;
    int result = 0;
    for (;;) {
        if (stopRequested) {
            result = 2;
            break;
        }
        // One byte past the declared size is enough to tell.
        zip_uint64_t room = declared - total + 1;
        zip_int64_t got = zip_fread(file, buffer.data(), std::min<zip_uint64_t>(buffer.size(), room));
        if (got < 0) {
            Say("%s: %s", member.shown.c_str(), zip_file_strerror(file));
            result = 1;
            break;
        }
        if (got == 0) break;
        total += static_cast<zip_uint64_t>(got);
        if (total > declared) {
            Say("%s: Damaged data (larger than its stated size)", member.shown.c_str());
            result = 1;
            break;
        }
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
    if (result == 0 && total != declared) {
        Say("%s: Damaged data", member.shown.c_str());
        result = 1;
    }
    return result;
}

// Writes one member. Returns 0 written, 1 failed, 2 stopped, 3 skipped.
int ExtractMember(Extraction& run, const ShownMember& member) {
    zip_stat_t info;
    if (zip_stat_index(run.za, member.index, 0, &info) != 0) {
        Say("%s: %s", member.shown.c_str(), zip_strerror(run.za));
        return 1;
    }
    std::string stored = StoredName(run.za, member.index);
    if (!stored.empty() && (stored.back() == '/' || stored.back() == '\\')) {
        Say("Skipping: %s (a folder)", member.shown.c_str());
        return 3;
    }
    std::string targetName = TargetOf(run, member.shown);
    if (targetName.empty()) {
        Say("%s: Invalid name", member.shown.c_str());
        return 1;
    }
    std::string target = HostJoin(run.outDir, targetName);
    std::string folded = UpperAscii(targetName);
    if (auto done = run.written.find(folded); done != run.written.end()) {
        Say("%s: Same file as %s (not written)", member.shown.c_str(), done->second.c_str());
        return 1;
    }
    struct stat old;
    bool exists = lstat(target.c_str(), &old) == 0;
    if (exists && SameFile(old, run.archiveFile)) {
        Say("%s: Would write over the ZIP file being read (not written)", member.shown.c_str());
        return 1;
    }
    for (const struct stat& list : run.listFiles)
        if (exists && SameFile(old, list)) {
            Say("%s: Would write over the list file being read (not written)", member.shown.c_str());
            return 1;
        }
    if (exists && S_ISDIR(old.st_mode)) {
        Say("%s: A folder of that name exists", member.shown.c_str());
        return 1;
    }
    if (exists && !run.overwrite) {
        Say("Skipping: %s (exists)", member.shown.c_str());
        return 3;
    }

    HostTemp temp;
    int fd = temp.Create(run.outDir, "PKU");
    if (fd < 0) {
        Say("%s: Cannot write: %s", member.shown.c_str(), HostReason(errno));
        return 1;
    }
    int result = CopyOut(run.za, member, info.size, fd);
    uint16_t date = 0, time = 0;
    if (info.valid & ZIP_STAT_MTIME) DosStampOfMember(info.mtime, date, time);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (info.valid & ZIP_STAT_MTIME) ? FileTimeOfDosStamp(date, time) : 0;
    times[1].tv_nsec = (info.valid & ZIP_STAT_MTIME) ? 0 : UTIME_NOW;
    int failure = 0;
    mode_t mode = exists && S_ISREG(old.st_mode) ? (old.st_mode & 07777) : NewFileMode();
    // The DOS read-only attribute makes the file read-only, as it was.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(run.za, member.index, 0, &system, &attributes) == 0 &&
        (attributes & kDosReadOnly) != 0)
        mode &= static_cast<mode_t>(~0222);
    // The data is synced once for the whole run, at its end.
    if (result == 0 && (fchmod(fd, mode) != 0 || futimens(fd, times) != 0)) failure = errno;
    if (close(fd) != 0 && result == 0 && failure == 0) failure = errno;
    if (result == 0 && failure == 0 && rename(temp.path.c_str(), target.c_str()) != 0) failure = errno;
    if (result == 0 && failure != 0) {
        Say("%s: Cannot write: %s", member.shown.c_str(), HostReason(failure));
        result = 1;
    }
    if (result != 0) return result;
    temp.Keep();
    NoteNewFile(run, targetName);
    run.written.emplace(folded, member.shown);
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
            struct stat list {};
            if (TakeListArgument(word, names, &list) != 0) return 1;
            run.listFiles.push_back(list);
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
    run.archiveFile = archive.st;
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
    CatchStopSignals();
    size_t done = 0;
    for (const ShownMember& member : picked) {
        int outcome = ExtractMember(run, member);
        if (outcome == 1) result = 1;
        if (outcome == 2 || stopRequested) {
            Say("Stopped: %zu of %zu files written", done, picked.size());
            result = 1;
            break;
        }
        if (outcome == 0) ++done;
    }
    zip_discard(run.za);
    // One sync for every file written, before the run reports success.
    if (!run.written.empty()) {
        int fd = open(run.outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int failure = fd < 0 ? errno : (syncfs(fd) != 0 || fsync(fd) != 0) ? errno : 0;
        if (fd >= 0) close(fd);
        if (failure != 0) {
            Say("%s: Cannot write: %s", outPath.empty() ? "." : outPath.c_str(), HostReason(failure));
            result = 1;
        }
    }
    return result;
}
