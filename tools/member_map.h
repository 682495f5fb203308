// Members by the names the shell shows for them. The shell lists a member
// under its stored name when that fits 12 characters without a path, else
// under a numbered 8.3 alias; lists handed to the archivers hold those
// shown names, and this is where they are turned back into members.
#pragma once

#include <zip.h>

#include <string>
#include <string_view>
#include <vector>

struct ShownMember {
    std::string shown;      // the name the shell shows
    zip_uint64_t index;     // libzip's index (central-directory position)
};

// The shown names of the members of `za`, in central-directory order.
// When the archive has a DOS path (`dosPath` not empty, at most 80
// characters) the shell's own reader reads it, so that the names are
// exactly the ones the shell showed. Otherwise (host paths off every drive,
// archives of more than 500 members, a reading that does not agree with
// libzip's, or that holds fewer members) the same naming routine runs over
// libzip's whole listing: every member is always in `out`. `archiveFd`,
// when the caller has the archive open, is where the reader's stored names
// are read back from.
void ShownMembers(zip_t* za, const std::string& dosPath, std::vector<ShownMember>& out, int archiveFd = -1);
// The same for a caller that read the central directory itself: the
// stored names as the archive's bytes hold them and each one's UTF-8 flag
// (general-purpose bit 11), in central-directory order.
void ShownMembersOfNames(const std::vector<std::string>& stored, const std::vector<bool>& utf8,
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

// The stored name of member `index`, raw bytes ("" when unreadable).
std::string StoredName(zip_t* za, zip_uint64_t index);
