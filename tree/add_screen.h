// The Add screen (Zip menu): the tree of the work drive on the left; Enter
// lists the highlighted folder's files for adding to the ZIP in use.
#pragma once

// Refuses with "NO ZIP IN USE"; otherwise draws the screen, obtains the tree
// and runs the browser until it ends. The screen is left as it is for the
// menu bar to draw over.
void AddScreen();
