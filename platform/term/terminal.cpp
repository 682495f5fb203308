// The terminal backend: shows the grid through ncursesw and reads keys from
// standard input. The only file that sees the terminal library.
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <ncursesw/curses.h>

#include "platform/term/backend.h"
#include "platform/term/command.h"
#include "platform/term/console.h"
#include "platform/disk/cp437.h"
#include "platform/disk/dos_file.h"
#include "platform/term/key_decode.h"
#include "platform/term/video.h"

namespace {

enum class Colours { None, Eight, Sixteen };

// PC colour numbers (blue 1, green 2, cyan 3, red 4, magenta 5, brown 6,
// grey 7) to curses colour numbers (red 1, green 2, yellow 3, blue 4, ...).
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Terminal {
    // Written by the fatal-signal handler too.
    volatile sig_atomic_t active = 0;
    SCREEN* screen = nullptr;
    Colours colours = Colours::None;
    // The grid as last shown, so that a flush sends changed cells only.
    std::array<uint8_t, kScreenBytes> shown{};
    bool shownValid = false;
    int cursorVisibility = -1;  // as last given to curs_set
    // The curses cell last made and its character and attribute (-1: none
    // since the colours were set up).
    cchar_t lastCell{};
    int lastCellKey = -1;
    KeyDecoder decoder;
    uint32_t lastByteMs = 0;     // when the bytes held by the decoder arrived
    termios savedModes{};
    bool haveSavedModes = false;
    // What a signal handler writes to put the terminal back: curses cannot
    // be called there, so the terminfo strings are gathered at start.
    std::array<char, 256> restore{};
    size_t restoreLength = 0;
};
Terminal term;

volatile sig_atomic_t resized = 0;

// Every signal whose default action ends the process gets a handler that
// puts the terminal back first. An ending asked for from outside (those the
// command interpreter passes on to a running program, and a broken pipe or
// file-size limit) also removes the temporary files still open; a fault of
// the program's own (a bad address, an abort, a bad instruction) does
// nothing more than the terminal: the state the removal reads may be what
// went wrong.
constexpr std::array<int, 2> kOtherEndings = {SIGPIPE, SIGXFSZ};
constexpr std::array<int, 7> kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr size_t kHandledCount = kPassedOnSignals.size() + kOtherEndings.size() + kFaultSignals.size();
constexpr std::array<int, kHandledCount> kFatalSignals = [] {
    std::array<int, kHandledCount> all{};
    size_t n = 0;
    for (int sig : kPassedOnSignals) all[n++] = sig;
    for (int sig : kOtherEndings) all[n++] = sig;
    for (int sig : kFaultSignals) all[n++] = sig;
    return all;
}();

constexpr bool IsFault(int sig) {
    for (int fault : kFaultSignals)
        if (fault == sig) return true;
    return false;
}
// What the signals did before start, put back on leaving.
std::array<struct sigaction, kFatalSignals.size()> savedActions{};
struct sigaction savedWinch{};
bool haveSavedActions = false;

uint32_t SteadyMs() {
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Pair numbers chosen so that white on black is pair 0, which start_color
// fixes as white on black.
short PairOf(short fg, short bg) { return static_cast<short>(((fg ^ COLOR_WHITE) << 3) | bg); }

void SetUpColours() {
    term.lastCellKey = -1;
    const char* noColour = std::getenv("NO_COLOR");
    if (!has_colors() || (noColour && *noColour)) {
        term.colours = Colours::None;
        backendVideoMode = 7;
        return;
    }
    start_color();
    // Grey on black, the PC's plain text, is taken as the terminal's own
    // colours: curses puts them back after every update anyway, and then
    // does it with a bare reset instead of a reset and two colour changes.
    use_default_colors();
    backendVideoMode = 3;
    term.colours = COLORS >= 16 && COLOR_PAIRS >= 128 ? Colours::Sixteen : Colours::Eight;
    short foregrounds = term.colours == Colours::Sixteen ? 16 : 8;
    for (short fg = 0; fg < foregrounds; ++fg)
        for (short bg = 0; bg < 8; ++bg)
            if (PairOf(fg, bg) != 0) init_pair(PairOf(fg, bg), fg, bg);
}

// The curses rendition of a PC attribute: bits 0-3 foreground (bit 3
// intensity), 4-6 background, 7 blink.
void Rendition(uint8_t attr, attr_t& attrs, short& pair) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
    pair = 0;
    if (term.colours == Colours::None) {
        // As a monochrome adapter shows them: a lit background is reverse
        // video, foreground 1 is underlined, intensity is bold.
        if (bg != 0) attrs |= A_REVERSE;
        if ((fg & 0x07) == 1 && bg == 0) attrs |= A_UNDERLINE;
        if (fg & 0x08) attrs |= A_BOLD;
        return;
    }
    short cfg = kPcToCurses[static_cast<size_t>(fg & 0x07)];
    if (fg & 0x08) {
        if (term.colours == Colours::Sixteen)
            cfg = static_cast<short>(cfg + 8);
        else
            attrs |= A_BOLD;
    }
    pair = PairOf(cfg, kPcToCurses[static_cast<size_t>(bg)]);
}

// The curses cell of one character and attribute. The last one made is
// kept: runs of equal cells (blank areas, frame lines) are common.
const cchar_t& CursesCell(uint8_t ch, uint8_t attr) {
    cchar_t& cell = term.lastCell;
    int key = ch << 8 | attr;
    if (key == term.lastCellKey) return cell;
    attr_t attrs;
    short pair;
    Rendition(attr, attrs, pair);
    // Black on black on a monochrome screen shows nothing, as on the PC.
    if (term.colours == Colours::None && (attr & 0x77) == 0) ch = ' ';
    wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), 0};
    setcchar(&cell, text, attrs, pair, nullptr);
    term.lastCellKey = key;
    return cell;
}

void DrawCell(int row, int col, uint8_t ch, uint8_t attr) { mvadd_wch(row, col, &CursesCell(ch, attr)); }

void TakeNewSize() {
    resized = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    // Whatever the terminal kept of the old picture is gone or misplaced.
    erase();
    clearok(curscr, TRUE);
    term.shownValid = false;
}

void ShowCursor() {
    int row, col, startLine, endLine;
    BiosGetCursor(row, col, startLine, endLine);
    // A cursor whose start line lies in the top half is a block.
    int visibility = CursorHidden() ? 0 : (startLine & 0x1F) <= 3 ? 2 : 1;
    if (visibility != term.cursorVisibility) {
        curs_set(visibility);
        term.cursorVisibility = visibility;
    }
    // A hidden cursor is left wherever the last change put it.
    leaveok(stdscr, visibility == 0 ? TRUE : FALSE);
    if (visibility != 0 && row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols) move(row, col);
}

void TerminalFlush() {
    if (!term.active) return;
    if (resized) TakeNewSize();
    for (int row = 0; row < kScreenRows; ++row)
        for (int col = 0; col < kScreenCols; ++col) {
            size_t at = GridOffset(row + 1, col + 1);   // curses counts from 0
            if (term.shownValid && term.shown[at] == screenGrid[at] && term.shown[at + 1] == screenGrid[at + 1])
                continue;
            DrawCell(row, col, screenGrid[at], screenGrid[at + 1]);
        }
    term.shown = screenGrid;
    term.shownValid = true;
    ShowCursor();
    refresh();
}

// Ends curses and puts back the terminal modes found at start.
void ReleaseScreen() {
    endwin();
    delscreen(term.screen);
    term.screen = nullptr;
    if (term.haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &term.savedModes);
}

void Shutdown() {
    if (!term.active) return;
    term.active = false;
    curs_set(1);
    ReleaseScreen();
    if (haveSavedActions) {
        for (size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &savedActions[i], nullptr);
        sigaction(SIGWINCH, &savedWinch, nullptr);
        haveSavedActions = false;
    }
}

// The terminal went away (end of input, or a read that fails: the hang-up
// itself may be ignored, under nohup): nobody can answer any more. An
// ending like SIGHUP's: the temporary files still open go first, since no
// destructor runs on the way out.
[[noreturn]] void HangUp() {
    RemoveLiveTempFiles();
    Shutdown();
    std::_Exit(1);
}

void PushKeys(std::vector<uint16_t>& keys) {
    for (uint16_t word : keys) KeyboardPush(word);
    keys.clear();
}

void TerminalPollKeys(int waitMs) {
    if (!term.active) return;
    uint32_t start = SteadyMs();
    std::vector<uint16_t> keys;
    for (;;) {
        if (resized) TerminalFlush();
        uint32_t now = SteadyMs();
        int timeout;
        if (KeyDecodePending(term.decoder)) {
            uint32_t held = now - term.lastByteMs;
            if (held >= static_cast<uint32_t>(kEscDelayMs)) {
                KeyDecodeTimeout(term.decoder, keys);
                if (!keys.empty()) {
                    PushKeys(keys);
                    return;
                }
                continue;
            }
            timeout = waitMs == 0 ? 0 : kEscDelayMs - static_cast<int>(held);
        } else if (waitMs < 0) {
            timeout = -1;
        } else if (waitMs == 0) {
            timeout = 0;
        } else {
            uint32_t elapsed = now - start;
            if (elapsed >= static_cast<uint32_t>(waitMs)) return;
            timeout = waitMs - static_cast<int>(elapsed);
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&input, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            HangUp();
        }
        if (ready == 0) {
            if (waitMs == 0) return;
            continue;
        }
        if (!(input.revents & POLLIN)) HangUp();
        std::array<char, 256> bytes;
        ssize_t got = read(STDIN_FILENO, bytes.data(), bytes.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) HangUp();
        term.lastByteMs = SteadyMs();
        KeyDecodeFeed(term.decoder, std::string_view(bytes.data(), static_cast<size_t>(got)), keys);
        if (!keys.empty()) {
            PushKeys(keys);
            return;
        }
        if (waitMs == 0 && !KeyDecodePending(term.decoder)) return;
    }
}

void TerminalIdle() {
    TerminalFlush();
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

void TerminalSuspend() { TerminalFlush(); }

void TerminalResume() {
    if (!term.active) return;
    clearok(curscr, TRUE);
    term.shownValid = false;
    TerminalFlush();
}

void Bell() {
    if (term.active) beep();
}

void AddRestore(const char* sequence) {
    if (!sequence || sequence == reinterpret_cast<const char*>(-1)) return;
    size_t length = std::strlen(sequence);
    if (term.restoreLength + length > term.restore.size()) return;
    std::memcpy(term.restore.data() + term.restoreLength, sequence, length);
    term.restoreLength += length;
}

// Gathers the strings that leave the terminal's screen mode: attributes
// off, cursor shown, out of the alternate screen (or, without one, to the
// bottom line).
void PrepareRestore() {
    term.restoreLength = 0;
    AddRestore(tigetstr("sgr0"));
    AddRestore(tigetstr("cnorm"));
    char* leave = tigetstr("rmcup");
    if (leave && leave != reinterpret_cast<char*>(-1) && *leave) {
        AddRestore(leave);
    } else {
        char* address = tigetstr("cup");
        if (address && address != reinterpret_cast<char*>(-1)) AddRestore(tiparm(address, LINES - 1, 0));
        AddRestore("\r\n");
    }
}

// Restores the terminal with async-signal-safe calls only.
void RestoreFromHandler() {
    if (!term.active) return;
    term.active = false;
    ssize_t ignored = write(STDOUT_FILENO, term.restore.data(), term.restoreLength);
    (void)ignored;
    if (term.haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &term.savedModes);
}

// An ending from outside: the temporary files go, the terminal is put
// back, and the signal does what it does by default (SA_RESETHAND), so
// the exit status tells what happened.
void OnEndingSignal(int sig) {
    RemoveLiveTempFiles();
    RestoreFromHandler();
    raise(sig);
}

// A fault: only the terminal is put back before the signal ends the
// process.
void OnFaultSignal(int sig) {
    RestoreFromHandler();
    raise(sig);
}

void OnResize(int) { resized = 1; }

void InstallHandlers() {
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
        action.sa_handler = IsFault(kFatalSignals[i]) ? OnFaultSignal : OnEndingSignal;
        sigaction(kFatalSignals[i], nullptr, &savedActions[i]);
        // A signal ignored by whoever started the program (nohup) stays
        // ignored: a handler would turn it into an ending.
        if (savedActions[i].sa_handler != SIG_IGN) sigaction(kFatalSignals[i], &action, nullptr);
    }
    struct sigaction winch{};
    sigemptyset(&winch.sa_mask);
    winch.sa_handler = OnResize;
    sigaction(SIGWINCH, &winch, &savedWinch);
    haveSavedActions = true;
}

// Box characters come out blank unless the character type is UTF-8.
void UseUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
}

// Short enough to stay on one line of an 80-column terminal behind the
// program's "tulvex: " prefix.
std::string SizeMessage(int rows, int cols) {
    return "the terminal must be at least 80 x 25 characters; this one has " + std::to_string(cols) + " x " +
           std::to_string(rows);
}

}  // namespace

int TerminalInit(std::string& error) {
    if (term.active) return 0;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "TULVEX needs a terminal on its standard input and output";
        return 1;
    }
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
        (size.ws_row < kScreenRows || size.ws_col < kScreenCols)) {
        error = SizeMessage(size.ws_row, size.ws_col);
        return 1;
    }
    UseUtf8Locale();
    term.haveSavedModes = tcgetattr(STDIN_FILENO, &term.savedModes) == 0;
    term.screen = newterm(nullptr, stdout, stdin);
    if (!term.screen) {
        const char* type = std::getenv("TERM");
        error = type && *type ? std::string("TULVEX cannot drive the terminal type \"") + type + "\""
                              : "TERM is not set";
        return 1;
    }
    // A terminal that cannot place the cursor (TERM=dumb) would run blind.
    const char* address = tigetstr("cup");
    bool cannotAddress = address == nullptr || address == reinterpret_cast<char*>(-1);
    if (cannotAddress || LINES < kScreenRows || COLS < kScreenCols) {
        if (cannotAddress) {
            const char* type = std::getenv("TERM");
            error = std::string("TULVEX cannot place the cursor on the terminal type \"") + (type ? type : "") +
                    "\"";
        } else {
            error = SizeMessage(LINES, COLS);
        }
        ReleaseScreen();
        return 1;
    }
    // Keys are read from standard input here, not by curses: raw, so that
    // Ctrl+C, Ctrl+S and Ctrl+Z arrive as the characters 3, 19 and 26.
    raw();
    noecho();
    nonl();
    meta(stdscr, TRUE);
    SetUpColours();
    PrepareRestore();
    term.active = true;
    term.shownValid = false;
    term.cursorVisibility = -1;
    term.decoder = KeyDecoder{};
    InstallHandlers();
    static bool exitHookSet = false;
    if (!exitHookSet) {
        // A plain exit anywhere still leaves a usable terminal.
        std::atexit(Shutdown);
        exitHookSet = true;
    }
    consoleBell = Bell;
    backendOps = BackendOps{TerminalFlush, TerminalPollKeys, SteadyMs, TerminalIdle, Shutdown,
                            TerminalSuspend, TerminalResume, nullptr, nullptr, nullptr};
    erase();
    TerminalFlush();
    return 0;
}
