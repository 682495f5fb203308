// DOS names for host entries, and DOS paths taken apart and walked on the host.
#include "platform/disk/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/disk/cp437.h"
#include "platform/disk/critical.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/drive_table.h"

namespace {

constexpr size_t kMaxDirPart = 64;    // "\DIR\SUB" without the drive
constexpr int kMaxAliasNumber = 9999999;

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = DosUpper(c);
    return out;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The legal characters of `text`, upper-cased, at most `limit` of them.
std::string LegalChars(std::string_view text, size_t limit) {
    std::string out;
    for (char c : text) {
        if (out.size() >= limit) break;
        char u = DosUpper(c);
        if (IsDosNameChar(u)) out.push_back(u);
    }
    return out;
}

// Base (up to 6 legal characters) and extension (up to 3 legal characters
// of the last extension) an alias is made of. Leading dots of hidden names
// start no extension.
void AliasStem(std::string_view hostName, std::string& base, std::string& ext) {
    size_t start = hostName.find_first_not_of('.');
    std::string_view rest = start == std::string_view::npos ? std::string_view() : hostName.substr(start);
    size_t dot = rest.rfind('.');
    base = LegalChars(rest.substr(0, dot), 6);
    ext = dot == std::string_view::npos ? std::string() : LegalChars(rest.substr(dot + 1), 3);
}

std::string MakeAlias(const std::string& base, const std::string& ext, int n) {
    std::string number = std::to_string(n);
    size_t room = 7 - number.size();
    std::string alias = base.substr(0, std::min(base.size(), room)) + "~" + number;
    if (!ext.empty()) alias += "." + ext;
    return alias;
}

void JoinParts(std::string& out, const std::vector<std::string>& parts, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out += '\\';
        out += parts[i];
    }
}

}  // namespace

bool IsLegalDosName(std::string_view name) {
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
    for (char c : base)
        if (!IsDosNameChar(c)) return false;
    for (char c : ext)
        if (!IsDosNameChar(c)) return false;
    return true;
}

std::vector<DosNameEntry> AssignDosNames(std::vector<std::string> hostNames) {
    std::sort(hostNames.begin(), hostNames.end());
    std::vector<DosNameEntry> out(hostNames.size());
    std::unordered_set<std::string> taken;
    // Names that fit claim themselves first, so that a legal name is never
    // pushed aside by an alias handed to an earlier, longer host name.
    for (size_t i = 0; i < hostNames.size(); ++i) {
        out[i].hostName = hostNames[i];
        std::string upper = Upper(hostNames[i]);
        if (IsLegalDosName(upper) && taken.insert(upper).second) out[i].dosName = upper;
    }
    // Per stem, the number to try next: numbers only get taken, so the lowest
    // free one never lies below it.
    std::unordered_map<std::string, int> nextNumber;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        if (!out[i].dosName.empty()) continue;
        std::string base, ext;
        AliasStem(hostNames[i], base, ext);
        int& n = nextNumber.try_emplace(base + "." + ext, 1).first->second;
        for (; n <= kMaxAliasNumber; ++n) {
            std::string alias = MakeAlias(base, ext, n);
            if (taken.insert(alias).second) {
                out[i].dosName = alias;
                ++n;
                break;
            }
        }
    }
    // A directory past ten million aliases of one stem keeps the rest unnamed.
    std::erase_if(out, [](const DosNameEntry& e) { return e.dosName.empty(); });
    return out;
}

namespace {

// Calls `visit(fd, entry)` for every entry of the host folder `hostDir` but
// "." and "..", `fd` being the folder's descriptor (for fstatat). Returns 0
// or the host errno of the opening or of a read.
template <typename Visit>
int ForEachHostEntry(const std::string& hostDir, Visit visit) {
    DIR* dir = opendir(hostDir.c_str());
    if (!dir) return errno;
    int fd = dirfd(dir);
    int failure = 0;
    for (;;) {
        errno = 0;
        dirent* e = readdir(dir);
        if (!e) {
            failure = errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        visit(fd, *e);
    }
    closedir(dir);
    return failure;
}

// True when the entry is a link whose target is missing (only entries the
// folder does not say are no link are looked at).
bool DanglingLink(int fd, const dirent& e) {
    struct stat st;
    return (e.d_type == DT_LNK || e.d_type == DT_UNKNOWN) && fstatat(fd, e.d_name, &st, 0) != 0;
}

// Reads a host directory's entries (without "." and "..") in byte order of
// their names. With `describe`, each entry is looked at through its link
// (attributes, time, size); without, only links are looked at, which is all
// that naming needs. A link whose target is missing is not listed either way.
// Returns 0 or the host errno.
int ReadHostDir(const std::string& hostDir, bool describe, std::vector<DosDirEntry>& found) {
    found.clear();
    int failure = ForEachHostEntry(hostDir, [&](int fd, const dirent& e) {
        DosDirEntry entry;
        entry.hostName = e.d_name;
        if (!describe) {
            if (!DanglingLink(fd, e)) found.push_back(std::move(entry));
            return;
        }
        struct stat st;
        if (fstatat(fd, e.d_name, &st, 0) != 0) return;
        if (S_ISDIR(st.st_mode))
            entry.attrib = kAttrDirectory;
        else if (S_ISREG(st.st_mode))
            entry.attrib = kAttrArchive;
        else
            entry.attrib = kAttrSystem;
        if (entry.hostName[0] == '.') entry.attrib |= kAttrHidden;
        if (faccessat(fd, e.d_name, W_OK, 0) != 0) entry.attrib |= kAttrReadOnly;
        entry.mtimeSec = st.st_mtim.tv_sec;
        entry.mtimeNs = st.st_mtim.tv_nsec;
        entry.size = S_ISREG(st.st_mode) ? st.st_size : 0;
        entry.device = static_cast<uint64_t>(st.st_dev);
        entry.inode = static_cast<uint64_t>(st.st_ino);
        found.push_back(std::move(entry));
    });
    if (failure != 0) return failure;
    std::sort(found.begin(), found.end(),
              [](const DosDirEntry& a, const DosDirEntry& b) { return a.hostName < b.hostName; });
    return 0;
}

}  // namespace

namespace {

// Names with at most this many letters have their case twins looked for by
// name (2^8 look-ups at most); longer ones by one pass over the folder.
constexpr int kMaxProbedLetters = 8;
// Up to this many spellings are looked up by name whatever the folder's size:
// that costs no more than one pass over it.
constexpr uint32_t kMaxSpellingsAlwaysProbed = 4;

// True when `hostDir` is known to be small enough (its st_size, which host
// file systems keep roughly in proportion to the entries) for one pass over
// it to cost less than looking up many spellings.
bool SmallFolder(const std::string& hostDir) {
    struct stat st;
    return stat(hostDir.c_str(), &st) == 0 && st.st_size > 0 && st.st_size <= kDosSmallFolderBytes;
}

// The byte-smallest entry of `hostDir` whose upper-cased name is `upper`
// ("." and "..", and links whose target is missing, left out, as in
// ListDosNames), into `first` ("" when there is none). Nothing is sorted:
// for a short name in a large folder every case spelling is looked up in
// byte order (upper case sorts first), else the folder is read once.
// Returns 0 or the host errno of the read.
int FirstCaseTwin(const std::string& hostDir, const std::string& upper, std::string& first) {
    first.clear();
    std::vector<size_t> letters;
    for (size_t i = 0; i < upper.size(); ++i)
        if (upper[i] >= 'A' && upper[i] <= 'Z') letters.push_back(i);
    size_t k = letters.size();
    bool probe = k <= static_cast<size_t>(kMaxProbedLetters) &&
                 ((1u << k) <= kMaxSpellingsAlwaysProbed || !SmallFolder(hostDir)) &&
                 // A folder that cannot be read fails in the pass as its listing would.
                 faccessat(AT_FDCWD, hostDir.c_str(), R_OK | X_OK, AT_EACCESS) == 0;
    if (probe) {
        // Spelling number m: bit (k - 1 - j) set puts letter j in lower
        // case, so counting up walks the spellings in byte order.
        for (uint32_t m = 0; m < (1u << k); ++m) {
            std::string spelling = upper;
            for (size_t j = 0; j < k; ++j)
                if ((m >> (k - 1 - j)) & 1u) spelling[letters[j]] = static_cast<char>(spelling[letters[j]] - 'A' + 'a');
            struct stat st;
            if (stat(HostJoin(hostDir, spelling).c_str(), &st) == 0) {
                first = spelling;
                return 0;
            }
            if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) return errno;
        }
        return 0;
    }
    return ForEachHostEntry(hostDir, [&](int fd, const dirent& e) {
        size_t length = std::strlen(e.d_name);
        if (length != upper.size()) return;
        bool twin = true;
        for (size_t i = 0; i < length && twin; ++i) twin = DosUpper(e.d_name[i]) == upper[i];
        if (!twin) return;
        if (!first.empty() && std::strcmp(e.d_name, first.c_str()) >= 0) return;
        if (!DanglingLink(fd, e)) first = e.d_name;
    });
}

}  // namespace

// Names that fit claim themselves before any alias is given, in byte order
// of the host names, and an all-upper-case name sorts before each of its
// case twins. So a host name whose upper-case form is a legal 8.3 name is
// that name exactly when no case twin sorts before it, and a legal 8.3 name
// without '~' can belong to no alias: only other names need the whole
// folder listed and named.
int DosNameOfHostEntry(const std::string& hostDir, const std::string& hostName, std::string& dosName) {
    std::string upper = Upper(hostName);
    if (IsLegalDosName(upper)) {
        struct stat st;
        if (stat(HostJoin(hostDir, hostName).c_str(), &st) != 0) return ENOENT;
        if (hostName == upper) {
            dosName = upper;
            return 0;
        }
        std::string first;
        int failure = FirstCaseTwin(hostDir, upper, first);
        if (failure != 0) return failure;
        if (first == hostName) {
            dosName = upper;
            return 0;
        }
    }
    std::vector<DosNameEntry> entries;
    int failure = ListDosNames(hostDir, entries);
    if (failure != 0) return failure;
    for (const DosNameEntry& e : entries)
        if (e.hostName == hostName) {
            dosName = e.dosName;
            return 0;
        }
    return ENOENT;
}

int HostEntryOfDosName(const std::string& hostDir, const std::string& dosName, std::string& hostName) {
    if (IsLegalDosName(dosName)) {
        struct stat st;
        if (stat(HostJoin(hostDir, dosName).c_str(), &st) == 0) {
            hostName = dosName;
            return 0;
        }
        std::string first;
        int failure = FirstCaseTwin(hostDir, dosName, first);
        if (failure != 0) return failure;
        if (!first.empty()) {
            hostName = first;
            return 0;
        }
        if (dosName.find('~') == std::string::npos) return ENOENT;
    }
    std::vector<DosNameEntry> entries;
    int failure = ListDosNames(hostDir, entries);
    if (failure != 0) return failure;
    for (const DosNameEntry& e : entries)
        if (e.dosName == dosName) {
            hostName = e.hostName;
            return 0;
        }
    return ENOENT;
}

int ListDosDir(const std::string& hostDir, std::vector<DosDirEntry>& out) {
    out.clear();
    std::vector<DosDirEntry> found;
    int failure = ReadHostDir(hostDir, true, found);
    if (failure != 0) return failure;
    std::vector<std::string> names;
    names.reserve(found.size());
    for (const DosDirEntry& e : found) names.push_back(e.hostName);
    std::vector<DosNameEntry> named = AssignDosNames(std::move(names));
    // Both lists are in byte order of host names; `named` may lack a few.
    size_t j = 0;
    for (DosDirEntry& e : found) {
        if (j < named.size() && named[j].hostName == e.hostName) {
            e.dosName = named[j++].dosName;
            out.push_back(std::move(e));
        }
    }
    return 0;
}

int ListDosNames(const std::string& hostDir, std::vector<DosNameEntry>& out) {
    out.clear();
    std::vector<DosDirEntry> found;
    int failure = ReadHostDir(hostDir, false, found);
    if (failure != 0) return failure;
    std::vector<std::string> names;
    names.reserve(found.size());
    for (DosDirEntry& e : found) names.push_back(std::move(e.hostName));
    out = AssignDosNames(std::move(names));
    return 0;
}

HostNameFind FindHostNameNoCase(const std::string& hostDir, std::string_view name, std::string& hostName) {
    hostName.clear();
    HostNameFind found = kHostNameNone;
    std::string link;
    HostNameFind linkFind = kHostNameNone;
    (void)ForEachHostEntry(hostDir, [&](int fd, const dirent& e) {
        size_t length = std::strlen(e.d_name);
        if (length != name.size()) return;
        // DosUpper folds ASCII letters only: bytes above 0x7F are UTF-8.
        for (size_t i = 0; i < length; ++i)
            if (DosUpper(e.d_name[i]) != DosUpper(name[i])) return;
        struct stat st;
        if (fstatat(fd, e.d_name, &st, 0) != 0) {
            int failure = errno;
            struct stat own;
            if (linkFind == kHostNameNone && fstatat(fd, e.d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(own.st_mode)) {
                linkFind = failure == ELOOP ? kHostNameLoop : kHostNameDangling;
                link = e.d_name;
            }
            return;
        }
        if (S_ISDIR(st.st_mode)) return;
        if (found == kHostNameNone) hostName = e.d_name;
        found = found == kHostNameNone ? kHostNameOne : kHostNameMany;
    });
    if (linkFind != kHostNameNone) {
        hostName = link;
        return linkFind;
    }
    if (found == kHostNameMany) hostName.clear();
    return found;
}

std::string HostNameOfNewFile(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (byte < 0x80) out.push_back(c);
        else AppendUtf8(out, Cp437ToUnicode(byte));
    }
    return out;
}

std::string HostJoin(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string DosFormatDir(const DosPath& path, size_t count) {
    std::string out;
    JoinParts(out, path.parts, std::min(count, path.parts.size()));
    return out.empty() ? "\\" : out;
}

bool DosDirFits(const DosPath& dir) { return DosFormatDir(dir, dir.parts.size()).size() <= kMaxDirPart; }

std::string DosFormatPath(const DosPath& path) {
    std::string out;
    out += static_cast<char>('A' + path.drive);
    out += ':';
    JoinParts(out, path.parts, path.parts.size());
    if (path.parts.empty()) out += '\\';
    return out;
}

int DosParsePath(const char* dosPath, DosPath& out) {
    if (!dosPath || !*dosPath) return kDosPathNotFound;
    std::string_view p = dosPath;
    int drive = DosGetDrive();
    if (p.size() >= 2 && p[1] == ':') {
        char letter = DosUpper(p[0]);
        if (letter < 'A' || letter > 'Z') return kDosInvalidDrive;
        drive = letter - 'A';
        p.remove_prefix(2);
    }
    if (!DosDriveMapped(drive)) return kDosInvalidDrive;
    std::vector<std::string> parts;
    if (!p.empty() && IsSeparator(p[0]))
        p.remove_prefix(1);
    else
        parts = DriveCurrentParts(drive);
    while (!p.empty()) {
        size_t end = 0;
        while (end < p.size() && !IsSeparator(p[end])) ++end;
        std::string_view part = p.substr(0, end);
        p.remove_prefix(end < p.size() ? end + 1 : end);
        if (part.empty()) return kDosPathNotFound;
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        // "NAME." is NAME, as DOS reads it; a run of dots is no name at all.
        while (part.size() > 1 && part.back() == '.') part.remove_suffix(1);
        if (part == ".") return kDosPathNotFound;
        parts.push_back(Upper(part));
    }
    DosPath result{drive, std::move(parts)};
    size_t dirCount = result.parts.empty() ? 0 : result.parts.size() - 1;
    if (DosFormatDir(result, dirCount).size() > kMaxDirPart) return kDosPathNotFound;
    if (DosFormatPath(result).size() > kDosMaxPath) return kDosPathNotFound;
    out = std::move(result);
    return kDosOk;
}

int DosWalkPath(const DosPath& path, bool lastMayBeNew, std::string& hostPath, bool* isNew, bool quiet) {
    if (isNew) *isNew = false;
    std::string host = DosDriveHostRoot(path.drive);
    if (host.empty()) return kDosInvalidDrive;
    for (size_t i = 0; i < path.parts.size(); ++i) {
        bool last = i + 1 == path.parts.size();
        const std::string& wanted = path.parts[i];
        std::string hostName;
        int failure = HostEntryOfDosName(host, wanted, hostName);
        if (failure == ENOENT) {
            if (!last) return kDosPathNotFound;
            if (!lastMayBeNew) return kDosFileNotFound;
            if (!IsLegalDosName(wanted)) return kDosPathNotFound;
            if (isNew) *isNew = true;
            hostPath = HostJoin(host, HostNameOfNewFile(wanted));
            return kDosOk;
        }
        if (failure != 0) {
            if (IsDeviceError(failure) && (quiet || CriticalCheckErrno(path.drive, failure))) return kDosCriticalFail;
            return kDosPathNotFound;
        }
        std::string next = HostJoin(host, hostName);
        struct stat st;
        if (!last && (stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return kDosPathNotFound;
        host = std::move(next);
    }
    hostPath = host;
    return kDosOk;
}

int DosResolveParsed(const DosPath& path, const DosResolveMode& mode, std::string& host, bool* isNew) {
    if (mode.folder && !DosDirFits(path)) return kDosPathNotFound;
    if (mode.folder && mode.nameAfter != 0 &&
        DosFormatPath(path).size() + (path.parts.empty() ? 0 : 1) + mode.nameAfter > kDosMaxPath)
        return kDosPathNotFound;
    if (!mode.quiet && !mode.driveChecked && CriticalCheckDrive(path.drive)) return kDosCriticalFail;
    int result = DosWalkPath(path, mode.lastMayBeNew, host, isNew, mode.quiet);
    if (mode.folder && result != kDosOk && result != kDosCriticalFail) return kDosPathNotFound;
    return result;
}

int DosResolve(const char* dosPath, const DosResolveMode& mode, DosPath& path, std::string& host, bool* isNew) {
    int result = DosParsePath(dosPath, path);
    if (result != kDosOk) return result;
    return DosResolveParsed(path, mode, host, isNew);
}

int DosFolderFailure(int drive, int hostErrno) {
    return CriticalCheckErrno(drive, hostErrno) ? kDosCriticalFail : kDosPathNotFound;
}

int DosResolvePath(const char* dosPath, std::string& hostPath, bool lastMayBeNew) {
    DosPath path;
    DosResolveMode mode;
    mode.lastMayBeNew = lastMayBeNew;
    return DosResolve(dosPath, mode, path, hostPath);
}

int DosPartsFromHost(int drive, const std::vector<std::string>& rest, std::vector<std::string>& parts) {
    parts.clear();
    std::string host = DosDriveHostRoot(drive);
    for (const std::string& name : rest) {
        std::string dosName;
        if (DosNameOfHostEntry(host, name, dosName) != 0) return kDosPathNotFound;
        parts.push_back(dosName);
        host = HostJoin(host, name);
    }
    return kDosOk;
}

int DosPathFromHost(const std::string& hostPath, std::string& dosPath) {
    std::string normal = NormalizeHostPath(hostPath);
    std::vector<std::string> rest;
    int drive = DriveOfHostPath(normal, rest);
    if (drive < 0) {
        char real[PATH_MAX];
        if (!realpath(normal.c_str(), real)) return kDosPathNotFound;
        drive = DriveOfHostPath(real, rest);
        if (drive < 0) return kDosPathNotFound;
    }
    DosPath path{drive, {}};
    if (DosPartsFromHost(drive, rest, path.parts) != kDosOk) return kDosPathNotFound;
    size_t dirCount = path.parts.empty() ? 0 : path.parts.size() - 1;
    if (DosFormatDir(path, dirCount).size() > kMaxDirPart) return kDosPathNotFound;
    dosPath = DosFormatPath(path);
    if (dosPath.size() > kDosMaxPath) return kDosPathNotFound;
    return kDosOk;
}
