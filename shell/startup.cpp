// Program start-up, the title screen, the main loop and the Exit command.
#include "shell/startup.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "catalogue/archive.h"
#include "catalogue/select_zip.h"
#include "help/help_window.h"
#include "lists/tag_list.h"
#include "platform/term/console.h"
#include "platform/disk/critical.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/drives.h"
#include "platform/term/kit.h"
#include "platform/term/platform.h"
#include "platform/term/video.h"
#include "screen/colours.h"
#include "screen/critical_error.h"
#include "screen/screen.h"
#include "screen/video.h"
#include "shell/menu.h"
#include "tree/dir_tree.h"

char programDir[kDosMaxPath + 1] = "";
int savedDrive = 0;
int lastMenuKey = kcAltS;

void ResetShellState() {
    programDir[0] = '\0';
    savedDrive = 0;
    lastMenuKey = kcAltS;
}

namespace {

constexpr uint16_t kHelpKey = 0x3B00;
constexpr uint8_t kBackgroundChar = 0xB1;

// The drive ("C:") and directory ("\UTIL\") parts of a DOS path; either may
// be empty. The directory runs up to and including the last backslash.
void SplitProgramPath(std::string_view path, std::string_view& drive, std::string_view& dir) {
    drive = path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string_view{};
    std::string_view rest = path.substr(drive.size());
    size_t slash = rest.find_last_of('\\');
    dir = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash + 1);
}

// Start-up up to what the title screen needs: kit video state, colour
// scheme, programDir and the help definition.
void StartUpScreen(const char* programPath) {
    KitInitVideo();
    lastMenuKey = kcAltS;
    savedDrive = DosGetDrive();
    workDrive = static_cast<char>('A' + savedDrive);
    startDrive = workDrive;
    SelectColourScheme();

    std::string_view drive, dir;
    SplitProgramPath(programPath != nullptr ? programPath : "", drive, dir);
    std::snprintf(programDir, sizeof programDir, "%.*s%.*s", static_cast<int>(drive.size()),
                  drive.data(), static_cast<int>(dir.size()), dir.data());

    char helpPath[96];
    std::snprintf(helpPath, sizeof helpPath, "%.*s%.*sTULVEX.HLP", static_cast<int>(drive.size()),
                  drive.data(), static_cast<int>(dir.size()), dir.data());
    KitDefineHelp(helpPath, kHelpKey, 0x0C, 0x0E, 0x1A, 0x71, nullptr);
    KitHelpWindow(kHelpWindowTop, kHelpWindowLeft, kHelpWindowBottom, kHelpWindowRight, 1, 1);
}

// The rest, which the title screen does not wait for.
void StartUpFiles() {
    // The help file is read into memory before the critical-error handler is
    // in place: a help file on a failing drive is then simply not there, and
    // no box shows before the title screen.
    HelpInstall();

    SetCriticalHandler(CriticalErrorHandler);
    // The lists learn of the ZIP in use from here, not from catalogue/.
    listArchive = ListArchive{archive.zipName, [] { return static_cast<int>(archive.memberCount); }, IsArchiveMember,
                              kMaxMembers};
}

}  // namespace

void StartUp(const char* programPath) {
    StartUpScreen(programPath);
    StartUpFiles();
}

void ProgramMain(const char* programPath, const char* archive) {
    StartUpScreen(programPath);
    FillRect(1, 1, 25, 80, ' ', 0x00);
    FramedBox(7, 15, 17, 65, colours.panelAttr, 0, colours.frameAttr);
    PutTextCentred(9, 40, "T U L V E X   1.0");
    // The title is on the terminal before the help file is read: no key is
    // taken until both are done.
    FlushScreen();
    StartUpFiles();
    ConsoleReadKey();
    if (archive != nullptr) {
        // The screen Select ZIP is chosen from: the background, the bottom
        // line and the bar with its menus closed.
        PaintBackground(2, 1, 24, 80);
        FillRect(25, 1, 25, 80, ' ', colours.menuAttr);
        DrawMenuBar(4, menuTable, 1);
        if (archive[0] == '\0') MessageBox("INVALID FILE NAME");
        else SelectZipNamed(archive);
    }
    for (;;) MainLoopPass();
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            if (line.action == StartAction::Run) line.action = StartAction::Help;
        } else if (options && arg == "--version") {
            if (line.action == StartAction::Run) line.action = StartAction::Version;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            line.action = StartAction::Wrong;
            line.wrong = "unknown option " + std::string(arg);
            return line;
        } else if (line.archive != nullptr) {
            line.action = StartAction::Wrong;
            line.wrong = "one archive at most (" + std::string(arg) + " as well as " + line.archive + ")";
            return line;
        } else if (arg.empty()) {
            line.action = StartAction::Wrong;
            line.wrong = "the archive name is empty";
            return line;
        } else {
            line.archive = argv[i];
        }
    }
    return line;
}

const char* ProgramVersion() { return TULVEX_VERSION; }

std::string UsageText(const std::string& programDir) {
    std::string dir = programDir.empty() || programDir.back() == '/' ? programDir : programDir + "/";
    return "Usage: tulvex [ARCHIVE]\n"
           "       tulvex --help | --version\n"
           "\n"
           "A full-screen shell for ZIP archives on a terminal of 80 x 25 or more.\n"
           "\n"
           "  ARCHIVE    start with this ZIP archive in use, as if chosen with\n"
           "             Select ZIP: its folder becomes the current directory (a\n"
           "             drive of its own from Z: down when no drive holds it) and\n"
           "             it is shown by its DOS name; one that does not exist is\n"
           "             offered as a new one (\"Create New Zip? (Y/N)\"); a link\n"
           "             that cannot be followed and a name under /dev or /proc\n"
           "             are refused.\n"
           "  -h, --help print this text and exit\n"
           "  --version  print the version and exit\n"
           "  --         end of the options (for an archive named -x.zip)\n"
           "\n"
           "Environment:\n"
           "  TULVEX_DRIVES  the drives, LETTER=/host/folder entries separated by\n"
           "                 ';' (\"C=/home/ann;D=/media/usb\"); without it C: is\n"
           "                 your home folder ($HOME)\n"
           "  NO_COLOR       when set and not empty, the monochrome colours\n"
           "\n"
           "Files:\n"
           "  " + dir + "TULVEX.HLP\n"
           "      the help file shown on F1\n"
           "  $XDG_CACHE_HOME/tulvex/TULVEXC.TRE (else ~/.cache/tulvex/; one per drive)\n"
           "      the tree cache files (in a build, beside the program)\n"
           "\n"
           "See tulvex(1).\n";
}

std::string ArchiveArgumentText(const std::string& hostDir, const std::string& hostName) {
    std::string dosPath;
    if (DosPathFromHost(HostJoin(hostDir, hostName), dosPath) == 0) return dosPath;
    // A new archive: the name as Select ZIP takes it typed, if DOS can hold
    // it whole (Select ZIP would cut a longer name silently).
    std::string name;
    for (char ch : hostName) name += DosUpper(ch);
    size_t dot = name.find('.');
    std::string_view base = std::string_view(name).substr(0, dot);
    std::string_view ext = dot == std::string::npos ? std::string_view{} : std::string_view(name).substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos) return {};
    for (char ch : name)
        if (ch != '.' && ch != '*' && ch != '?' && !IsDosNameChar(ch)) return {};
    return name;
}

void MainLoopPass() {
    criticalErrorChoice = 0;
    PaintBackground(2, 1, 24, 80);
    FillRect(25, 1, 25, 80, ' ', colours.menuAttr);
    RunMenuBar(4, menuTable, 1, lastMenuKey);
}

void PaintBackground(int top, int left, int bottom, int right) {
    FillRect(top, left, bottom, right, kBackgroundChar, colourDisplay == 1 ? 0x09 : 0x00);
}

void ExitCommand() {
    ShowCursor();
    FillRect(1, 1, 25, 80, ' ', 0x07);
    DosSetDrive(savedDrive);
    ExitProcess(0);
}
