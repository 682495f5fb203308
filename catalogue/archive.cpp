// The reader's messages over the scan, and the archive's time-stamp
// snapshot.
#include "catalogue/archive.h"

#include <cstdio>

#include "platform/disk/dos_chars.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/file_stat.h"
#include "screen/screen.h"

ArchiveState archive{};
std::array<MemberEntry, kMaxMembers> memberTable{};
int zipReadFailingRead = 0;

namespace {

// What the last good reading also found: where each table entry's central
// header lies (same index), and the end record's member count (-1 without
// a usable end record).
std::array<uint32_t, kMaxMembers> memberHeaderOffset{};
int endRecordMembers = -1;

}  // namespace

void ResetCatalogueState() {
    archive = ArchiveState{};
    memberTable = {};
    memberHeaderOffset = {};
    endRecordMembers = -1;
    zipReadFailingRead = 0;
}

int ScanForZipInUse(const char* dosPath, ZipListing& listing) {
    int failingRead = zipReadFailingRead;
    zipReadFailingRead = 0;
    return ScanZipDirectory(dosPath, listing, failingRead).status;
}

void UseZipListing(const ZipListing& listing) {
    if (listing.status != kZipOpenFailed) {
        archive.zipIdentityKnown = listing.identityKnown;
        archive.zipIdentity = listing.identity;
        archive.memberCount = static_cast<int16_t>(listing.memberCount);
        archive.totalLength = listing.totalLength;
        archive.totalSize = listing.totalSize;
        archive.zipCommentOffset = listing.commentOffset;
        archive.zipCommentLength = listing.commentLength;
        endRecordMembers = listing.endRecordMembers;
    }
    if (listing.status == kZipReadDone) {
        memberTable = listing.members;
        memberHeaderOffset = listing.headerOffset;
    } else if (listing.status != kZipOpenFailed) {
        archive.zipPath[0] = '\0';
        archive.zipName[0] = '\0';
    }
}

int ReadZipDirectory() {
    // Read aside: the ZIP in use changes only by what the reading found.
    ZipListing listing;
    int status = ScanForZipInUse(archive.zipPath, listing);
    UseZipListing(listing);
    return ShowZipReadStatus(status);
}

int ShowZipReadStatus(int status) {
    switch (status) {
    case kZipOpenFailed:
        MessageBox("ERROR OPENING ZIP FILE");
        return 0;
    case kZipNotZip:
        MessageBox("NOT A ZIP FILE");
        return 0;
    case kZipTooManyMembers:
        MessageBox("NUMBER OF ALLOWABLE FILES EXCEEDED!");
        return 0;
    case kZipSplitArchive:
        MessageBox("A SPLIT ARCHIVE: NOT SUPPORTED");
        return 0;
    default:
        return archive.memberCount;
    }
}

int RequireZip(int needMembers) {
    if (archive.zipPath[0] == '\0') {
        MessageBox("NO ZIP IN USE");
        return 1;
    }
    if (needMembers && archive.memberCount == 0) {
        MessageBox("ZIP FILE IS EMPTY");
        return 1;
    }
    return 0;
}

namespace {

// The archive's stat, when it is a regular file; false otherwise (nothing
// that is no regular file is ever opened or taken for an archive).
bool StatRegularZip(DosFileStat& now) {
    return archive.zipPath[0] != '\0' && DosStatFile(archive.zipPath, now) == 0 && now.kind == kKindRegular;
}

}  // namespace

int SaveZipTimeStamp() {
    DosFileStat now;
    uint16_t time = 0, date = 0;
    if (!StatRegularZip(now) || DosGetFileStamp(archive.zipPath, time, date) != 0) {
        MessageBox("ERROR OPENING ZIP FILE");
        return 0;
    }
    archive.zipTimeStamp[0] = time;
    archive.zipTimeStamp[1] = date;
    archive.hostMtimeNs = now.mtimeSec * 1000000000 + now.mtimeNsec;
    archive.hostSize = now.size;
    return 1;
}

int ZipTimeStampChanged() {
    DosFileStat now;
    uint16_t time = 0, date = 0;
    if (!StatRegularZip(now) || DosGetFileStamp(archive.zipPath, time, date) != 0) return 0;
    if (DosStampsDiffer(archive.zipTimeStamp[0], archive.zipTimeStamp[1], time, date)) return 1;
    // Two-second stamps miss a rewrite within the same two seconds; the
    // host's own time and the size do not.
    int64_t mtimeNs = now.mtimeSec * 1000000000 + now.mtimeNsec;
    return mtimeNs != archive.hostMtimeNs || now.size != archive.hostSize ? 1 : 0;
}

int CheckZipAsRead() {
    if (!archive.zipIdentityKnown || archive.zipPath[0] == '\0') return kZipNotThere;
    DosFileStat now;
    if (DosStatFile(archive.zipPath, now) != 0) return kZipNotThere;
    // Another file under the path (a rename over it, an alias that now
    // names a neighbour) is as much a change as a rewrite in place.
    return now == archive.zipIdentity ? kZipAsRead : kZipChanged;
}

bool ZipReadyForRun(CommandWords& command) {
    if (!ZipStillAsRead()) return false;
    command.environment.push_back(ZipExpectEntry());
    return true;
}

bool ZipStillAsRead() {
    switch (CheckZipAsRead()) {
    case kZipAsRead:
        return true;
    case kZipChanged:
        MessageBox("ZIP FILE CHANGED");
        ReadZipDirectory();
        return false;
    default:
        MessageBox("ERROR OPENING ZIP FILE");
        return false;
    }
}

std::string ZipExpectEntry() {
    const DosFileStat& id = archive.zipIdentity;
    char text[200];
    std::snprintf(text, sizeof text, "TULVEX_EXPECT_ZIP=%llu %llu %lld %lld %lld %lld %lld",
                  static_cast<unsigned long long>(id.id.device), static_cast<unsigned long long>(id.id.inode),
                  static_cast<long long>(id.size), static_cast<long long>(id.mtimeSec),
                  static_cast<long long>(id.mtimeNsec), static_cast<long long>(id.ctimeSec),
                  static_cast<long long>(id.ctimeNsec));
    return text;
}

bool MemberStoredName(int index, std::string& stored) {
    if (index < 0 || index >= archive.memberCount || index >= kMaxMembers) return false;
    return ReadStoredName(archive.zipPath, memberHeaderOffset[static_cast<size_t>(index)], stored);
}

bool AllMembersTagged(int taggedCount) {
    return endRecordMembers >= 0 && taggedCount == endRecordMembers && archive.memberCount == endRecordMembers;
}

int IsArchiveMember(const char* name) {
    // DOS names carry no letter case: FILE1.TXT on disk is the member
    // file1.txt (pkzip updates that member).
    auto same = [name](const char* member) {
        for (size_t i = 0; i < sizeof memberTable[0].name; ++i) {
            if (DosUpper(name[i]) != DosUpper(member[i])) return false;
            if (name[i] == '\0') return true;
        }
        return true;
    };
    for (int i = 0; i < archive.memberCount && i < kMaxMembers; ++i)
        if (same(memberTable[static_cast<size_t>(i)].name)) return 1;
    return 0;
}
