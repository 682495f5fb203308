// The command interpreter: runs one command line as an argument vector,
// never through a host shell.
#pragma once

// Runs `line`: the first word names a program (looked for in the program's
// own directory, then on the host PATH, never in the current directory) or
// the built-in `erase PATH`. Words are split at blanks; "< FILE" takes
// standard input from a DOS path (else /dev/null). The child runs in the
// current directory with TULVEX_DRIVES describing the drive table; its
// standard output and error are written to the console as they arrive, on
// whatever the screen shows. Returns the child's exit code, 0 or 1 for
// erase, or -1 when the program is not found (the interpreter's message
// "Bad command or file name" is written to the console).
int RunCommandLine(const char* line);
