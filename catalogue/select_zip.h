// Archive selection: the Select ZIP command.
#pragma once

// The Select ZIP command of the Select menu.
void SelectZip();
// Select ZIP for a name given without the input box (the archive on the
// command line): `text` is completed and taken the three ways the typed text
// is (an existing ZIP read, a new one offered with the create question, a
// pattern opened in the picker). Every refusal, N to the question and Esc in
// the picker leave the ZIP in use as it was.
void SelectZipNamed(const char* text);
// Completes `path` (up to 80 characters, rewritten in place) into a full
// path; `nameExt` receives name and extension (13 bytes). Mode 's' defaults
// the extension to ".ZIP", any other letter to ".*". 0 usable, 1 refused
// (a message or the critical-error box has been shown).
int CompleteZipPath(char* path, char* nameExt, char mode);
// 1 when drive `drive` (1 = A) can be read, 0 when not.
int CheckDrive(int drive);
