// Tagging by wildcard mask (F6 in a tag list).
#pragma once

#include <array>

#include "lists/tag_list.h"

// The " Enter Mask " box over rows 10-12: edits a mask starting as "*.*",
// then tags the untagged items of `list` 0..lastIndex that match it and
// raises the running list's counters. Add and Extract: the files found in
// dirPrefix, letter case aside (tag 2 for member names, else 1; Extract also
// finds hidden and system files; Add stops at 500 members with "MAXIMUM
// FILES IN ZIP REACHED!"). Extract and Delete: the remaining names that
// MaskMatches (tag 1; in Extract tag 2 where ExtractTargetExists, the rule
// of Enter). Esc tags nothing. The box's area is restored.
void SelectByMask(std::array<std::array<char, 13>, kMaxNames>& list, int lastIndex, int& newCount,
                  int& existingCount, char mode);
// The program's own 8.3 wildcard test: letters compared without regard to
// case (stored names keep theirs: content.xml, mimetype); "*" ends its part, "?" matches one character or its absence at
// the end of a part; a mask without "." admits only names without one.
bool MaskMatches(const char* name, const char* mask);
