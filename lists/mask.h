// Tagging by wildcard mask (F6 in a tag list).
#pragma once

#include <array>

#include "lists/tag_list.h"

void SelectByMask(std::array<std::array<char, 13>, kMaxNames>& list, int lastIndex, int& newCount,
                  int& existingCount, char mode);
// The program's own 8.3 wildcard test (exact characters).
bool MaskMatches(const char* name, const char* mask);
