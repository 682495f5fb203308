// The help window: the kit's help routine, run from inside any key read when
// the help key is pressed. It shows the category in force from the help
// file, page by page, with the page's cross-references as a menu, and puts
// the screen and the cursor back as it found them.
//
// The help file is read into memory once, at start-up (HelpInstall), and
// the window reads only that copy: it never calls a file service, so help
// shown from inside the critical-error box cannot meet the failing device
// again. A help file that could not be read then is "not found" whenever
// help is asked for.
#pragma once

#include "help/help_file.h"

// Reads the help file named by the kit's help definition into memory and
// makes HelpWindow the kit's help routine. Call after KitDefineHelp.
void HelpInstall();

// Replaces the copy in memory with the file at `dosPath` (at most
// kHelpMaxBytes of it); a file that cannot be opened leaves no copy.
// Returns true when a copy is held.
bool HelpLoadFile(const char* dosPath);

// The copy in memory (data null when there is none).
HelpImage HelpFileImage();

// No copy in memory and a blank window printer, as the process starts. For
// tests, which each start clean.
void ResetHelpState();

// Shows help for `category` in the window of the kit's help definition and
// returns after Esc (or after the key that ends a message).
void HelpWindow(int category);
