// Program entry, the main loop and the Exit command.
#pragma once

#include <string>

#include "platform/disk/dos_names.h"
#include "screen/keycode.h"

// Drive and directory of the program's file, ending in a backslash.
extern char programDir[kDosMaxPath + 1];
// The current drive at start-up (0 = A), selected again at exit.
extern int savedDrive;
// The Alt key of the menu the menu bar opens next; starts as Alt-S.
extern int lastMenuKey;

// Start-up (kit video state, colour scheme, programDir, critical-error
// handler, help definition), the title screen, then the main loop for ever.
// `programPath` is the program's own file as a DOS path. With `archive`
// (a DOS path or name in the current directory) the key that leaves the
// title screen is followed by Select ZIP on that text, over the main loop's
// background and menu bar, before the first pass of the main loop.
[[noreturn]] void ProgramMain(const char* programPath, const char* archive = nullptr);

// What the command line asks for: run the shell (with an archive or none),
// print the version or the usage, or refuse (usage on standard error).
enum class StartAction { Run, Version, Help, Wrong };
struct CommandLine {
    StartAction action = StartAction::Run;
    const char* archive = nullptr;  // the ARCHIVE argument, or none
    std::string wrong;              // for Wrong: what was wrong, one line
};
// Reads `argv` (argv[0] is the program): --help, -h, --version, one ARCHIVE
// argument; "--" ends the options.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The version from the build ("1.0.0").
const char* ProgramVersion();
// The --help text, one block of lines ending in a newline; `programDir` is
// the host folder the program runs from, named where its files live.
std::string UsageText(const std::string& programDir);

// The text Select ZIP is run on for an archive named on the command line,
// once the archive's folder `hostDir` (links resolved) is the current
// directory: the DOS path of host file `hostName` there when it exists,
// else `hostName` in upper case as it would be typed ("" when it cannot be
// a DOS name: longer than 8.3 or with a character DOS does not allow, a
// wildcard apart).
std::string ArchiveArgumentText(const std::string& hostDir, const std::string& hostName);

// Start-up without the title screen: kit video state, colour scheme,
// programDir, critical-error handler and help definition (tests drive
// screens after it).
void StartUp(const char* programPath);

// One pass of the main loop: reset CriticalErrorChoice, background, bottom
// line, menu bar.
void MainLoopPass();

// Paints rows top..bottom, columns left..right with the main loop's
// background: 0xB1 in 0x09 on colour displays, 0xB1 in 0x00 (black on
// black, so it looks blank) on monochrome ones.
void PaintBackground(int top, int left, int bottom, int right);

// The shell's values before StartUp sets them, as the process starts. For
// tests, which each start clean.
void ResetShellState();

// The Exit command of the Select menu.
[[noreturn]] void ExitCommand();
