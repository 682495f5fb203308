// The file picker over the kit's pick list.
#pragma once

#include <cstdint>

// Returns the chosen file's full path (valid until the next call) or nullptr
// with pickError set (1 Esc, 2 memory, 8 too narrow, 24 nothing to list,
// 26 directory cannot be entered).
const char* PickFile(int top, int left, int bottom, int right, int border, uint8_t borderAttr,
                     uint8_t winAttr, uint8_t barAttr, int titleFlag, const char* fileSpec,
                     void (*openRoutine)());
