// Shown member names, read with the shell's own reader where it can read
// the archive, so that a name in a list always finds the member the shell
// showed under it.
#include "tools/member_map.h"

#include <cstring>

#include "catalogue/archive.h"

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The shell's reading of the archive, matched to libzip's indices: the
// header the backward scan met k-th from the end is entry count - 1 - k.
// False when the reader cannot read it or any stored name disagrees.
bool ReadAsShell(zip_t* za, const std::string& dosPath, std::vector<ShownMember>& out) {
    if (dosPath.empty() || dosPath.size() >= sizeof archive.zipPath) return false;
    std::memcpy(archive.zipPath, dosPath.c_str(), dosPath.size() + 1);
    if (ScanZipDirectory() != kZipReadDone || archive.memberCount == 0) return false;
    zip_int64_t count = zip_get_num_entries(za, 0);
    std::vector<ShownMember> found(static_cast<size_t>(archive.memberCount));
    for (int i = 0; i < archive.memberCount; ++i) {
        const MemberEntry& entry = memberTable[static_cast<size_t>(i)];
        zip_int64_t index = count - 1 - entry.scanIndex;
        std::string stored;
        if (index < 0 || !MemberStoredName(i, stored) || stored != StoredName(za, static_cast<zip_uint64_t>(index)))
            return false;
        // Central-directory order: the scan met the last header first.
        size_t at = static_cast<size_t>(archive.memberCount - 1 - entry.scanIndex);
        found[at] = ShownMember{entry.name, static_cast<zip_uint64_t>(index)};
    }
    out = std::move(found);
    return true;
}

}  // namespace

std::string StoredName(zip_t* za, zip_uint64_t index) {
    const char* name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    return name ? std::string(name) : std::string();
}

void ShownMembers(zip_t* za, const std::string& dosPath, std::vector<ShownMember>& out) {
    out.clear();
    zip_int64_t count = zip_get_num_entries(za, 0);
    if (count <= 0) return;
    if (ReadAsShell(za, dosPath, out)) return;
    std::vector<std::string> names(static_cast<size_t>(count));
    std::vector<std::string_view> views(static_cast<size_t>(count));
    for (size_t i = 0; i < names.size(); ++i) {
        names[i] = StoredName(za, i);
        views[i] = names[i];
    }
    std::vector<MemberNameKey> keys(names.size());
    ShortMemberNames(views, keys);
    for (size_t i = 0; i < names.size(); ++i) out.push_back(ShownMember{keys[i].name, i});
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
        std::string_view trimmed = name;
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
        if (trimmed.size() == name.size() || trimmed.empty()) break;
        name = trimmed;
    }
    return -1;
}
