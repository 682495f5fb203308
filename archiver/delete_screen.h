// The Delete command's screen: the members of the ZIP in use in a tag list,
// deleted with pkzip (or the archive erased) when the list ends with F10.
#pragma once

// Refuses with "NO ZIP IN USE" or "ZIP FILE IS EMPTY" (RequireZip). Draws
// "D E L E T E   F I L E S", the frame with its rule on row 22, the counts
// line and the legend once, then lists the members (rows 3-21, five columns)
// until Esc, F10 with nothing tagged, or no member is left. Each F10 with
// tags runs RunArchiver in Delete mode; the next pass lists what is left.
// Leaves its screen for the menu to draw over.
void DeleteScreen();
