// Find first / find next over the DOS names of a host directory.
#include "platform/disk/dos_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/disk/critical.h"
#include "platform/disk/dos_error.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/dos_time.h"

namespace {

// A name in the blank-padded 8 + 3 form the match works on. "." and ".."
// are names of their own, not extensions.
struct PaddedName {
    char base[8];
    char ext[3];
};

PaddedName Pad(const char* text) {
    PaddedName padded;
    std::memset(&padded, ' ', sizeof padded);
    std::string_view name = text;
    std::string_view base = name, ext;
    if (name != "." && name != "..") {
        size_t dot = name.find('.');
        base = name.substr(0, dot);
        if (dot != std::string_view::npos) ext = name.substr(dot + 1);
    }
    auto copy = [](std::string_view from, char* to, size_t room) {
        for (size_t i = 0; i < from.size() && i < room; ++i) to[i] = DosUpper(from[i]);
    };
    copy(base, padded.base, 8);
    copy(ext, padded.ext, 3);
    return padded;
}

bool MatchPart(const char* pattern, const char* name, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (pattern[i] == '*') return true;
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

DosFindEntry MakeEntry(const std::string& name, uint8_t attrib, int64_t mtimeSec, int64_t size) {
    DosFindEntry entry{};
    // DOS names are at most 12 characters; the record keeps its NUL.
    size_t length = std::min(name.size(), sizeof entry.name - 1);
    std::memcpy(entry.name, name.data(), length);
    entry.name[length] = '\0';
    entry.attrib = attrib;
    DosStampFromTime(static_cast<time_t>(mtimeSec), entry.date, entry.time);
    entry.size = size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(size < 0 ? 0 : size);
    return entry;
}

void Show(DosFind& find, const DosFindEntry& entry) {
    std::memcpy(find.name, entry.name, sizeof find.name);
    find.attrib = entry.attrib;
    find.time = entry.time;
    find.date = entry.date;
    find.size = entry.size;
    find.device = entry.device;
    find.inode = entry.inode;
}

// Hidden, system and directory entries take part only when the mask asks
// for them; read-only and archive never keep an entry out.
bool MaskAdmits(uint8_t attrMask, uint8_t attrib) {
    constexpr uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
    return (attrib & kSpecial & ~attrMask) == 0;
}

}  // namespace

bool DosWildMatch(const char* pattern, const char* name) {
    PaddedName p = Pad(pattern);
    PaddedName n = Pad(name);
    return MatchPart(p.base, n.base, 8) && MatchPart(p.ext, n.ext, 3);
}

int DosFindFirst(const char* pattern, uint8_t attrMask, DosFind& find) {
    find = DosFind{};
    if (!pattern) return kDosPathNotFound;
    std::string_view whole = pattern;
    size_t cut = whole.find_last_of("\\/");
    size_t nameStart = cut == std::string_view::npos ? (whole.size() >= 2 && whole[1] == ':' ? 2 : 0) : cut + 1;
    std::string dirText(whole.substr(0, nameStart));
    std::string namePattern(whole.substr(nameStart));
    if (namePattern.empty()) return kDosNoMoreFiles;
    // "." stands for the current directory of the drive named (or not).
    if (dirText.empty() || dirText.back() == ':') dirText += '.';

    // The directory searched is a directory part of its own, and the
    // pattern must fit after it.
    DosPath dir;
    DosResolveMode mode;
    mode.folder = true;
    mode.nameAfter = namePattern.size();
    std::string host;
    int result = DosResolve(dirText.c_str(), mode, dir, host);
    if (result != kDosOk) return result;
    std::vector<DosDirEntry> entries;
    int failure = ListDosDir(host, entries);
    if (failure != 0) return DosFolderFailure(dir.drive, failure);

    // A mask of the volume bit alone asks for the volume label only, and
    // a drive over a host directory has none.
    if (attrMask == kAttrVolume) return kDosNoMoreFiles;

    if (!dir.parts.empty()) {
        const char* dots[2] = {".", ".."};
        const std::string hosts[2] = {host, HostJoin(host, "..")};
        for (int i = 0; i < 2; ++i) {
            struct stat st;
            if (!MaskAdmits(attrMask, kAttrDirectory) || !DosWildMatch(namePattern.c_str(), dots[i])) continue;
            int64_t mtime = stat(hosts[i].c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
            find.pending.push_back(MakeEntry(dots[i], kAttrDirectory, mtime, 0));
        }
    }
    for (const DosDirEntry& e : entries) {
        if (!MaskAdmits(attrMask, e.attrib) || !DosWildMatch(namePattern.c_str(), e.dosName.c_str())) continue;
        find.pending.push_back(MakeEntry(e.dosName, e.attrib, e.mtimeSec, e.size));
        find.pending.back().device = e.device;
        find.pending.back().inode = e.inode;
    }

    if (find.pending.empty()) return kDosNoMoreFiles;
    Show(find, find.pending[0]);
    find.next = 1;
    return kDosOk;
}

int DosFindNext(DosFind& find) {
    if (find.next >= find.pending.size()) return kDosNoMoreFiles;
    Show(find, find.pending[find.next++]);
    return kDosOk;
}
