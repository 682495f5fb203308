// The ZIP in use (ArchiveState) and its members (MemberTable), the central
// directory scan and the member-name rule. Needs no screen: the archivers and
// the fuzz target link it alone; catalogue/archive.h adds the messages.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "platform/file_stat.h"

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

struct ArchiveState {
    char zipPath[81];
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
    // The file the last reading opened: a DOS path (an alias above all) may
    // come to name another file while it is in use.
    DosFileId zipFileId;
    bool zipFileIdKnown;
    // The same file as the last reading found it, taken when it was opened
    // (device, inode, size, modification and change time): a rewrite in
    // place keeps the inode, not these. Known when zipFileIdKnown is.
    DosFileStat zipIdentity;
};

extern ArchiveState archive;
extern std::array<MemberEntry, kMaxMembers> memberTable;

// What a reading ended with; ReadZipDirectory (catalogue/archive.h) shows the
// matching message.
enum ZipReadStatus {
    kZipReadDone = 0,           // read (possibly 0 members); no message
    kZipOpenFailed = 1,         // "ERROR OPENING ZIP FILE" (not opened, or a read
                                // failed part way); nothing changed
    kZipNotZip = 2,             // "NOT A ZIP FILE"; no ZIP in use (also a file in
                                // which no end record and no member was found)
    kZipTooManyMembers = 3,     // "NUMBER OF ALLOWABLE FILES EXCEEDED!"; no ZIP in use
};
// Reads the central directory of archive.zipPath into memberTable (sorted by
// name, byte order) and sets memberCount, the totals and the archive comment
// place, showing nothing. For programs that have no screen (the archivers)
// and for tests; ReadZipDirectory is the same reading with its messages.
int ScanZipDirectory();

// File offset of the central directory header each memberTable entry was
// read from (same index, sorted along with the table).
extern std::array<uint32_t, kMaxMembers> memberHeaderOffset;

// Bytes the reader has read from archive files since the program started
// (every fread counted); benchmarks and tests reset it.
extern uint64_t zipReaderBytesRead;
// Reads that came back with fewer bytes than asked. The reader only asks for
// bytes inside the file, so this stays 0 unless the file shrinks while it is
// read; the fuzz target checks it.
extern uint64_t zipReaderShortReads;
// For tests: when set to n > 0, the reader's n-th read from now fails as a
// disk read error would (and the count goes back to 0).
extern int zipReaderFailingRead;

// The number of members the archive's end record gives, after a reading
// that took its members from the directory that record names; -1 when the
// archive had no usable end record (it was then read by the backward scan).
extern int endRecordMembers;

// 1 when `taggedCount` distinct members of the table, tagged by the user,
// are all the archive's members by its end record: the table holds every
// member the record counts and all of them are tagged. Erasing the whole
// archive is offered only then. 0 otherwise, and always after a reading
// without a usable end record.
int AllMembersTagged(int taggedCount);

// No ZIP in use, an empty member table and the reader's counters at 0, as
// the process starts. For tests, which each start clean.
void ResetCatalogueState();

// 1 when `name` equals a member name without regard to letter case (as
// DOS names compare), else 0.
int IsArchiveMember(const char* name);

// The full name stored in the archive for memberTable[index], read again
// from its central header in archive.zipPath. 1 when read, 0 when the index
// is out of range, the file cannot be read or no header is there any more.
int MemberStoredName(int index, std::string& stored);

// 1 when the DOS stamps differ in the two-second count, minute, hour or day
// of the month (month and year are not compared), else 0.
int DosStampsDiffer(uint16_t oldTime, uint16_t oldDate, uint16_t newTime, uint16_t newDate);

// Little-endian fields of ZIP records.
inline uint16_t ZipGet16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
inline uint32_t ZipGet32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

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
