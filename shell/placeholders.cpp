// Command routines of menu items whose screens are not built yet. Each
// returns at once, leaving the screen and every state as it found them.
#include "shell/commands.h"

void AddCommand() {}
void ExtractCommand() {}
