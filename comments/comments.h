// Archive and member comments: the Zip menu's chooser, and one screen that
// edits the members' comments (type 0), edits the archive comment (type 1)
// or shows it (type 2). Changes go to the archive through pkzip -c / -z.
#pragma once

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
// What a member's record shows: its comment up to the first LF (a CR just
// before it dropped, a NUL as a space), at most 59 characters, then
// right-aligned in 59 ("%59s"). Longer comments are cut, and stay whole in
// the archive until their line is edited.
std::string MemberCommentRecord(std::string_view comment);
// A line that holds only spaces and 0xFF bytes (or nothing).
bool BlankCommentLine(std::string_view line);
