// The tree browser and the two screens built on it: Add (Zip menu) and
// Extract (Unzip menu). The tree of the work drive fills the pane on the
// left; Enter lists the highlighted folder's files (Add) or the archive's
// members for extracting there (Extract); F4 changes the work drive, F8
// scans it again, Esc ends the screen.
#pragma once

#include <cstddef>

// The Add screen: refuses with "NO ZIP IN USE"; otherwise draws the screen,
// obtains the tree and runs the browser until it ends. The screen is left
// as it is for the menu bar to draw over.
void AddScreen();
// The Extract screen: refuses with "NO ZIP IN USE" or "ZIP FILE IS EMPTY";
// ends also when an extraction leaves the archive erased.
void ExtractScreen();

// The drive to fall back on (0 = A) when the work drive cannot be read.
extern int fallbackDrive;

// The tree layer's tables (the work drive, its tree, the drive to fall back
// on, the browser's saved cells) as the process starts. For tests, which
// each start clean.
void ResetTreeState();

// One pass of the browser in `mode` (kModeAdd or kModeExtract): finds the
// current directory in the tree and runs the keys. 1 when another pass must
// follow (F8, a new work drive), 0 when the screen ends (Esc, Abort while
// the current directory is read, an archive erased by an extraction).
int BrowseTree(char mode);

// The path of node `node` ("C:\", "C:\UTIL\BIN") into `path` (room for 81)
// and its search pattern ("C:\*.*", "C:\UTIL\BIN\*.*") into `pattern` (room
// for 85). With `show`, writes the path on the mode's path row, cut to its
// first 37 (Add) or 50 (Extract) characters and "..." when longer.
void BuildNodePath(int node, bool show, char mode, char* path, char* pattern);

// F4: the pick list of the existing drives over rows 10-16, columns 31-50.
// 0: Esc, nothing changed; 1: a new work drive whose tree is obtained (the
// pass ends); 2: the chosen drive could not be read and the user chose Abort
// (the previous drive and tree stay).
int ChooseDrive();
