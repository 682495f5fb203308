// The operations of pkzip. Each one either replaces the archive with a
// whole new file (its time stamp changed) and returns 0, or leaves it
// exactly as it was and returns 1; messages go to standard output.
#pragma once

#include <string>
#include <vector>

// -a / -m: puts the files named by `names` (DOS or host paths) into the
// archive, created when missing, under their DOS names; a member of the
// same name (letter case ignored), or shown under that name, is replaced.
// Every file is checked first: one that is missing, unreadable, a folder,
// not a plain file or of 4 GB or more, or not the file TULVEX_EXPECT_FILES
// says the caller listed under that name, fails the whole run before the
// archive is touched; each file is read from the file so checked. The
// archive itself is skipped. With `move`, the files are removed once the
// new archive is in place, each only while its name still names the file
// archived; a file that cannot be removed, or whose name another file has
// taken, is reported and makes the result 1.
int AddFiles(const std::string& archivePath, const std::vector<std::string>& names, bool move);

// -d: removes the members named by `names` (shown names; lines of blanks
// are passed over). A name that names no member, or a list that names
// none, fails the run. When no member is left the archive
// becomes the 22-byte end record with its comment.
int DeleteMembers(const std::string& archivePath, const std::vector<std::string>& names);

// -z: the archive comment becomes the lines of standard input joined with
// CR LF (no line end after the last); more than 65,535 bytes is refused.
int SetArchiveComment(const std::string& archivePath);

// -c: the members named by `names` get, in central-directory order, one
// line of standard input each, without blanks at either end (a blank line
// removes the comment). Fewer lines than members fails the run.
// -k (`whole`): the same, but each line is the whole comment as it stands,
// blanks kept, with "\HH" (two hex digits) for a byte the line cannot carry
// (LF, CR, NUL, the backslash itself); an empty line removes the comment
// and a backslash without two hex digits after it fails the run.
int SetMemberComments(const std::string& archivePath, const std::vector<std::string>& names, bool whole = false);
