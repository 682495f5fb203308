// pkunzip's extraction: the picked members written into the output folder
// in archive order. The main thread decides everything about a member (its
// target, a file in the way, the hidden-file rule), makes the file it is
// written into and hands the data to the inflate workers
// (parallel_inflate.h), several members ahead; it then takes the members
// back in archive order, links each file in (so that of two members on one
// name the first is written and the second refused, as one at a time),
// writes the report lines in archive order and keeps the exit code. A stop
// signal ends the run on the main thread: the workers give up the members
// they hold, whose files are removed. Members the workers do not take go
// through libzip on the main thread, one at a time.
#pragma once

#include <vector>

#include "tools/shared/member_map.h"
#include "tools/pkunzip/unzip_archive.h"
#include "tools/pkunzip/unzip_folder.h"

// Writes the picked members (central-directory order); a stop signal ends
// the run. Returns 0, or 1 when a member failed or the run was stopped.
int ExtractPicked(Extraction& run, UnzipArchive& archive, const std::vector<ShownMember>& picked);
