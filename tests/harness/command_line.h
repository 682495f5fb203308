// Command lines for tests: a line taken apart into the words RunCommand
// runs, so a test can write "pkzip -a C:\\X.ZIP @LIST" as the shell's
// older command lines read.
#pragma once

#include <string_view>

#include "platform/term/command.h"

// Splits `line` at blanks (spaces and tabs). A word that begins with '<'
// redirects standard input: the rest of that word, or else the next word,
// is the file. Every other character is literal. Returns 0, or 1 for a '<'
// without a file name or a second '<' (nothing may be run then).
int ParseCommandLine(std::string_view line, CommandWords& out);

// Runs `line` through RunCommand (platform/term/command.h) once taken apart; a
// line that cannot be taken apart writes "Syntax error" and returns -1.
// Otherwise as RunCommand: the first word names a program (looked for in the program's
// own directory, then on the host PATH, never in the current directory) or
// the built-in `erase PATH`. Words are split at blanks; "< FILE" takes
// standard input from a DOS path (else /dev/null). The child runs in the
// current directory with TULVEX_DRIVES describing the drive table; its
// standard output and error are written to the console as they arrive, on
// whatever the screen shows. Returns the child's exit code, 0 or 1 for
// erase, or -1 when the program is not found (the interpreter's message
// "Bad command or file name" is written to the console).
int RunCommandLine(const char* line);

