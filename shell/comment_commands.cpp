// The Comment command of the Zip menu and the ZIP Comment command of the
// View menu.
#include "comments/comments.h"
#include "shell/commands.h"

void CommentCommand() { CommentChooser(); }
void ZipCommentCommand() { CommentScreen(kArchiveCommentView); }
