// Shown member names, read with the shell's own reader where it can read
// the archive, so that a name in a list always finds the member the shell
// showed under it.
#include "tools/shared/member_map.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>

#include "catalogue/zip/zip_scan.h"
#include "platform/disk/dos_names.h"
#include "tools/shared/tool_common.h"

namespace {

// The tools run in the C locale, where only a-z and A-Z fold.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The stored name of the reader's member `i`, read from `fd` when the
// caller has the archive open (one read, where the reader would open the
// file by its DOS path again for every member).
bool ReaderStoredName(const std::string& dosPath, const ZipListing& listing, int fd, int i, std::string& stored) {
    uint32_t offset = listing.headerOffset[static_cast<size_t>(i)];
    if (fd < 0) return ReadStoredName(dosPath.c_str(), offset, stored) != 0;
    constexpr size_t kFixed = ZipCentral::kFixed;
    // The fixed part and most names in one read.
    std::array<uint8_t, kFixed + 210> bytes;
    off_t at = static_cast<off_t>(offset);
    ssize_t got = pread(fd, bytes.data(), bytes.size(), at);
    if (got < static_cast<ssize_t>(kFixed) || !ZipIsSignature(bytes.data(), kZipCentralSignature)) return false;
    size_t length = ZipDecodeCentral(bytes.data()).nameLength;
    size_t have = std::min(length, static_cast<size_t>(got) - kFixed);
    stored.assign(reinterpret_cast<const char*>(bytes.data()) + kFixed, have);
    if (have == length) return true;
    stored.resize(length);
    return pread(fd, stored.data() + have, length - have, at + static_cast<off_t>(kFixed + have)) ==
           static_cast<ssize_t>(length - have);
}

}  // namespace

// The shell's reading of the archive, matched to its `count` members whose
// stored names `nameOf(index)` gives: the header the backward scan met k-th
// from the end is entry count - 1 - k. False when the reader cannot read it
// or any stored name disagrees. The reading is this program's own: the
// shell's state is not involved.

bool ShownMembersAsShell(int64_t count, const std::function<std::string(uint64_t)>& nameOf,
                         const std::string& dosPath, int fd, std::vector<ShownMember>& out) {
    // The longest path the shell keeps for the ZIP in use.
    if (dosPath.empty() || dosPath.size() > kDosMaxPath) return false;
    auto listing = std::make_unique<ZipListing>();
    // Every member must be there: a reading that missed some would leave
    // them out of the run without a word.
    if (ScanZipDirectory(dosPath.c_str(), *listing).status != kZipReadDone || listing->memberCount == 0 ||
        listing->memberCount != count)
        return false;
    const int members = listing->memberCount;
    std::vector<ShownMember> found(static_cast<size_t>(members));
    for (int i = 0; i < members; ++i) {
        const MemberEntry& entry = listing->members[static_cast<size_t>(i)];
        int64_t index = count - 1 - entry.scanIndex;
        std::string stored;
        if (index < 0 || !ReaderStoredName(dosPath, *listing, fd, i, stored) ||
            stored != nameOf(static_cast<uint64_t>(index)))
            return false;
        // Central-directory order: the scan met the last header first.
        size_t at = static_cast<size_t>(members - 1 - entry.scanIndex);
        found[at] = ShownMember{entry.name, static_cast<uint64_t>(index)};
    }
    out = std::move(found);
    return true;
}

void NameAllMembers(const std::vector<std::string_view>& names, const bool* utf8, std::vector<ShownMember>& out) {
    std::vector<MemberNameKey> keys(names.size());
    ShortMemberNames(names, keys, std::span<const bool>(utf8, names.size()));
    out.reserve(out.size() + names.size());
    for (size_t i = 0; i < names.size(); ++i) out.push_back(ShownMember{keys[i].name, i});
}

void ShownMembersOfNames(const std::vector<std::string_view>& stored, const std::vector<bool>& utf8Flags,
                         const std::string& dosPath, int archiveFd, std::vector<ShownMember>& out) {
    out.clear();
    if (stored.empty()) return;
    auto nameOf = [&](uint64_t i) { return std::string(stored[static_cast<size_t>(i)]); };
    if (ShownMembersAsShell(static_cast<int64_t>(stored.size()), nameOf, dosPath, archiveFd, out)) return;
    std::unique_ptr<bool[]> utf8(new bool[stored.size()]);
    for (size_t i = 0; i < stored.size(); ++i) utf8[i] = i < utf8Flags.size() && utf8Flags[i];
    NameAllMembers(stored, utf8.get(), out);
}

void ShownMembersOfNames(const std::vector<std::string>& stored, const std::vector<bool>& utf8,
                         const std::string& dosPath, int archiveFd, std::vector<ShownMember>& out) {
    ShownMembersOfNames(std::vector<std::string_view>(stored.begin(), stored.end()), utf8, dosPath, archiveFd, out);
}

int FindShown(const std::vector<ShownMember>& members, std::string_view name) {
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < members.size(); ++i)
            if (members[i].shown == name) return static_cast<int>(i);
        int hit = -1, hits = 0;
        for (size_t i = 0; i < members.size(); ++i)
            if (SameIgnoringCase(members[i].shown, name)) {
                hit = static_cast<int>(i);
                ++hits;
            }
        if (hits == 1) return hit;
        // Blanks at the end of a list line are most likely not the name's.
        std::string_view trimmed = TrimEnd(name);
        if (trimmed.size() == name.size() || trimmed.empty()) break;
        name = trimmed;
    }
    return -1;
}

int PickMembers(const std::vector<ShownMember>& members, const std::vector<std::string>& names,
                std::vector<ShownMember>& picked) {
    picked.clear();
    // FindShown's rule by hash look-ups, one or two a name: long lists on
    // large archives would otherwise cost members times names.
    std::unordered_map<std::string_view, int> exact;
    std::unordered_map<std::string, std::pair<int, int>> folded;  // first member, how many
    for (size_t i = 0; i < members.size(); ++i) {
        exact.emplace(members[i].shown, static_cast<int>(i));
        auto [hit, fresh] = folded.try_emplace(UpperAscii(members[i].shown), static_cast<int>(i), 0);
        ++hit->second.second;
    }
    auto find = [&](std::string_view name) {
        for (int pass = 0; pass < 2; ++pass) {
            if (auto hit = exact.find(name); hit != exact.end()) return hit->second;
            if (auto hit = folded.find(UpperAscii(name)); hit != folded.end() && hit->second.second == 1)
                return hit->second.first;
            std::string_view trimmed = TrimEnd(name);
            if (trimmed.size() == name.size() || trimmed.empty()) break;
            name = trimmed;
        }
        return -1;
    };
    int missing = 0;
    for (const std::string& name : names) {
        int at = find(name);
        if (at < 0 && TrimBoth(name).empty()) continue;
        if (at < 0) {
            Say("%s: No such file in ZIP", name.c_str());
            ++missing;
            continue;
        }
        picked.push_back(members[static_cast<size_t>(at)]);
    }
    std::sort(picked.begin(), picked.end(),
              [](const ShownMember& a, const ShownMember& b) { return a.index < b.index; });
    picked.erase(std::unique(picked.begin(), picked.end(),
                             [](const ShownMember& a, const ShownMember& b) { return a.index == b.index; }),
                 picked.end());
    return missing > 0 ? 1 : 0;
}
