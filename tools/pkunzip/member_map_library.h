// Shown member names through libzip's listing, for pkunzip's archives the
// check does not read member by member (ZIP64): pkzip never links libzip.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "tools/shared/member_map.h"

// The shown names of the members of `za`, in central-directory order, as
// ShownMembersOfNames gives them (the shell's reader where it reads the
// archive, else the naming routine over libzip's whole listing).
void ShownMembers(zip_t* za, const std::string& dosPath, std::vector<ShownMember>& out, int archiveFd = -1);

// The stored name of member `index`, raw bytes ("" when unreadable).
std::string StoredName(zip_t* za, zip_uint64_t index);
