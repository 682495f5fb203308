// Members by the names the shell shows for them. The shell lists a member
// under its stored name when that fits 12 characters without a path, else
// under a numbered 8.3 alias; lists handed to the archivers hold those
// shown names, and this is where they are turned back into members.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ShownMember {
    std::string shown;      // the name the shell shows
    uint64_t index;         // its central-directory position (libzip's index)
};

// The shown names of an archive's members, from the stored names as the
// archive's bytes hold them and each one's UTF-8 flag (general-purpose bit
// 11), in central-directory order. When the archive has a DOS path
// (`dosPath` not empty, at most 80 characters) the shell's own reader reads
// it, so that the names are exactly the ones the shell showed. Otherwise
// (host paths off every drive, archives of more than 500 members, a reading
// that does not agree, or that holds fewer members) the same naming routine
// runs over the whole listing: every member is always in `out`.
// `archiveFd`, when the caller has the archive open, is where the reader's
// stored names are read back from.
void ShownMembersOfNames(const std::vector<std::string>& stored, const std::vector<bool>& utf8,
                         const std::string& dosPath, int archiveFd, std::vector<ShownMember>& out);
// The same over names held elsewhere (the directory's own bytes).
void ShownMembersOfNames(const std::vector<std::string_view>& stored, const std::vector<bool>& utf8,
                         const std::string& dosPath, int archiveFd, std::vector<ShownMember>& out);

// The member a listed name stands for, as its position in `members`: the
// shown name equal to `name`, else the only one equal ignoring letter case;
// a name with blanks at its end is tried without them too. -1 when none is.
int FindShown(const std::vector<ShownMember>& members, std::string_view name);

// The members `names` stand for (as FindShown finds them), in
// central-directory order, each once; lines of blanks name nothing. Every
// name that names no member is reported on standard output, the others are
// still picked. Returns 0, or 1 when some name named no member.
int PickMembers(const std::vector<ShownMember>& members, const std::vector<std::string>& names,
                std::vector<ShownMember>& picked);

// The shell's reading of an archive of `count` members whose stored names
// `nameOf(index)` gives, into `out`: false when the reader cannot read it
// (see ShownMembersOfNames), or any stored name disagrees.
bool ShownMembersAsShell(int64_t count, const std::function<std::string(uint64_t)>& nameOf,
                         const std::string& dosPath, int archiveFd, std::vector<ShownMember>& out);
// The naming rule over a whole listing of stored names and their UTF-8
// flags, appended to `out`.
void NameAllMembers(const std::vector<std::string_view>& names, const bool* utf8, std::vector<ShownMember>& out);
