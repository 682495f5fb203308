// The Add (Zip menu) and Extract (Unzip menu) commands: the two screens
// built on the tree browser.
#include "shell/commands.h"

#include "tree/add_screen.h"
#include "tree/extract_screen.h"

void AddCommand() { AddScreen(); }
void ExtractCommand() { ExtractScreen(); }
