// The central directory reader with its messages, the check that a ZIP is in
// use, and the archive's time-stamp snapshot, over the screen-free scan.
#pragma once

#include "catalogue/zip_scan.h"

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
// and size into hostMtimeNs/hostSize; 1. When it cannot be opened: "ERROR
// OPENING ZIP FILE", 0.
int SaveZipTimeStamp();
// 1 when the archive differs from the last SaveZipTimeStamp: DOS stamps as
// DosStampsDiffer compares them, or host time, or size. 0 when unchanged
// and, silently, when it cannot be opened.
int ZipTimeStampChanged();
// 1 when archive.zipPath still names the file the last reading opened; 0
// when it names another file, none, or nothing was read yet. No message.
int ZipStillSameFile();
