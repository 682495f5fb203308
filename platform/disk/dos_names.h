// DOS names for host entries and the look-up of DOS paths on the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/dos_attr.h"
#include "platform/disk/dos_chars.h"

// A legal 8.3 name: base 1-8 characters, optionally a dot and 1-3 characters,
// characters A-Z 0-9 and ! # $ % & ' ( ) - @ ^ _ ` { } ~ (upper case only).
bool IsLegalDosName(std::string_view name);

// One host directory entry with its DOS name.
struct DosNameEntry {
    std::string hostName;
    std::string dosName;
};

// Gives DOS names to `hostNames` (which need not be sorted): the upper-cased
// name where that is legal and free, else an alias BASE~N.EXT, aliases handed
// out in byte order of the host names. The result is in byte order of the
// host names.
std::vector<DosNameEntry> AssignDosNames(std::vector<std::string> hostNames);

// Resolves a DOS path (absolute, drive-relative or relative to the current
// directory) to a host path. Every component but the last must exist; the
// last may be missing when `lastMayBeNew`, in which case it is used as given
// (upper case) as the host name. Returns 0, kDosFileNotFound,
// kDosPathNotFound, kDosInvalidDrive or kDosCriticalFail (drive not ready;
// the critical-error handler has run).
int DosResolvePath(const char* dosPath, std::string& hostPath, bool lastMayBeNew = false);

// The DOS path of a host path, when it lies on a mapped drive. Returns 0 or
// kDosPathNotFound.
int DosPathFromHost(const std::string& hostPath, std::string& dosPath);

// For the platform's disk services.

// A DOS path taken apart: the drive (0 = A) and its components from the
// root, upper case, with "." and ".." folded (".." at the root stays there).
struct DosPath {
    int drive = 0;
    std::vector<std::string> parts;
};

// Takes `dosPath` apart against the current drive and the current directory
// of its drive; no disk access. Both separators, '\' and '/', are taken; a
// trailing one is ignored. Returns 0, kDosInvalidDrive (unmapped letter) or
// kDosPathNotFound (empty path, empty component, directory part over 64 or
// whole path over 80 characters).
int DosParsePath(const char* dosPath, DosPath& out);
// The longest whole path, "D:\DIR\SUB\NAME.EXT".
constexpr size_t kDosMaxPath = 80;
// True when all components of `dir`, taken as a directory part
// ("\DIR\SUB"), fit its 64 characters.
bool DosDirFits(const DosPath& dir);
// "D:\DIR\NAME.EXT"; "D:\" for a root.
std::string DosFormatPath(const DosPath& path);
// "\DIR\SUB" of the first `count` components ("\" for none).
std::string DosFormatDir(const DosPath& path, size_t count);

// One entry of a host directory as the disk services see it.
struct DosDirEntry {
    std::string hostName;
    std::string dosName;
    uint8_t attrib = 0;       // kAttr* of dos_attr.h
    int64_t mtimeSec = 0;
    int64_t mtimeNs = 0;      // nanoseconds within the second
    int64_t size = 0;
    uint64_t device = 0, inode = 0;   // the file the entry names, through its link
};

// Lists host directory `hostDir` ("." and ".." left out, dangling links left
// out, links followed) with DOS names and attributes, in byte order of the
// host names. Returns 0 or the host errno of the failure.
int ListDosDir(const std::string& hostDir, std::vector<DosDirEntry>& out);

// The DOS names of host directory `hostDir` alone, in byte order of the
// host names: the same names ListDosDir gives, without their attributes.
// Returns 0 or the host errno of the failure.
int ListDosNames(const std::string& hostDir, std::vector<DosNameEntry>& out);

// A folder whose size (st_size) is at most this is read in one pass to find
// a name's case twins; a larger one has each case spelling looked up, so
// that the cost stays independent of how many entries it holds.
constexpr int64_t kDosSmallFolderBytes = 16384;

// One entry's DOS name, the same as ListDosNames gives it, or the host
// entry of one DOS name: the folder is listed and named only when the name
// is not its own DOS name (an alias, or a name with a case twin before it).
// Both return 0, ENOENT when there is no such entry, or the host errno of
// a failed read.
int DosNameOfHostEntry(const std::string& hostDir, const std::string& hostName, std::string& dosName);
int HostEntryOfDosName(const std::string& hostDir, const std::string& dosName, std::string& hostName);

// The DOS names of the host components `rest` below drive `drive`'s host
// directory (0 = A), one directory level after another, into `parts`.
// Returns 0, or kDosPathNotFound when a directory cannot be listed or a
// component has no DOS name there.
int DosPartsFromHost(int drive, const std::vector<std::string>& rest, std::vector<std::string>& parts);

// Walks `path` from its drive's host directory, matching each component
// against the DOS names of its directory. The caller has run
// CriticalCheckDrive. On 0 `hostPath` is the host path; `isNew` tells that
// the last component does not exist (only with `lastMayBeNew`, for a legal
// name). Returns 0, kDosFileNotFound, kDosPathNotFound, or kDosCriticalFail
// after a device-class failure (the handler has run, unless `quiet`).
int DosWalkPath(const DosPath& path, bool lastMayBeNew, std::string& hostPath, bool* isNew = nullptr,
                bool quiet = false);

// How DosResolve treats a path.
struct DosResolveMode {
    // The last component may be missing (a legal name, used as given).
    bool lastMayBeNew = false;
    // The path names a folder: it must fit as a directory part of its own
    // (64 characters), and every failure but a critical one reads
    // kDosPathNotFound.
    bool folder = false;
    // For a folder that a name of this length will be joined to: the whole
    // must stay within kDosMaxPath.
    size_t nameAfter = 0;
    // No drive check and no critical-error handler (clean-up on the way out).
    bool quiet = false;
    // The caller has checked the drive already.
    bool driveChecked = false;
};

// The one way a DOS path becomes a host path, for files, searches and the
// drives alike: parse (DosParsePath), fit, the drive's not-ready check
// (CriticalCheckDrive), the walk (DosWalkPath, which lists a folder only for
// a name that is not its own DOS name), and one mapping of the errors. On 0
// `path` is the parsed path and `host` the host path. Returns 0,
// kDosFileNotFound, kDosPathNotFound, kDosInvalidDrive or kDosCriticalFail.
int DosResolve(const char* dosPath, const DosResolveMode& mode, DosPath& path, std::string& host,
               bool* isNew = nullptr);
// The same from the fitting on, for a path already taken apart.
int DosResolveParsed(const DosPath& path, const DosResolveMode& mode, std::string& host, bool* isNew = nullptr);
// A host call on a resolved folder failed with `hostErrno` (listing it,
// entering it): kDosCriticalFail after a device-class failure (the handler
// has run), else kDosPathNotFound.
int DosFolderFailure(int drive, int hostErrno);

// The host name a new file of DOS name `name` is made under: the name as
// given, each byte above 0x7F written as the UTF-8 form of its code page
// 437 character (0x82 as U+00E9), so that the names made are valid UTF-8.
std::string HostNameOfNewFile(std::string_view name);

// What FindHostNameNoCase found.
enum HostNameFind {
    kHostNameNone = 0,    // no entry but folders by that name
    kHostNameOne = 1,     // exactly one, a file (links followed): `hostName`
    kHostNameMany = 2,    // case twins: more than one file
    kHostNameDangling = 3,  // a link whose target is missing: `hostName`
    kHostNameLoop = 4,      // a link that leads round in a loop: `hostName`
};
// The entries of host folder `hostDir` whose host name equals `name` (a host
// name, UTF-8) without regard to the case of its ASCII letters (the way a
// name typed in upper case meets a Linux name), folders left out. A link among them that cannot be
// followed wins over the rest: what the user named is that link. A folder
// that cannot be read finds nothing.
HostNameFind FindHostNameNoCase(const std::string& hostDir, std::string_view name, std::string& hostName);

// Host path `dir` + "/" + `name` (no doubled slash at the host root).
std::string HostJoin(const std::string& dir, const std::string& name);

