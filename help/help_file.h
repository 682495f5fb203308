// The help file reader. It works on the whole file held in memory (the
// image), so showing help needs no file services at all, and every read is
// checked against the image's size: a damaged or hostile file can make a
// category "not found" or show odd text, never read out of bounds.
//
// Layout: a first line beginning "*I" (either case); then index records of
// 36 bytes (category number, 2 bytes little-endian; name, 30 bytes
// NUL-padded; offset of the category's first text line, 4 bytes
// little-endian), ended by a record whose offset is 0xFFFFFFFF or by the end
// of the file; then the category texts, lines ending in CR LF, pages ended
// by a line beginning "*P" and categories by a line beginning "*E" or by the
// end of the file.
#pragma once

#include <cstddef>
#include <cstdint>

// Marker lines: '*' and a letter, either case.
constexpr char kHelpMarker = '*';
constexpr char kHelpIndexMark = 'I', kHelpPageMark = 'P', kHelpCategoryMark = 'E';
// Index records: number, name, offset.
constexpr size_t kHelpNumberBytes = 2;
constexpr size_t kHelpNameBytes = 30;       // name field, NUL included
constexpr size_t kHelpOffsetBytes = 4;
constexpr size_t kHelpRecordBytes = kHelpNumberBytes + kHelpNameBytes + kHelpOffsetBytes;
constexpr uint32_t kHelpEndOffset = 0xFFFFFFFFu;
constexpr int kHelpLineMax = 79;           // characters of one line

// The help window's place on the screen, its double frame included, and the
// text area inside the frame that one page fills. TAB stops lie every
// kHelpTabWidth columns from the area's left edge.
constexpr int kHelpWindowTop = 6, kHelpWindowLeft = 10, kHelpWindowBottom = 21, kHelpWindowRight = 71;
constexpr int kHelpTextRows = kHelpWindowBottom - kHelpWindowTop - 1;
constexpr int kHelpTextColumns = kHelpWindowRight - kHelpWindowLeft - 1;
constexpr int kHelpTabWidth = 8;
// The most of a help file that is kept; anything past it counts as absent.
constexpr size_t kHelpMaxBytes = 1u << 20;

struct HelpImage {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// One line of the file: at most kHelpLineMax characters up to its line feed
// (a CR just before the LF is dropped). A longer line is cut after
// kHelpLineMax characters and the rest is read as the next line.
struct HelpLine {
    char text[kHelpLineMax + 1];   // NUL-terminated
    int length;
};

// Reads the line at `pos` into `line` and moves `pos` past it (and past its
// line end). Returns false, leaving `line` empty, when `pos` is at or past
// the end of the image.
bool HelpReadLine(const HelpImage& image, size_t& pos, HelpLine& line);

enum HelpLineKind { kHelpTextLine, kHelpPageEnd, kHelpCategoryEnd };
// "*P..." ends a page, "*E..." the category (either case); others are text.
HelpLineKind HelpKindOf(const HelpLine& line);

// Looks a category up from the start of the image: by `number` when `name`
// is null, else by name compared without regard to case. Returns true with
// the offset of its first text line in `textOffset`; false when the first
// line does not begin with "*I", when the end record or the end of the
// image comes first, or when the offset found lies past the end of the image.
bool HelpFindCategory(const HelpImage& image, int number, const char* name, size_t& textOffset);

// The position where page `page` (0 the first) of the category whose text
// starts at `textOffset` begins: after its page-th "*P" line. Returns false
// when the category ends before that many "*P" lines.
bool HelpPageStart(const HelpImage& image, size_t textOffset, int page, size_t& pos);
