// The tree browser that the Add and Extract screens run: the tree of the
// work drive in the pane on the left, the highlighted folder's path on row 3,
// Up and Down to move through it, Enter to hand the folder to the screen,
// F4 to change the work drive, F8 to scan it again, Esc to end.
#pragma once

// What a screen gives the browser. `mode` (kModeAdd or kModeExtract) picks
// the page: rows 3-21 and a path cut at 37 characters (Add), rows 5-21 and
// a path cut at 50 (Extract). `onEnter` is called on Enter with the
// highlighted folder's path ("C:\", "C:\UTIL\BIN") and search pattern
// ("C:\*.*", "C:\UTIL\BIN\*.*"), after `dirPrefix` has been set to the
// folder ending in a backslash; it returns false when the screen must end.
// When it returns true the browser clears rows 5-21, columns 37-79, draws
// its legend on row 25 and repairs the pane.
struct BrowseScreen {
    char mode;
    bool (*onEnter)(const char* path, const char* pattern);
};

// The drive to fall back on (0 = A) when the work drive cannot be read.
extern int fallbackDrive;

// The tree layer's tables (the work drive, its tree, the drive to fall back
// on, the browser's saved cells) as the process starts. For tests, which
// each start clean.
void ResetTreeState();

// The browser's legend on row 25 (F1, Enter, F4, F8, Esc).
void DrawBrowseLegend();

// Keeps what the screen now shows right of the pane on the pane's rows for
// `mode`: the cells that names drawn past the pane are put back to. Called
// once the screen's frame is drawn, before RunBrowser.
void SaveBeyondPane(char mode);

// Obtains the tree of the work drive, makes the current drive the one to
// fall back on and runs BrowseTree passes until one returns 0.
void RunBrowser(const BrowseScreen& screen);

// One pass of the browser: finds the current directory in the tree and runs
// the keys. 1 when another pass must follow (F8, a new work drive), 0 when
// the screen ends (Esc, Abort while the current directory is read, an
// `onEnter` that returns false).
int BrowseTree(const BrowseScreen& screen);

// The path of node `node` ("C:\", "C:\UTIL\BIN") into `path` (room for kDosMaxPath + 1)
// and its search pattern ("C:\*.*", "C:\UTIL\BIN\*.*") into `pattern` (room
// for 85). With `show`, writes the path on the mode's path row, cut to its
// first 37 (Add) or 50 (Extract) characters and "..." when longer.
void BuildNodePath(int node, bool show, char mode, char* path, char* pattern);

// F4: the pick list of the existing drives over rows 10-16, columns 31-50.
enum DriveChoice : int {
    kDriveKept = 0,      // Esc: nothing changed
    kDriveNew = 1,       // a new work drive whose tree is obtained (the pass ends)
    kDriveAborted = 2,   // the chosen drive could not be read and the user chose Abort
                         // (the previous drive and tree stay)
};
DriveChoice ChooseDrive();
