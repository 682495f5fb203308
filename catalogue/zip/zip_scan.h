// The central directory scan into a listing of its own, and the member-name
// rule. Needs no screen and no shell state: the archivers and the fuzz
// target link it alone; catalogue/archive.h makes a reading the ZIP in use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/zip/zip_format.h"
#include "platform/disk/dos_file.h"
#include "platform/disk/file_stat.h"

constexpr int kMaxMembers = 500;

struct MemberEntry {
    char name[13];
    uint16_t date;
    uint16_t time;
    uint64_t length;            // compressed size (from a ZIP64 field when there is one)
    uint64_t size;              // uncompressed size (likewise)
    uint32_t commentOffset;     // 0 when no comment
    uint16_t commentLength;
    uint16_t scanIndex;
};

// What a reading ended with; ReadZipDirectory (catalogue/archive.h) shows the
// matching message.
enum ZipReadStatus {
    kZipReadDone = 0,           // read (possibly 0 members); no message
    kZipOpenFailed = 1,         // "ERROR OPENING ZIP FILE" (not opened, or a read
                                // failed part way); nothing changed
    kZipNotZip = 2,             // "NOT A ZIP FILE"; no ZIP in use (also a file in
                                // which no end record and no member was found)
    kZipTooManyMembers = 3,     // "NUMBER OF ALLOWABLE FILES EXCEEDED!"; no ZIP in use
    kZipSplitArchive = 4,       // "A SPLIT ARCHIVE: NOT SUPPORTED"; no ZIP in use (a part
                                // of an archive spread over several files)
};

// One reading of one archive file. Only what `status` says is filled:
// after kZipReadDone all of it; after kZipNotZip, kZipTooManyMembers and
// kZipSplitArchive the file's identity (members and counts stay 0); after
// kZipOpenFailed nothing but the status.
struct ZipListing {
    int status = kZipOpenFailed;
    // The members, sorted by name (byte order), and the file offset of the
    // central header each was read from (same index, sorted along).
    std::array<MemberEntry, kMaxMembers> members{};
    std::array<uint32_t, kMaxMembers> headerOffset{};
    int memberCount = 0;
    uint64_t totalLength = 0;   // sums of the members' sizes: 500 members of up
    uint64_t totalSize = 0;     // to 4 GiB each pass 32 bits
    uint32_t commentOffset = 0; // the archive comment's place, 0 and 0 when none
    uint16_t commentLength = 0;
    // The number of members the end record gives, when the members were
    // taken from the directory that record names; -1 when the archive had no
    // usable end record (it was then read by the backward scan).
    int endRecordMembers = -1;
    // The file the reading opened (a DOS path, an alias above all, may come
    // to name another file meanwhile): its device and inode, and its size,
    // modification and change time as found when it was opened (a rewrite
    // in place keeps the inode, not these). Good when identityKnown is.
    bool identityKnown = false;
    DosFileStat identity{};
};

// What a reading asked of the system.
struct ZipScanResult {
    int status = kZipOpenFailed;    // as listing.status
    uint64_t bytesRead = 0;         // every byte read, all reads counted
    // Reads that came back with fewer bytes than asked. The reader only asks
    // for bytes inside the file, so this stays 0 unless the file shrinks
    // while it is read.
    uint64_t shortReads = 0;
};

// Reads the central directory of the archive at `dosPath` into `listing`,
// showing nothing and touching no other state. `failingRead`, for tests:
// when n > 0, the reading's n-th read fails as a disk read error would.
ZipScanResult ScanZipDirectory(const char* dosPath, ZipListing& listing, int failingRead = 0);
// The same reading of an archive the caller has open (`fileSize` bytes; the
// listing's identity is not filled), for the archivers' check: the members
// the shell lists are the ones they find.
ZipScanResult ScanZipFile(int fd, int64_t fileSize, ZipListing& listing);

// The full name stored in the central header at `headerOffset` of the
// archive at `dosPath` (a listing's headerOffset[i]). True when read, false when the
// file cannot be read or no header is there any more.
bool ReadStoredName(const char* dosPath, uint32_t headerOffset, std::string& stored);

// True when the DOS stamps differ in the two-second count, minute, hour or day
// of the month (month and year are not compared).
bool DosStampsDiffer(uint16_t oldTime, uint16_t oldDate, uint16_t newTime, uint16_t newDate);

// ---- Shown member names ----------------------------------------------------
//
// A stored name of 1 to 12 bytes with no '/' or '\' and no byte below 0x20
// is shown exactly as stored. Any other name is shown as an alias BASE~N.EXT
// built from its last part (after the last '/' or '\', trailing separators
// ignored): up to 6 legal 8.3 characters of the part before its last dot,
// upper-cased (fewer when N has more than one digit, so BASE~N stays within 8),
// '~', N, and up to 3 legal characters of the extension. N is the lowest
// number from 1 whose alias equals, ignoring letter case, no shown name kept
// as stored and no alias given before it; aliases are given in
// central-directory order.

struct MemberNameKey {
    char name[13];  // the shown name (for an alias, once numbered)
    char base[7];   // alias base, legal characters, upper case
    char ext[4];    // alias extension, legal characters, upper case
    bool alias;     // false: `name` is the stored name itself
};

//
// A name flagged as UTF-8 (general-purpose bit 11) is taken in code page
// 437 where each of its characters has a code page 437 form (é as 0x82),
// and shown by the rule above; one with any other character gets an alias.
// The second and later members stored under the same name (byte for byte)
// get aliases too, so that every shown name stands for one member.

// True when `stored` is shown exactly as stored.
bool MemberNameKept(std::string_view stored);
// First step: the key of one stored name (name filled when kept, else
// empty; base and ext always, for an alias). `utf8` is the member's UTF-8
// flag.
void MakeMemberNameKey(std::string_view stored, MemberNameKey& key, bool utf8 = false);
// Second step: numbers the aliases of `keys`, which are in central-directory
// order, and writes their names (repeated kept names become aliases).
void NumberMemberAliases(std::span<MemberNameKey> keys);
// Both steps over a whole central directory: `stored` in central-directory
// order, `shown` of the same length receives each member's shown name;
// `utf8`, when not empty, holds each member's UTF-8 flag.
void ShortMemberNames(std::span<const std::string_view> stored, std::span<MemberNameKey> shown,
                      std::span<const bool> utf8 = {});
