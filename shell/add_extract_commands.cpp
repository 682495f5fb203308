// The Add (Zip menu) and Extract (Unzip menu) commands: the tree browser's
// two screens.
#include "shell/commands.h"

#include "tree/tree_browser.h"

void AddCommand() { AddScreen(); }
void ExtractCommand() { ExtractScreen(); }
