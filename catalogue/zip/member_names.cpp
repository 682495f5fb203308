// Shown names of archive members: the stored name where it fits a 12-byte
// table slot without a path, else a numbered 8.3 alias of its last part.
// The reader and the archivers both call these routines, so a member is
// always shown and found under the same name.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <span>
#include <vector>

#include "catalogue/zip/zip_scan.h"
#include "platform/disk/cp437.h"
#include "platform/disk/dos_names.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A UTF-8 name in code page 437: false when it is no valid UTF-8 or holds
// a character code page 437 has no form for.
bool Utf8NameToCp437(std::string_view name, std::string& out) {
    out.clear();
    while (!name.empty()) {
        char32_t ch = 0;
        int used = Utf8Decode(name, ch);
        if (used <= 0) return false;
        int code = UnicodeToCp437(ch);
        if (code < 0) return false;
        out.push_back(static_cast<char>(code));
        name.remove_prefix(static_cast<size_t>(used));
    }
    return true;
}

// Writes the legal characters of `part`, upper-cased, at most `limit`.
void TakeLegal(std::string_view part, char* out, size_t limit) {
    size_t used = 0;
    for (char ch : part) {
        if (used == limit) break;
        unsigned char c = static_cast<unsigned char>(DosUpper(ch));
        if (IsDosNameChar(static_cast<char>(c))) out[used++] = static_cast<char>(c);
    }
    out[used] = '\0';
}

// The names taken, as places of the keys that hold them (an open-addressed
// table of 4 bytes a slot, where a table of strings held some 50 bytes a
// name: tens of thousands of members are named at once). Letter case is
// ignored when aliases are compared with the other names, since the names
// end up as file names on a drive that ignores case.
struct TakenNames {
    std::span<const MemberNameKey> keys;
    std::vector<uint32_t> slots;    // key place + 1; 0 is free

    TakenNames(std::span<const MemberNameKey> all, size_t count) : keys(all) {
        size_t size = 16;
        while (size < 2 * count) size *= 2;
        slots.assign(size, 0);
    }
    static size_t Hash(const char* name) {
        size_t h = 14695981039346656037ull;
        for (const char* c = name; *c; ++c) h = (h ^ static_cast<unsigned char>(DosUpper(*c))) * 1099511628211ull;
        return h;
    }
    static bool SameFolded(const char* a, const char* b) {
        for (; *a && *b; ++a, ++b)
            if (DosUpper(*a) != DosUpper(*b)) return false;
        return *a == *b;
    }
    // The slot holding `name`, or the free one where it would go.
    size_t Find(const char* name) const {
        size_t mask = slots.size() - 1;
        for (size_t at = Hash(name) & mask;; at = (at + 1) & mask)
            if (slots[at] == 0 || SameFolded(keys[slots[at] - 1].name, name)) return at;
    }
    bool Holds(const char* name) const { return slots[Find(name)] != 0; }
    // Notes the name key `place` holds now (when no key holds it yet).
    void Take(size_t place) {
        size_t at = Find(keys[place].name);
        if (slots[at] == 0) slots[at] = static_cast<uint32_t>(place + 1);
    }
};

// BASE~N.EXT, the base cut so that BASE~N fits 8 characters.
std::string AliasName(const MemberNameKey& key, unsigned n) {
    std::string number = std::to_string(n);
    std::string name(key.base, std::min(7 - number.size(), std::strlen(key.base)));
    name += "~" + number;
    if (key.ext[0]) name += std::string(".") + key.ext;
    return name;
}

}  // namespace

bool MemberNameKept(std::string_view stored) {
    if (stored.empty() || stored.size() > 12) return false;
    for (char ch : stored)
        if (IsSeparator(ch) || static_cast<unsigned char>(ch) < 0x20) return false;
    return true;
}

void MakeMemberNameKey(std::string_view stored, MemberNameKey& key, bool utf8) {
    std::memset(&key, 0, sizeof key);
    std::string converted;
    bool nonAscii = std::any_of(stored.begin(), stored.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    bool forceAlias = false;
    if (utf8 && nonAscii) {
        if (Utf8NameToCp437(stored, converted))
            stored = converted;
        else
            forceAlias = true;
    }
    if (!forceAlias && MemberNameKept(stored)) std::memcpy(key.name, stored.data(), stored.size());
    key.alias = key.name[0] == '\0';
    // A directory entry ("DOCS/") is named after its own last part.
    while (!stored.empty() && IsSeparator(stored.back())) stored.remove_suffix(1);
    size_t cut = stored.find_last_of("/\\");
    std::string_view last = cut == std::string_view::npos ? stored : stored.substr(cut + 1);
    // A leading dot (".profile") starts no extension.
    size_t dot = last.find_last_of('.');
    std::string_view base = last, ext;
    if (dot != std::string_view::npos && dot > 0) {
        base = last.substr(0, dot);
        ext = last.substr(dot + 1);
    }
    TakeLegal(base, key.base, 6);
    TakeLegal(ext, key.ext, 3);
}

void NumberMemberAliases(std::span<MemberNameKey> keys) {
    // A name stored twice shows as itself once, for its first member; the
    // later ones are aliased, or a list naming it would reach only the first.
    {
        // Found by sorting the places of the names (a few bytes a member,
        // where a table of the names would hold tens for each).
        std::vector<uint32_t> order;
        order.reserve(keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            if (!keys[i].alias) order.push_back(static_cast<uint32_t>(i));
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return std::strcmp(keys[a].name, keys[b].name) < 0; });
        // Equal names lie together, the first member's first.
        std::vector<uint32_t> later;
        for (size_t i = 1; i < order.size(); ++i)
            if (std::strcmp(keys[order[i]].name, keys[order[i - 1]].name) == 0) later.push_back(order[i]);
        for (uint32_t i : later) {
            keys[i].alias = true;
            keys[i].name[0] = '\0';
        }
    }
    // Without an alias there is nothing to number (and no table to hold
    // for tens of thousands of names).
    if (std::none_of(keys.begin(), keys.end(), [](const MemberNameKey& key) { return key.alias; })) return;
    TakenNames taken(keys, keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        if (!keys[i].alias) taken.Take(i);
    // Names are only ever added to `taken`, so the lowest free number of a
    // base and extension never goes down: each search resumes where the last
    // one for the same parts stopped.
    std::unordered_map<std::string, unsigned> resume;
    for (size_t i = 0; i < keys.size(); ++i) {
        MemberNameKey& key = keys[i];
        if (!key.alias) continue;
        unsigned& n = resume[std::string(key.base) + "." + key.ext];
        // Seven digits leave no room for the base; no directory gets there.
        for (n = n ? n : 1; n <= 9999999; ++n) {
            std::string candidate = AliasName(key, n);
            if (!taken.Holds(candidate.c_str())) {
                std::memcpy(key.name, candidate.c_str(), candidate.size() + 1);
                taken.Take(i);
                break;
            }
        }
    }
}

void ShortMemberNames(std::span<const std::string_view> stored, std::span<MemberNameKey> shown,
                      std::span<const bool> utf8) {
    size_t count = stored.size() < shown.size() ? stored.size() : shown.size();
    for (size_t i = 0; i < count; ++i) MakeMemberNameKey(stored[i], shown[i], i < utf8.size() && utf8[i]);
    NumberMemberAliases(shown.first(count));
}
