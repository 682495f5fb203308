// Shown member names over libzip's listing.
#include "tools/pkunzip/member_map_library.h"

#include "tools/pkunzip/libzip_loaded.h"

#include <algorithm>
#include <memory>

std::string StoredName(zip_t* za, zip_uint64_t index) {
    const char* name = Zip().get_name(za, index, ZIP_FL_ENC_RAW);
    return name ? std::string(name) : std::string();
}

void ShownMembers(zip_t* za, const std::string& dosPath, std::vector<ShownMember>& out, int archiveFd) {
    out.clear();
    zip_int64_t count = Zip().get_num_entries(za, 0);
    if (count <= 0) return;
    if (ShownMembersAsShell(count, [&](uint64_t i) { return StoredName(za, i); }, dosPath, archiveFd, out)) return;
    std::vector<std::string> names(static_cast<size_t>(count));
    std::unique_ptr<bool[]> utf8(new bool[names.size()]);
    for (size_t i = 0; i < names.size(); ++i) {
        names[i] = StoredName(za, i);
        // libzip tells no flag, but reads a name strictly by it: a name
        // with high bytes that comes back unchanged was flagged as UTF-8
        // (an unflagged one is converted from code page 437).
        const char* strict = Zip().get_name(za, i, ZIP_FL_ENC_STRICT);
        bool high = std::any_of(names[i].begin(), names[i].end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        utf8[i] = high && strict && names[i] == strict;
    }
    NameAllMembers(std::vector<std::string_view>(names.begin(), names.end()), utf8.get(), out);
}
