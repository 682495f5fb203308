// The Add screen's file list: a folder's files in a tag list in Add mode,
// handed to the archiver when the user ends the list with F10.
#pragma once

// Lists the ordinary files that match `pattern` (a folder's path and "\*.*",
// or a root's path and "*.*"): the first 1000 the search returns, sorted by
// byte order, in the tag list at rows 5-21, columns 38-79, with the Add legend
// on row 25. When the search finds nothing it writes "No files" at row 5,
// column 38 and waits for one key; a critical error answered with Retry
// searches again, with Abort returns at once. F10 with something tagged runs
// RunArchiver in Add mode on the files of folder `prefix` (ending in a
// backslash) and then shows the counts line with zeros and the new member
// count. The run is handed what each name stood for when the folder was
// listed: when a tagged name has come to name another file (an alias now
// taken by a newcomer) nothing runs, "FILES CHANGED" is shown and the
// folder is listed again for tagging afresh. The caller clears the list
// pane and draws its own row 25 afterwards.
void AddFileList(const char* prefix, const char* pattern);
