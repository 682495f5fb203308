// The help file reader over an image in memory.
#include "help/help_file.h"

#include <cstring>

#include "platform/disk/dos_chars.h"

namespace {


// Only the first two characters count, so a line such as "*page two" is a page mark too. The
// line's letter is raised to upper case and `marker` is not, so callers must pass a capital.
bool StartsWith(const HelpLine& line, char marker) {
    return line.length >= 2 && line.text[0] == kHelpMarker && DosUpper(line.text[1]) == marker;
}

// Works down from the highest byte, shifting each lower one in beneath it: bytes 34 12 at width 2
// give 0x12, then 0x1234.
uint32_t Little(const uint8_t* bytes, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The record's name field against `name`, without regard to case. A field
// with no NUL is taken as all its bytes.
bool SameName(const uint8_t* field, const char* name) {
    size_t length = 0;
    while (length < kHelpNameBytes && field[length] != 0) ++length;
    // Equal lengths are settled first, so the loop below can index `name` by the field's length.
    if (std::strlen(name) != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (DosUpper(static_cast<char>(field[i])) != DosUpper(name[i])) return false;
    return true;
}

}  // namespace

bool HelpReadLine(const HelpImage& image, size_t& pos, HelpLine& line) {
    line.length = 0;
    line.text[0] = '\0';
    if (image.data == nullptr || pos >= image.size) return false;
    const uint8_t* data = image.data;
    size_t end = image.size;
    // Stopping at the limit leaves `pos` on the first character that did not fit, which the next
    // call reads as a new line.
    while (pos < end && data[pos] != '\n' && line.length < kHelpLineMax)
        line.text[line.length++] = static_cast<char>(data[pos++]);
    // The line end belongs to this line, also right after a cut-off line.
    if (pos < end && data[pos] == '\n')
        ++pos;
    else if (pos + 1 < end && data[pos] == '\r' && data[pos + 1] == '\n')
        pos += 2;
    // The loop stores a CR like any character, so it is taken off here once its LF has been
    // passed: "AB\r\n" is stored as three characters and ends as two. A CR with no LF after it
    // stays in the text.
    if (line.length > 0 && line.text[line.length - 1] == '\r' && pos > 0 && data[pos - 1] == '\n')
        --line.length;
    line.text[line.length] = '\0';
    return true;
}

HelpLineKind HelpKindOf(const HelpLine& line) {
    if (StartsWith(line, kHelpPageMark)) return kHelpPageEnd;
    if (StartsWith(line, kHelpCategoryMark)) return kHelpCategoryEnd;
    return kHelpTextLine;
}

bool HelpFindCategory(const HelpImage& image, int number, const char* name, size_t& textOffset) {
    size_t pos = 0;
    HelpLine first;
    if (!HelpReadLine(image, pos, first) || !StartsWith(first, kHelpIndexMark)) return false;
    // Testing `pos` against the size first keeps the unsigned subtraction from wrapping. A last
    // record of fewer than 36 bytes is ignored.
    for (; pos <= image.size && image.size - pos >= kHelpRecordBytes; pos += kHelpRecordBytes) {
        const uint8_t* record = image.data + pos;
        uint32_t offset = Little(record + kHelpNumberBytes + kHelpNameBytes, kHelpOffsetBytes);
        // Tested before the match, so the end record is never taken for a category, whatever its
        // number or name field holds.
        if (offset == kHelpEndOffset) return false;
        bool match = name != nullptr ? SameName(record + kHelpNumberBytes, name)
                                     : static_cast<int>(Little(record, kHelpNumberBytes)) == number;
        if (!match) continue;
        // An offset equal to the image's size passes: the category is then empty, since the first
        // HelpReadLine there returns false.
        if (offset > image.size) return false;
        textOffset = offset;
        return true;
    }
    return false;
}

// Page 0 is `textOffset` itself and reads nothing; page 2 starts after the second "*P" line. On
// failure `pos` has already moved, so the caller must set it again before using it.
bool HelpPageStart(const HelpImage& image, size_t textOffset, int page, size_t& pos) {
    pos = textOffset;
    HelpLine line;
    for (int passed = 0; passed < page;) {
        if (!HelpReadLine(image, pos, line)) return false;
        HelpLineKind kind = HelpKindOf(line);
        if (kind == kHelpCategoryEnd) return false;
        if (kind == kHelpPageEnd) ++passed;
    }
    return true;
}
