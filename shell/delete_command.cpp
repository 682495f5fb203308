// The Unzip menu's Delete item.
#include "archiver/delete_screen.h"
#include "shell/commands.h"

void DeleteCommand() { DeleteScreen(); }
