// The contents view: the Files command of the View menu.
#pragma once

// Shows the members of the ZIP in use, 17 a page, with date, time, sizes
// and ratio, or (F9) their comments read from the archive file; PgUp and
// PgDn page, Esc returns. Refuses through RequireZip(1); "ERROR READING ZIP"
// when the archive cannot be opened. Changes nothing.
void ViewZipContents();
// The view's full-screen frame, title and View counts line.
void DrawViewFrame();
