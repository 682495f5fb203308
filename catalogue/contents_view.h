// The contents view: the Files command of the View menu.
#pragma once

void ViewZipContents();
void DrawViewFrame();
