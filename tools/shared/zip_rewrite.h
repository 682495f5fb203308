// Rewriting an archive safely. The archive is locked (archive_lock.h) from
// the moment it is read until its new file is in place. The new archive is
// written into one exclusively created temporary file beside the archive
// (rewrite_temp.h): every member the run does not change is copied as it
// stands (local header, data and data descriptor byte for byte, its
// central record too, only its offset set anew), so that no reader finds
// its two headers disagreeing; new members are written from their deflated
// data. Members with ZIP64 fields whose sizes and offsets fit 32 bits are
// written again as classic members (the ZIP64 fields and data descriptors
// dropped). libzip is not used. The file is synced, given the old mode and
// a time stamp that differs from the old one, and renamed over the archive
// once the archive is seen to be still the file that was read. The archive
// is therefore either the old file or the whole new one, on every way out,
// and every successful rewrite changes its time stamp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/shared/archive_check.h"
#include "tools/shared/archive_lock.h"
#include "tools/shared/archive_target.h"
#include "tools/shared/archive_writer.h"
#include "tools/shared/rewrite_temp.h"
#include "tools/shared/tool_common.h"
#include "tools/shared/zip_records.h"

constexpr size_t kMaxCommentLength = 65535;
// The largest archive written: the shell's reader takes 32-bit offsets, and
// a larger one would need ZIP64 records.
constexpr int64_t kMaxArchiveSize = 0xFFFFFFFF;

struct Rewrite {
    ArchiveTarget* target = nullptr;
    ArchiveLock lock;       // the old archive, read and locked (or its folder while new)
    HostTemp temp;          // the new archive
    ArchiveWriter out;      // writing it (out.fd open on temp)
    // The old archive's members in central-directory order, and where its
    // central directory starts.
    std::vector<OldMember> members;
    uint64_t directoryAt = 0;
    std::vector<NewMember> added;
    std::string comment;    // the archive comment, raw bytes
    bool keptWritten = false;
    bool durable = false;   // after FinishRewrite: the folder's entry was synced too
    Rewrite() = default;
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;
    ~Rewrite();             // discards an unfinished rewrite and its file, then unlocks
};

// Locks the archive (waiting up to LockWaitMs() for another run), checks it
// against the identity the caller expects (TULVEX_EXPECT_ZIP, when set),
// checks and reads it (members, comment: archive_check.h), and creates the
// temporary file (removing one an interrupted run left). The archive's
// state is taken again under the lock into `target`. Returns 0, or 1 with
// a message written; the archive is untouched either way.
int BeginRewrite(ArchiveTarget& target, Rewrite& rw);

// Writes the members of the old archive that are not dropped (once; also
// done by FinishRewrite), after the bytes that lie before its first member
// or, without members, before its directory (a self-extractor's program,
// members the reading did not count): those stay whatever the new archive
// holds. Returns 0, or 1 with a message written.
int WriteKeptMembers(Rewrite& rw);
// Writes a new member: StartNewMember writes its local header (sizes to
// come), AppendMemberData its deflated data, EndNewMember sets its CRC and
// sizes. Each returns 0, or 1 with a message written.
int StartNewMember(Rewrite& rw, NewMember member);
int AppendMemberData(Rewrite& rw, const uint8_t* data, size_t length);
int EndNewMember(Rewrite& rw, uint32_t crc, uint64_t size);
// Takes back the data of the member being written and makes it a stored
// one (its local header says so): AppendMemberData then appends its bytes
// as they are. Returns 0, or 1 with a message written.
int RestartAsStored(Rewrite& rw);

// Writes the central directory and the end record with `rw.comment` (an
// archive left without members becomes the 22-byte end record and the
// comment), and puts the file in place of the archive, when the archive
// path still names the file that was read, unchanged. An archive that
// would reach 4 GB is refused. Returns 0 when the archive has been replaced
// (and its time stamp changed; `rw.durable` tells whether the folder was
// synced after the rename), or 1 with a message written and the archive
// untouched.
int FinishRewrite(Rewrite& rw);

// Whether what is written so far has reached the size no classic archive
// may have.
bool TooLarge(const Rewrite& rw);
// Reports a failure to write the new archive: an errno, or -1 for an old
// member whose header no longer reads as its check read it.
void SayWriteError(const Rewrite& rw, int failure);

// The names the shell shows for the old members (see member_map.h), in
// central-directory order.
struct ShownMember;
void ShownOldMembers(const Rewrite& rw, std::vector<ShownMember>& out);
