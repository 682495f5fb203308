// The Extract screen (Unzip menu): the tree of the work drive on the left;
// Enter lists the archive's members for extracting into the highlighted
// folder.
#pragma once

// Refuses with "NO ZIP IN USE" or "ZIP FILE IS EMPTY"; otherwise draws the
// screen, obtains the tree and runs the browser until it ends, also when an
// extraction leaves the archive erased.
void ExtractScreen();
