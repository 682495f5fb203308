// Archive selection: the Select ZIP command.
#pragma once

// The Select ZIP command of the Select menu.
void SelectZip();
// Completes `path` (up to 80 characters, rewritten in place) into a full
// path; `nameExt` receives name and extension (13 bytes). Mode 's' defaults
// the extension to ".ZIP", any other letter to ".*". 0 usable, 1 refused
// (a message or the critical-error box has been shown).
int CompleteZipPath(char* path, char* nameExt, char mode);
// 1 when drive `drive` (1 = A) can be read, 0 when not.
int CheckDrive(int drive);
