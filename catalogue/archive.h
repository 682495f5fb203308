// The central directory reader with its messages, the check that a ZIP is in
// use, and the archive's time-stamp snapshot, over the screen-free scan.
#pragma once

#include <string>

#include "catalogue/zip_scan.h"
#include "platform/command.h"

// Reads the central directory of archive.zipPath into memberTable (sorted by
// name, byte order) and sets memberCount, the totals and the archive comment
// place; returns memberCount, 0 after every failure. Failures show a message
// box: "ERROR OPENING ZIP FILE" (nothing changed), "NOT A ZIP FILE" and
// "NUMBER OF ALLOWABLE FILES EXCEEDED!" (both leave no ZIP in use). A file
// that starts with an end record is in use with 0 members, no message; one
// with neither an end record nor a member is not a ZIP.
int ReadZipDirectory();
// The message of a ScanZipDirectory result, as ReadZipDirectory shows it;
// returns memberCount after a reading, else 0.
int ShowZipReadStatus(int status);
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
// 1 when archive.zipPath still names the file the last reading opened; 0
// when it names another file, none, or nothing was read yet. No message.
int ZipStillSameFile();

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
// Right before a program runs on the ZIP in use: 1 when it is as read, and
// then `command` carries the expected identity for the archiver
// (ZipExpectEntry). Otherwise 0 and nothing may run: "ERROR OPENING ZIP
// FILE" for kZipNotThere, or "ZIP FILE CHANGED" for kZipChanged after which
// the archive is read again, so that the screens show what it now holds.
int ZipReadyForRun(CommandWords& command);
// The environment entry that hands pkzip and pkunzip the last reading's
// identity: "TULVEX_EXPECT_ZIP=DEV INO SIZE MTIME_SEC MTIME_NSEC CTIME_SEC
// CTIME_NSEC".
std::string ZipExpectEntry();
