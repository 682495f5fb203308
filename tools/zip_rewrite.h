// Rewriting an archive safely. The archive is locked (an exclusive advisory
// lock on the file, or on its folder while it does not exist yet) from the
// moment it is read until its new file is in place. This code writes the new
// archive itself, into one exclusively created temporary file beside the
// archive ("NAME.ZIP.$$$"): every member the run does not change is copied
// as it stands (local header, data and data descriptor byte for byte, its
// central record too, only its offset set anew), so that no reader finds
// its two headers disagreeing; new members are written from their deflated
// data. Members with ZIP64 fields whose sizes and offsets fit 32 bits are
// written again as classic members (the ZIP64 fields and data descriptors
// dropped). libzip is not used. The file is
// synced, given the old mode and a time stamp that differs from the old
// one, and renamed over the archive once the archive is seen to be still
// the file that was read. The archive is therefore either the old file or
// the whole new one, on every way out, and every successful rewrite changes
// its time stamp.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/tool_common.h"

constexpr size_t kMaxCommentLength = 65535;
// The largest archive written: the shell's reader takes 32-bit offsets, and
// a larger one would need ZIP64 records.
constexpr int64_t kMaxArchiveSize = 0xFFFFFFFF;
// How long a run waits for another run on the same archive to finish.
constexpr int kLockWaitMs = 5000;

// The archive named on the command line, with symbolic links resolved so
// that a link stays a link and its target is rewritten.
struct ArchiveTarget {
    ToolPath path;          // as given (its `dos` is used to read names)
    std::string host;       // the file that is rewritten (links resolved)
    bool exists = false;
    struct stat st {};      // of `host`, when it exists (taken again once locked)
};

// Resolves the archive path. Without `mayBeNew` the archive must exist.
// A folder, a dangling link and (when the archive exists) a file that
// cannot be written are refused: the rename would replace a read-only
// archive whatever its mode. Returns 0, or 1 with a message written.
int ResolveArchive(std::string_view given, bool mayBeNew, ArchiveTarget& target);

// The temporary file a rewrite of `archiveHost` writes: beside it, under
// its name with ".$$$" added.
std::string RewriteTempPath(const std::string& archiveHost);

// A member of the old archive, as its check read it, and what the run does
// with it.
struct OldMember {
    std::vector<uint8_t> central;   // its central record (fixed part, name, extra, comment)
    uint64_t localAt = 0, dataAt = 0, spanEnd = 0;
    uint64_t compSize = 0, size = 0;
    uint32_t crc = 0;
    bool zip64 = false;             // ZIP64 fields: written again as a classic member
    bool dropped = false;           // deleted or replaced
    bool commentSet = false;
    std::string comment;            // the new comment when commentSet
    uint64_t newAt = 0;             // its local header in the new file
};

// A member this run writes.
struct NewMember {
    std::string name;               // stored name, raw bytes
    std::string comment;
    uint16_t flags = 0, time = 0, date = 0;
    uint32_t attributes = 0;        // external attributes (DOS attributes)
    int replaces = -1;              // the old member whose place in the directory it takes
    uint64_t at = 0, compSize = 0, size = 0;
    uint32_t crc = 0;
};

struct Rewrite {
    ArchiveTarget* target = nullptr;
    int archiveFd = -1;     // the old archive, read and locked; -1 when new
    int folderFd = -1;      // the folder, locked while the archive is new
    HostTemp temp;          // the new archive
    int tempFd = -1;
    // The old archive's members in central-directory order (their index is
    // libzip's), each member's local header start and the end of its data,
    // and where the central directory starts.
    std::vector<OldMember> members;
    std::vector<std::pair<zip_uint64_t, zip_uint64_t>> memberSpans;
    // Where central extra-field areas end in 1-3 bytes of padding that are
    // not zeros (file offset, length): libzip reads such an area only with
    // zeros there, so a reader hands it zeros.
    std::vector<std::pair<int64_t, size_t>> paddingTails;
    zip_uint64_t directoryAt = 0;
    std::vector<NewMember> added;
    std::string comment;    // the archive comment, raw bytes
    // Writing: what is not yet written is buffered from bufferAt on;
    // writeAt is the end of the file written so far.
    std::vector<uint8_t> buffer;
    uint64_t bufferAt = 0, writeAt = 0, writebackFrom = 0;
    bool keptWritten = false;
    bool durable = false;   // after FinishRewrite: the folder's entry was synced too
    Rewrite() = default;
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;
    ~Rewrite();             // discards an unfinished rewrite and its file; unlocks
};

// Locks the archive (waiting up to kLockWaitMs for another run), checks it
// against the identity the caller expects (TULVEX_EXPECT_ZIP, when set),
// removes a temporary file an interrupted run left, and reads the archive
// (members, comment). The archive's state is taken again under the lock
// into `target`. Returns 0, or 1 with a message written; the archive is
// untouched either way.
int BeginRewrite(ArchiveTarget& target, Rewrite& rw);

// Writes the members of the old archive that are not dropped (once; also
// done by FinishRewrite). Returns 0, or 1 with a message written.
int WriteKeptMembers(Rewrite& rw);
// Writes a new member: StartNewMember writes its local header (sizes to
// come), AppendMemberData its deflated data, EndNewMember sets its CRC and
// sizes. Each returns 0, or 1 with a message written.
int StartNewMember(Rewrite& rw, NewMember member);
int AppendMemberData(Rewrite& rw, const uint8_t* data, size_t length);
int EndNewMember(Rewrite& rw, uint32_t crc, uint64_t size);

// Writes the central directory and the end record with `rw.comment` (an
// archive left without members becomes the 22-byte end record and the
// comment), and puts the file in place of the archive, when the archive
// path still names the file that was read, unchanged. An archive that
// would reach 4 GB is refused. Returns 0 when the archive has been replaced
// (and its time stamp changed; `rw.durable` tells whether the folder was
// synced after the rename), or 1 with a message written and the archive
// untouched.
int FinishRewrite(Rewrite& rw);

// The same check of the archive in `fd` for a program that only reads it
// (pkunzip): no member's local header and data may overlap another's, and
// bytes in front of the first member that the offsets do not count are
// allowed, their number put in `front` (libzip is to read the archive from
// there), and `paddingTails` receives the extra-field padding to be read as
// zeros (see Rewrite). Returns one of these.
enum { kArchiveGood, kArchiveNotZip, kArchiveDamaged, kArchiveZip64, kArchiveReadError };
int CheckArchiveForReading(int fd, int64_t fileSize, int64_t& front,
                           std::vector<std::pair<int64_t, size_t>>& paddingTails);

// The stored name of an old member, raw bytes.
std::string OldMemberName(const OldMember& member);
// The names the shell shows for the old members (see member_map.h), in
// central-directory order.
struct ShownMember;
void ShownOldMembers(const Rewrite& rw, std::vector<ShownMember>& out);

// libzip's message for the archive's last error.
const char* ZipReason(zip_t* za);
