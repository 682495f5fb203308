// pkzip -a and -m: adding and updating files, and moving them in.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/member_map.h"
#include "tools/parallel_deflate.h"
#include "tools/pkzip_ops.h"
#include "tools/zip_rewrite.h"

namespace {

constexpr uint8_t kDosReadOnly = 0x01;
constexpr uint8_t kDosArchive = 0x20;
// Info-ZIP's extra fields that carry times (UT, and the old Unix one):
// left in place they would give a replaced member its old time back.
constexpr zip_uint16_t kTimeFields[] = {0x5455, 0x5855};
// libzip gives a member a ZIP64 field once it might not fit 32 bits after
// deflating: from 4,293,656,964 bytes up (deflate's worst growth below
// 4 GB). The shell's reader reads no ZIP64 fields.
constexpr off_t kMaxFileSize = 4293656963;
// The most a file can add to an archive: deflate's worst growth and the
// two headers of a member.
int64_t WorstGrowth(off_t size) { return static_cast<int64_t>(size) + size / 1000 + 1024; }

struct InputFile {
    std::string given;
    std::string host;
    std::string dosName;
    struct stat st {};
    uint16_t date = 0, time = 0;
    uint8_t attrib = kDosArchive;
};

// Checks one listed file. 0 taken, 1 refused (reported), 2 skipped.
int CheckInput(std::string_view name, const ArchiveTarget& target, std::vector<InputFile>& inputs) {
    InputFile input;
    input.given = std::string(name);
    ToolPath path;
    std::string error;
    if (ResolveToolPath(name, false, path, error) != 0) {
        Say("%s: %s", input.given.c_str(), error.c_str());
        return 1;
    }
    // Opened here, as libzip will open it when it writes: a file it could
    // not read would fail the whole write without saying which.
    int fd = open(path.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Say("%s: %s", input.given.c_str(), HostReason(errno));
        return 1;
    }
    int statFailed = fstat(fd, &input.st);
    close(fd);
    if (statFailed != 0 || S_ISDIR(input.st.st_mode) || !S_ISREG(input.st.st_mode)) {
        Say("%s: %s", input.given.c_str(), statFailed != 0 ? "Read error" : S_ISDIR(input.st.st_mode) ? "Is a folder" : "Not a file");
        return 1;
    }
    if (input.st.st_size > kMaxFileSize) {
        Say("%s: File too large (4 GB or more)", input.given.c_str());
        return 1;
    }
    if (target.exists && SameFile(input.st, target.st)) {
        Say("Skipping: %s (the ZIP file itself)", input.given.c_str());
        return 2;
    }
    for (const InputFile& other : inputs) {
        if (SameFile(other.st, input.st)) return 2;
        if (strcasecmp(other.dosName.c_str(), path.dosName.c_str()) == 0) {
            Say("%s: Same name as %s", input.given.c_str(), other.given.c_str());
            return 1;
        }
    }
    input.host = path.host;
    input.dosName = path.dosName;
    DosStampOfFile(input.st.st_mtim.tv_sec, input.date, input.time);
    if (access(path.host.c_str(), W_OK) != 0) input.attrib |= kDosReadOnly;
    inputs.push_back(std::move(input));
    return 0;
}

// Puts one file in: replaces the member of its name (stored, else shown, as
// in `shown`) or adds a new one. Returns 0 and whether it was an update, or
// 1 with a message written.
int PutFile(zip_t* za, const std::vector<ShownMember>& shown, const InputFile& input, zip_source_t* deflated,
            bool& updated, zip_uint64_t& put) {
    zip_int64_t index = zip_name_locate(za, input.dosName.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) index = zip_name_locate(za, input.dosName.c_str(), ZIP_FL_ENC_RAW | ZIP_FL_NOCASE);
    // A member the shell lists under an alias is the one it counts as
    // updated by a file of that name.
    if (index < 0) {
        int at = FindShown(shown, input.dosName);
        if (at >= 0) index = static_cast<zip_int64_t>(shown[static_cast<size_t>(at)].index);
    }
    updated = index >= 0;
    // The data deflated by a worker, else the file for libzip to deflate.
    zip_source_t* source = deflated ? deflated : zip_source_file(za, input.host.c_str(), 0, -1);
    if (!source) {
        Say("%s: %s", input.given.c_str(), ZipReason(za));
        return 1;
    }
    if (updated) {
        zip_uint64_t at = static_cast<zip_uint64_t>(index);
        if (zip_file_replace(za, at, source, 0) != 0) {
            zip_source_free(source);
            Say("%s: %s", input.given.c_str(), ZipReason(za));
            return 1;
        }
        // The member takes the file's DOS name, as a new member would.
        const char* stored = zip_get_name(za, at, ZIP_FL_ENC_RAW);
        if (stored == nullptr) {
            Say("%s: %s", input.given.c_str(), ZipReason(za));
            return 1;
        }
        if (std::strcmp(stored, input.dosName.c_str()) != 0 &&
            zip_file_rename(za, at, input.dosName.c_str(), ZIP_FL_ENC_RAW) != 0) {
            Say("%s: %s", input.given.c_str(), ZipReason(za));
            return 1;
        }
        for (zip_uint16_t id : kTimeFields)
            zip_file_extra_field_delete_by_id(za, at, id, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL | ZIP_FL_LOCAL);
    } else {
        index = zip_file_add(za, input.dosName.c_str(), source, ZIP_FL_ENC_RAW);
        if (index < 0) {
            zip_source_free(source);
            Say("%s: %s", input.given.c_str(), ZipReason(za));
            return 1;
        }
    }
    zip_uint64_t at = static_cast<zip_uint64_t>(index);
    put = at;
    if (zip_set_file_compression(za, at, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_dostime(za, at, input.time, input.date, 0) != 0 ||
        zip_file_set_external_attributes(za, at, 0, ZIP_OPSYS_DOS, input.attrib) != 0) {
        Say("%s: %s", input.given.c_str(), ZipReason(za));
        return 1;
    }
    return 0;
}

}  // namespace

int AddFiles(const std::string& archivePath, const std::vector<std::string>& names, bool move) {
    ArchiveTarget target;
    if (ResolveArchive(archivePath, true, target) != 0) return 1;
    std::vector<InputFile> inputs;
    int refused = 0;
    for (const std::string& name : names) {
        std::string_view path = TrimBoth(name);
        if (!path.empty() && CheckInput(path, target, inputs) == 1) ++refused;
    }
    if (refused > 0) {
        Say("Nothing done: %s was not changed", archivePath.c_str());
        return 1;
    }
    if (inputs.empty()) {
        Say("No files to add");
        return 1;
    }

    HoldStopSignals();
    Rewrite rw;
    if (BeginRewrite(target, rw) != 0) {
        Say("Nothing done: %s was not changed", archivePath.c_str());
        return 1;
    }
    // Offsets past 4 GB would need ZIP64 records: refused before anything
    // is written.
    int64_t worst = target.exists ? static_cast<int64_t>(target.st.st_size) : 0;
    for (const InputFile& input : inputs) worst += WorstGrowth(input.st.st_size);
    if (worst > kMaxArchiveSize) {
        Say("%s: The ZIP file would be 4 GB or more", archivePath.c_str());
        Say("Nothing done: %s was not changed", archivePath.c_str());
        return 1;
    }
    std::vector<ShownMember> shown;
    if (target.exists) ShownMembers(rw.za, target.path.dos, shown);
    ParallelDeflate deflate;
    deflate.folder = HostDirOf(target.host);
    for (const InputFile& input : inputs) {
        deflate.jobs.emplace_back();
        deflate.jobs.back().host = input.host;
        deflate.jobs.back().mtime = input.st.st_mtim.tv_sec;
    }
    StartDeflate(deflate);
    std::vector<bool> updates;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const InputFile& input = inputs[i];
        WaitDeflate(deflate, i);
        if (deflate.jobs[i].failure != 0) {
            Say("%s: %s", input.given.c_str(), HostReason(deflate.jobs[i].failure));
            Say("Nothing done: %s was not changed", archivePath.c_str());
            return 1;
        }
        bool updated = false;
        zip_uint64_t index = 0;
        if (PutFile(rw.za, shown, input, DeflatedSource(rw.za, deflate, i), updated, index) != 0) {
            Say("Nothing done: %s was not changed", archivePath.c_str());
            return 1;
        }
        rw.codePageMembers.push_back(index);
        updates.push_back(updated);
    }
    if (FinishRewrite(rw) != 0) {
        Say("Nothing done: %s was not changed", archivePath.c_str());
        return 1;
    }
    for (size_t i = 0; i < inputs.size(); ++i)
        Say("%s %s", updates[i] ? "Updating:" : "  Adding:", inputs[i].dosName.c_str());
    if (!move) return 0;

    // Only now, with the new archive in place and on the disk, are the
    // sources removed.
    if (!rw.durable) {
        Say("Files not removed: %s could not be made safe on the disk", archivePath.c_str());
        return 1;
    }
    int result = 0;
    std::vector<std::string> folders;
    for (const InputFile& input : inputs) {
        if (unlink(input.host.c_str()) != 0) {
            Say("Cannot remove %s: %s", input.given.c_str(), HostReason(errno));
            result = 1;
            continue;
        }
        std::string folder = HostDirOf(input.host);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders) SyncDirectory(folder);
    return result;
}
