// Archive and member comments: the Zip menu's chooser, and one screen that
// edits the members' comments (type 0), edits the archive comment (type 1)
// or shows it (type 2). Changes go to the archive through pkzip -k / -z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Comment types of CommentScreen.
constexpr int kMemberComments = 0;
constexpr int kArchiveCommentEdit = 1;
constexpr int kArchiveCommentView = 2;

// The small "Zip" / "File" box of the Comment command.
void CommentChooser();
// The comment screen of `type` over the ZIP in use.
void CommentScreen(int type);

// ---- Lines of a comment ----------------------------------------------------

constexpr int kArchiveLineWidth = 80;
constexpr int kMemberLineWidth = 59;

// Splits archive comment bytes into screen lines of at most 80 characters:
// LF ends a line (a CR just before it is dropped); an 81st character starts
// a new line, but a line end (LF or CR LF) right after 80 characters only
// ends that line. Text after the last line end is the last line; an empty
// comment has no lines. A NUL byte becomes a space (the screen cannot
// show it, and pkzip takes no comment holding one).
std::vector<std::string> SplitArchiveComment(std::string_view bytes);
// How many bytes of a member comment its field shows: the first line (up
// to the first LF, a CR just before it not counted), at most 59. The bytes
// after them are the part the field does not show.
size_t MemberCommentShown(std::string_view comment);
// What a member's record shows: the shown part of its comment (a NUL as a
// space) right-aligned in 59 ("%59s").
std::string MemberCommentRecord(std::string_view comment);
// The comment to store for a member whose field (59 characters as the
// editor left them) was edited over the comment `old`: the field's text,
// then the part of `old` the field did not show, byte for byte. Before a
// line end the text loses the blanks at both ends (the right-aligned
// record's padding); a field cut from a longer line is a window on that
// line and is kept as it stands. A blank field is no comment at all.
std::string EditedMemberComment(std::string_view field, std::string_view old);
// A comment as one line for pkzip -k: "\HH" for LF, CR, NUL and the
// backslash, every other byte as it is.
std::string WholeCommentLine(std::string_view comment);
// A line that holds only spaces and 0xFF bytes (or nothing).
bool BlankCommentLine(std::string_view line);
