// The ZIP in use (ArchiveState) and its members (MemberTable), owned here:
// the central directory reader with its messages, which makes a good
// reading the ZIP in use, the check that a ZIP is in use, and the archive's
// time-stamp snapshot, over the screen-free scan.
#pragma once

#include <array>
#include <string>

#include "catalogue/zip/zip_scan.h"
#include "platform/disk/dos_names.h"
#include "platform/term/command.h"

struct ArchiveState {
    char zipPath[kDosMaxPath + 1];
    char zipName[13];
    uint16_t zipTimeStamp[2];   // DOS time word, then date word
    int16_t memberCount;
    uint64_t totalLength;       // sums of the members' sizes: 500 members of up
    uint64_t totalSize;         // to 4 GiB each pass 32 bits
    uint32_t zipCommentOffset;
    uint16_t zipCommentLength;
    uint16_t newZip;
    // Full-resolution snapshot taken with zipTimeStamp.
    int64_t hostMtimeNs;
    int64_t hostSize;
    // The file the last reading opened, as it found it (device, inode, size,
    // modification and change time): a DOS path (an alias above all) may
    // come to name another file while it is in use, and a rewrite in place
    // keeps the inode, not the rest. Known when zipIdentityKnown is.
    bool zipIdentityKnown;
    DosFileStat zipIdentity;
};

extern ArchiveState archive;
extern std::array<MemberEntry, kMaxMembers> memberTable;

// Reads the central directory of archive.zipPath into memberTable (sorted by
// name, byte order) and sets memberCount, the totals and the archive comment
// place; returns memberCount, 0 after every failure. Failures show a message
// box: "ERROR OPENING ZIP FILE" (nothing changed), "NOT A ZIP FILE",
// "NUMBER OF ALLOWABLE FILES EXCEEDED!" and "A SPLIT ARCHIVE: NOT SUPPORTED"
// (these leave no ZIP in use). A file that starts with a whole end record
// is in use with 0 members, no message; one with neither a whole end record
// nor a member is not a ZIP.
int ReadZipDirectory();
// The scan ReadZipDirectory runs, of the archive at `dosPath`, into
// `listing`: nothing shown, nothing of the ZIP in use changed. The status.
int ScanForZipInUse(const char* dosPath, ZipListing& listing);
// Makes a listing the ZIP in use's, as ReadZipDirectory does after its scan,
// showing nothing: a good one (kZipReadDone) becomes the table, the totals,
// the comment place and the file's identity; after kZipNotZip,
// kZipTooManyMembers and kZipSplitArchive no ZIP is in use; after kZipOpenFailed nothing
// changes. The path of a good one is the caller's to set.
void UseZipListing(const ZipListing& listing);
// The message of a scan's status, as ReadZipDirectory shows it; returns
// memberCount after a reading, else 0.
int ShowZipReadStatus(int status);
// For tests: when set to n > 0, the next reading's n-th read fails as a disk
// read error would (the next reading takes it, and it goes back to 0).
extern int zipReadFailingRead;

// 1 when `name` equals a member name without regard to letter case (as
// DOS names compare), else 0.
int IsArchiveMember(const char* name);

// The full name stored in the archive for memberTable[index], read again
// from its central header in archive.zipPath. True when read, false when the index
// is out of range, the file cannot be read or no header is there any more.
bool MemberStoredName(int index, std::string& stored);

// True when `taggedCount` distinct members of the table, tagged by the user,
// are all the archive's members by its end record: the table holds every
// member the record counts and all of them are tagged. Erasing the whole
// archive is offered only then. False otherwise, and always after a reading
// without a usable end record.
bool AllMembersTagged(int taggedCount);

// No ZIP in use and an empty member table, as the process starts. For
// tests, which each start clean.
void ResetCatalogueState();

// 1 (refused, message shown) when no ZIP is in use ("NO ZIP IN USE"), or
// needMembers and no members ("ZIP FILE IS EMPTY"); else 0, no display.
int RequireZip(int needMembers);
// Takes the archive's DOS time and date into zipTimeStamp and its host time
// and size into hostMtimeNs/hostSize; 1. When it is not there or is no
// regular file: "ERROR OPENING ZIP FILE", 0. Looks by stat only.
int SaveZipTimeStamp();
// 1 when the archive differs from the last SaveZipTimeStamp: DOS stamps as
// DosStampsDiffer compares them, or host time, or size. 0 when unchanged
// and, silently, when it is not there or is no regular file.
int ZipTimeStampChanged();

// What archive.zipPath names now, against the last reading.
enum ZipCheck {
    kZipAsRead = 0,      // the same file, with the same size, modification and change time
    kZipNotThere = 1,    // nothing there (or no way to look), or nothing was read
    kZipChanged = 2,     // rewritten in place, or another file (or no regular file) under the path
};
// Compares device, inode, size, modification and change time (to the
// nanosecond) of the file zipPath names now with the last reading's. No
// message, nothing opened.
int CheckZipAsRead();
// Right before a program runs on the ZIP in use: true when it is as read, and
// then `command` carries the expected identity for the archiver
// (ZipExpectEntry). Otherwise false and nothing may run: "ERROR OPENING ZIP
// FILE" for kZipNotThere, or "ZIP FILE CHANGED" for kZipChanged after which
// the archive is read again, so that the screens show what it now holds.
bool ZipReadyForRun(CommandWords& command);
// The same check with its messages, for a screen that is about to show
// what the reading found: true when the archive is as read.
bool ZipStillAsRead();
// The environment entry that hands pkzip and pkunzip the last reading's
// identity: "TULVEX_EXPECT_ZIP=DEV INO SIZE MTIME_SEC MTIME_NSEC CTIME_SEC
// CTIME_NSEC".
std::string ZipExpectEntry();
