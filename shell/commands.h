// Command routines bound to the menu items (shell/menu.cpp); each runs its
// screen and returns when the user leaves it.
#pragma once

void AddCommand();
void CommentCommand();
void ExtractCommand();
void DeleteCommand();
void ZipCommentCommand();
