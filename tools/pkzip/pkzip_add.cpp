// pkzip -a and -m: adding and updating files, and moving them in.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <zlib.h>

#include "catalogue/zip/zip_scan.h"
#include "platform/disk/dos_time.h"
#include "tools/shared/member_map.h"
#include "tools/shared/parallel_deflate.h"
#include "tools/pkzip/pkzip_ops.h"
#include "tools/shared/zip_bytes.h"
#include "tools/shared/zip_rewrite.h"

namespace {

constexpr uint8_t kDosReadOnly = 0x01;
constexpr uint8_t kDosArchive = 0x20;
// A file that deflating might grow past 32 bits would need ZIP64 fields:
// from 4,293,656,964 bytes up (deflate's worst growth below 4 GB). The
// shell's reader reads no ZIP64 fields.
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


// The identity the caller expects of one named file (TULVEX_EXPECT_FILES).
struct ExpectedFile {
    bool given = false;
    uint64_t device = 0, inode = 0;
};

// TULVEX_EXPECT_FILES: "DEV:INO DEV:INO ..." in decimal, one entry for each
// of the `count` names in order, as the shell hands over what each tagged
// name stood for. 0 with `expected` filled (every entry not `given` when
// the variable is not set), or 1 with the reason said when the value does
// not read as `count` entries.
int ExpectedFiles(size_t count, std::vector<ExpectedFile>& expected) {
    expected.assign(count, ExpectedFile{});
    const char* at = std::getenv("TULVEX_EXPECT_FILES");
    if (at == nullptr) return 0;
    size_t entries = 0;
    bool readable = true;
    while (readable && *at != '\0') {
        ExpectedFile file{true, 0, 0};
        readable = (entries == 0 || *at++ == ' ') && TakeDecimal(at, file.device) && *at++ == ':' &&
                   TakeDecimal(at, file.inode);
        if (readable && entries < count) expected[entries] = file;
        ++entries;
    }
    if (readable && entries == count) return 0;
    Say("TULVEX_EXPECT_FILES does not give one file for each of the %zu names", count);
    return 1;
}

// Checks one listed file. 0 taken, 1 refused (reported), 2 skipped.
int CheckInput(std::string_view name, const ArchiveTarget& target, const ExpectedFile& expected,
               std::vector<InputFile>& inputs) {
    InputFile input;
    input.given = std::string(name);
    ToolPath path;
    std::string error;
    if (ResolveToolPath(name, false, path, error) != 0) {
        Say("%s: %s", input.given.c_str(), error.c_str());
        return 1;
    }
    // Opened here, so that a file that cannot be read fails the run, named,
    // before the archive is touched.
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
    // The caller listed a file under this name; another file that has taken
    // the name since (a newcomer sorted before it, say, which now has its
    // alias) is not what was meant.
    if (expected.given &&
        (static_cast<uint64_t>(input.st.st_dev) != expected.device || static_cast<uint64_t>(input.st.st_ino) != expected.inode)) {
        Say("%s: Changed by another program since it was listed", input.given.c_str());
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
    if (access(path.host.c_str(), W_OK) != 0) input.attrib |= kDosReadOnly;
    inputs.push_back(std::move(input));
    return 0;
}

// The old members by stored name, and by stored name upper-cased (DOS
// names ignore letter case; a name holding a NUL matches only exactly).
struct OldNames {
    std::unordered_map<std::string, std::vector<size_t>> exact, folded;
};

OldNames IndexOldNames(const Rewrite& rw) {
    OldNames names;
    // Sized once for all the members: no rehashing as they go in.
    names.exact.reserve(rw.members.size());
    names.folded.reserve(rw.members.size());
    for (size_t i = 0; i < rw.members.size(); ++i) {
        std::string stored = OldMemberName(rw.members[i]);
        if (stored.find('\0') == std::string::npos) names.folded[UpperAscii(stored)].push_back(i);
        names.exact[std::move(stored)].push_back(i);
    }
    return names;
}

// The first member of `found` not yet replaced in this run, or -1.
int FirstLive(const Rewrite& rw, const std::unordered_map<std::string, std::vector<size_t>>& map,
              const std::string& key) {
    auto found = map.find(key);
    if (found == map.end()) return -1;
    for (size_t index : found->second)
        if (!rw.members[index].dropped) return static_cast<int>(index);
    return -1;
}

// The old member a file replaces: the one stored under its DOS name, else
// the one whose stored name differs from it only in letter case, else the
// one the shell lists under that name (an alias); -1 for none. A member
// already replaced by another file of the run is not taken again.
int ReplacedMember(const Rewrite& rw, const OldNames& names, const std::vector<ShownMember>& shown,
                   const std::string& dosName) {
    int index = FirstLive(rw, names.exact, dosName);
    if (index < 0) index = FirstLive(rw, names.folded, UpperAscii(dosName));
    if (index >= 0) return index;
    int at = FindShown(shown, dosName);
    if (at < 0) return -1;
    size_t member = shown[static_cast<size_t>(at)].index;
    return member < rw.members.size() && !rw.members[member].dropped ? static_cast<int>(member) : -1;
}

// The member a file becomes: its DOS name, or, replacing a member, that
// member's stored name (with its UTF-8 flag) and comment.
NewMember MemberOfFile(const Rewrite& rw, const InputFile& input, int replaces) {
    NewMember m;
    m.name = input.dosName;
    m.time = input.time;
    m.date = input.date;
    m.attributes = input.attrib;
    m.replaces = replaces;
    if (replaces >= 0) {
        const OldMember& old = rw.members[static_cast<size_t>(replaces)];
        const uint8_t* h = old.central.data();
        const ZipCentralFields f = ZipDecodeCentral(h);
        m.name = OldMemberName(old);
        m.flags = static_cast<uint16_t>(f.flags & kZipFlagUtf8);
        m.comment.assign(reinterpret_cast<const char*>(h) + f.CommentAt(), f.commentLength);
    }
    return m;
}

int NothingDone(const std::string& archivePath) {
    Say("Nothing done: %s was not changed", archivePath.c_str());
    return 1;
}

// Checks every listed file before the archive is touched, and gives each
// its DOS stamp (in the host's zone, switched to once for all). Returns 0,
// or 1 with the reason said.
int TakeInputs(const std::string& archivePath, const ArchiveTarget& target, const std::vector<std::string>& names,
               std::vector<InputFile>& inputs) {
    std::vector<ExpectedFile> expected;
    if (ExpectedFiles(names.size(), expected) != 0) return NothingDone(archivePath);
    int refused = 0;
    KeepFolderListings(true);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string_view path = TrimBoth(names[i]);
        if (!path.empty() && CheckInput(path, target, expected[i], inputs) == 1) ++refused;
    }
    KeepFolderListings(false);
    UseHostZone();
    for (InputFile& input : inputs) DosStampFromTime(input.st.st_mtim.tv_sec, input.date, input.time);
    UseLibraryZone();
    if (refused > 0) return NothingDone(archivePath);
    if (inputs.empty()) {
        Say("No files to add");
        return 1;
    }
    return 0;
}

// Offsets past 4 GB would need ZIP64 records: refused before anything is
// written.
int RefuseTooLarge(const std::string& archivePath, const ArchiveTarget& target, const std::vector<InputFile>& inputs) {
    int64_t worst = target.exists ? static_cast<int64_t>(target.st.st_size) : 0;
    for (const InputFile& input : inputs) worst += WorstGrowth(input.st.st_size);
    if (worst <= kMaxArchiveSize) return 0;
    Say("%s: The ZIP file would be 4 GB or more", archivePath.c_str());
    return NothingDone(archivePath);
}

// The old member each file replaces (-1 for none), those members dropped.
std::vector<int> MarkReplaced(Rewrite& rw, const std::vector<InputFile>& inputs) {
    std::vector<ShownMember> shown;
    if (rw.target->exists) ShownOldMembers(rw, shown);
    std::vector<int> replaces;
    OldNames oldNames = IndexOldNames(rw);
    for (const InputFile& input : inputs) {
        int index = ReplacedMember(rw, oldNames, shown, input.dosName);
        if (index >= 0) rw.members[static_cast<size_t>(index)].dropped = true;
        replaces.push_back(index);
    }
    return replaces;
}

// Writes the member being written again as a stored one: the file read
// once more, which must still be the bytes that were deflated (`crc`).
// Returns 0, or 1 with the reason said.
int StoreFileMember(Rewrite& rw, const InputFile& input, uint32_t crc) {
    if (RestartAsStored(rw) != 0) return 1;
    int fd = open(input.host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Say("%s: %s", input.given.c_str(), HostReason(errno));
        return 1;
    }
    std::vector<uint8_t> bytes(std::min<uint64_t>(kWriteBuffer, static_cast<uint64_t>(input.st.st_size) + 1));
    uLong again = crc32(0, nullptr, 0);
    uint64_t total = 0;
    int failure = 0;
    for (;;) {
        ssize_t got = read(fd, bytes.data(), bytes.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failure = errno;
        if (got <= 0) break;
        again = crc32(again, bytes.data(), static_cast<uInt>(got));
        total += static_cast<uint64_t>(got);
        if (AppendMemberData(rw, bytes.data(), static_cast<size_t>(got)) != 0) {
            close(fd);
            return 1;
        }
    }
    close(fd);
    if (failure != 0 || total != static_cast<uint64_t>(input.st.st_size) || again != crc) {
        Say("%s: %s", input.given.c_str(), failure != 0 ? HostReason(failure) : "Changed while it was read");
        return 1;
    }
    return 0;
}

// Writes the member of one file from its deflated pieces, as the workers
// finish them. Returns 0, or 1 with the reason said.
int WriteFileMember(Rewrite& rw, ParallelDeflate& deflate, const DeflateFile& file, const InputFile& input,
                    int replaces) {
    if (StartNewMember(rw, MemberOfFile(rw, input, replaces)) != 0) return 1;
    uLong crc = crc32(0, nullptr, 0);
    for (size_t k = file.firstPiece; k < file.firstPiece + file.pieces; ++k) {
        DeflatePiece& piece = WaitPiece(deflate, k);
        if (piece.failure != 0) {
            Say("%s: %s", input.given.c_str(),
                piece.failure == kDeflateChanged ? "Changed while it was read" : HostReason(piece.failure));
            return 1;
        }
        crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.length));
        int failed = AppendMemberData(rw, piece.data.data(), piece.data.size());
        ReleasePiece(deflate, k);
        if (failed != 0) return 1;
    }
    // Data that deflating does not shrink (an empty file included) is
    // stored as it is instead.
    if (rw.added.back().compSize >= file.size && StoreFileMember(rw, input, static_cast<uint32_t>(crc)) != 0)
        return 1;
    return EndNewMember(rw, static_cast<uint32_t>(crc), file.size);
}

// Deflates the files on the workers while the kept members are copied,
// then writes their members. Returns 0, or 1 with the reason said.
int WriteMembers(Rewrite& rw, const std::vector<InputFile>& inputs, const std::vector<int>& replaces) {
    ParallelDeflate deflate;
    for (const InputFile& input : inputs) AddDeflateFile(deflate, input.host, input.st);
    StartDeflate(deflate);
    if (WriteKeptMembers(rw) != 0) return 1;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (WriteFileMember(rw, deflate, deflate.files[i], inputs[i], replaces[i]) != 0) return 1;
    return 0;
}

// The shell opens archives of at most kMaxMembers members: one made larger
// by hand is still written (it is the user's own tool), with a word.
void WarnPastShellLimit(const std::string& archivePath, const Rewrite& rw) {
    size_t count = rw.added.size();
    for (const OldMember& m : rw.members) count += m.dropped ? 0 : 1;
    if (count > static_cast<size_t>(kMaxMembers))
        Say("Warning: %s holds %zu members; the shell opens archives of at most %d", archivePath.c_str(), count,
            kMaxMembers);
}

// Removes the files moved in, only now that the new archive is in place
// and on the disk, and only a name that still names the file that was
// read into it: one another program has put in its place stays (looked at
// right before the removal; the host has no removal on a condition, so a
// rename over the name between the look and the unlink still loses that
// file). Returns 0, or 1 when one could not be removed or was not the file
// archived (or none were, the archive not being safe).
int RemoveSources(const std::string& archivePath, const std::vector<InputFile>& inputs, bool durable) {
    if (!durable) {
        Say("Files not removed: %s could not be made safe on the disk", archivePath.c_str());
        return 1;
    }
    int result = 0;
    std::vector<std::string> folders;
    for (const InputFile& input : inputs) {
        struct stat now;
        if (stat(input.host.c_str(), &now) == 0 && !SameFile(now, input.st)) {
            Say("Not removed: %s (another file has taken its name)", input.given.c_str());
            result = 1;
            continue;
        }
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

}  // namespace

int AddFiles(const std::string& archivePath, const std::vector<std::string>& names, bool move) {
    ArchiveTarget target;
    if (ResolveArchive(archivePath, true, target) != 0) return 1;
    std::vector<InputFile> inputs;
    if (TakeInputs(archivePath, target, names, inputs) != 0) return 1;
    HoldStopSignals();
    Rewrite rw;
    if (BeginRewrite(target, rw) != 0) return NothingDone(archivePath);
    if (RefuseTooLarge(archivePath, target, inputs) != 0) return 1;
    std::vector<int> replaces = MarkReplaced(rw, inputs);
    if (WriteMembers(rw, inputs, replaces) != 0 || FinishRewrite(rw) != 0) return NothingDone(archivePath);
    for (size_t i = 0; i < inputs.size(); ++i)
        Say("%s %s", replaces[i] >= 0 ? "Updating:" : "  Adding:", inputs[i].dosName.c_str());
    WarnPastShellLimit(archivePath, rw);
    return move ? RemoveSources(archivePath, inputs, rw.durable) : 0;
}
