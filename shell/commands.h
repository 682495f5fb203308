// Command routines bound to the menu items whose screens come later; each
// returns at once until its screen lands.
#pragma once

void AddCommand();
void CommentCommand();
void ExtractCommand();
void DeleteCommand();
void ZipCommentCommand();
