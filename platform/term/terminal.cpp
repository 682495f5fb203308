// The terminal backend: shows the grid and reads keys from standard input.
// Curses sets the terminal up and puts it back and names its strings; the
// changed cells are written here, with the least the terminal needs for
// them: one sequence per change of colours where the terminal takes the
// standard ones, no reset after each update. The only file that sees the
// terminal library.
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <string>
#include <string_view>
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
// grey 7) to the terminal's (red 1, green 2, yellow 3, blue 4, ...).
constexpr std::array<int, 8> kPcToTerminal = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How a cell is drawn: colours (-1: the terminal's own) and the attributes.
struct Pen {
    int8_t fg = -1, bg = -1;
    bool bold = false, blink = false, reverse = false, underline = false;
    bool operator==(const Pen&) const = default;
};

// The bytes a code page 437 character is sent as.
struct Glyph {
    std::array<char, 4> bytes{};
    uint8_t length = 0;
};

// The terminal's strings, taken from its description once at start.
struct Strings {
    const char* cup = nullptr;   // move the cursor (row, column)
    const char* hpa = nullptr;   // to a column of the same row
    const char* cuf = nullptr;   // n columns right
    const char* sgr0 = nullptr;
    const char* setaf = nullptr;
    const char* setab = nullptr;
    const char* bold = nullptr;
    const char* blink = nullptr;
    const char* rev = nullptr;
    const char* smul = nullptr;
    const char* civis = nullptr;
    const char* cnorm = nullptr;
    const char* cvvis = nullptr;
    const char* clearScreen = nullptr;
    const char* ech = nullptr;   // erase n characters
    const char* el = nullptr;    // erase to the end of the line
    const char* ich = nullptr;   // insert n blanks
    const char* ich1 = nullptr;  // insert one blank
    // Erasing fills with the background colour in force (else with the
    // terminal's own).
    bool bce = false;
    // Colours and attributes are the standard ECMA-48 ones, so several
    // changes go in one sequence.
    bool ecma = false;
    // Writing the last column of the bottom line scrolls the screen.
    bool lastCellScrolls = false;
};

struct Terminal {
    // Written by the fatal-signal handler too.
    volatile sig_atomic_t active = 0;
    SCREEN* screen = nullptr;
    Colours colours = Colours::None;
    Strings strings;
    std::array<Pen, 256> pens{};       // by PC attribute
    std::array<Glyph, 256> glyphs{};   // by character
    // The grid as last shown, so that a flush sends changed cells only.
    std::array<uint8_t, kScreenBytes> shown{};
    bool shownValid = false;
    // What the terminal holds now: its size, the pen in force (unknown:
    // not since a reset), the cursor (row -1: unknown) and its visibility.
    int rows = kScreenRows, cols = kScreenCols;
    Pen pen;
    bool penKnown = false;
    Pen clearPen;   // what the blanks of the last clear are drawn with
    int cursorRow = -1, cursorCol = 0;
    int cursorVisibility = -1;
    // The bytes of one flush, written at its end.
    std::string out;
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

// ---- The terminal's strings

const char* Capability(const char* name) {
    char* text = tigetstr(name);
    return text && text != reinterpret_cast<char*>(-1) && *text ? text : nullptr;
}

// Adds a terminal string to the output of the flush, without its padding
// marks ("$<5>", "$<2*/>"): a terminal on a serial line needed delays,
// nothing this program drives does.
void Put(const char* text) {
    if (!text) return;
    for (const char* at = text; *at; ++at) {
        if (at[0] == '$' && at[1] == '<') {
            const char* end = at + 2;
            while ((*end >= '0' && *end <= '9') || *end == '.' || *end == '*' || *end == '/') ++end;
            if (*end == '>' && end > at + 2) {
                at = end;
                continue;
            }
        }
        term.out.push_back(*at);
    }
}

bool Yields(const char* capability, int value, std::string_view expected) {
    return capability && std::string_view(tiparm(capability, value)) == expected;
}

bool Is(const char* capability, std::string_view expected) {
    return capability && std::string_view(capability) == expected;
}

void TakeStrings() {
    Strings& s = term.strings;
    s = Strings{};
    s.cup = Capability("cup");
    s.hpa = Capability("hpa");
    s.cuf = Capability("cuf");
    s.sgr0 = Capability("sgr0");
    s.setaf = Capability("setaf");
    s.setab = Capability("setab");
    s.bold = Capability("bold");
    s.blink = Capability("blink");
    s.rev = Capability("rev");
    s.smul = Capability("smul");
    s.civis = Capability("civis");
    s.cnorm = Capability("cnorm");
    s.cvvis = Capability("cvvis");
    s.clearScreen = Capability("clear");
    s.ech = Capability("ech");
    s.el = Capability("el");
    s.ich = Capability("ich");
    s.ich1 = Capability("ich1");
    s.bce = tigetflag("bce") > 0;
    bool attributes = (!s.bold || Is(s.bold, "\x1b[1m")) && (!s.blink || Is(s.blink, "\x1b[5m")) &&
                      (!s.rev || Is(s.rev, "\x1b[7m")) && (!s.smul || Is(s.smul, "\x1b[4m"));
    bool colours = !s.setaf || (Yields(s.setaf, 1, "\x1b[31m") && Yields(s.setab, 1, "\x1b[41m") &&
                                (term.colours != Colours::Sixteen || Yields(s.setaf, 9, "\x1b[91m")));
    s.ecma = s.sgr0 && std::string_view(s.sgr0).find("\x1b[") != std::string_view::npos && attributes && colours;
    s.lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
}

// ---- Pens and glyphs

// The pen of each PC attribute: bits 0-3 foreground (bit 3 intensity), 4-6
// background, 7 blink.
void TakePens() {
    for (int attr = 0; attr < 256; ++attr) {
        Pen pen;
        int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
        pen.blink = (attr & 0x80) != 0;
        if (term.colours == Colours::None) {
            // As a monochrome adapter shows them: a lit background is
            // reverse video, foreground 1 is underlined, intensity is bold.
            pen.reverse = bg != 0;
            pen.underline = (fg & 0x07) == 1 && bg == 0;
            pen.bold = (fg & 0x08) != 0;
        } else {
            int colour = kPcToTerminal[static_cast<size_t>(fg & 0x07)];
            if (fg & 0x08) {
                if (term.colours == Colours::Sixteen)
                    colour += 8;
                else
                    pen.bold = true;
            }
            // Grey on black, the PC's plain text, is the terminal's own
            // colours, which a bare reset gives.
            if (colour != COLOR_WHITE || bg != 0) {
                pen.fg = static_cast<int8_t>(colour);
                pen.bg = static_cast<int8_t>(kPcToTerminal[static_cast<size_t>(bg)]);
            }
        }
        term.pens[static_cast<size_t>(attr)] = pen;
    }
}

// An attribute the terminal has no string for is not shown, as curses
// would not show it.
void DropWhatTheTerminalLacks() {
    const Strings& s = term.strings;
    for (Pen& pen : term.pens) {
        pen.bold = pen.bold && s.bold;
        pen.blink = pen.blink && s.blink;
        pen.reverse = pen.reverse && s.rev;
        pen.underline = pen.underline && s.smul;
    }
}

// The bytes of each character in the character type in force (UTF-8 unless
// no UTF-8 locale could be had); one the type cannot show is a blank.
void TakeGlyphs() {
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    for (int code = 0; code < 256; ++code) {
        Glyph& glyph = term.glyphs[static_cast<size_t>(code)];
        char32_t ch = Cp437ToUnicode(static_cast<uint8_t>(code));
        std::string bytes;
        if (utf8) {
            AppendUtf8(bytes, ch);
        } else {
            std::array<char, MB_LEN_MAX> buffer{};
            std::mbstate_t state{};
            size_t length = std::wcrtomb(buffer.data(), static_cast<wchar_t>(ch), &state);
            if (length != static_cast<size_t>(-1) && length <= glyph.bytes.size()) bytes.assign(buffer.data(), length);
        }
        if (bytes.empty() || bytes.size() > glyph.bytes.size()) bytes = " ";
        std::memcpy(glyph.bytes.data(), bytes.data(), bytes.size());
        glyph.length = static_cast<uint8_t>(bytes.size());
    }
}

void SetUpColours() {
    const char* noColour = std::getenv("NO_COLOR");
    if (!has_colors() || (noColour && *noColour)) {
        term.colours = Colours::None;
        backendVideoMode = 7;
    } else {
        start_color();
        use_default_colors();
        backendVideoMode = 3;
        term.colours = COLORS >= 16 && COLOR_PAIRS >= 128 ? Colours::Sixteen : Colours::Eight;
    }
    TakePens();
}

// The character a cell shows: black on black on a monochrome screen shows
// nothing, as on the PC.
const Glyph& GlyphOf(uint8_t ch, uint8_t attr) {
    if (term.colours == Colours::None && (attr & 0x77) == 0) ch = ' ';
    return term.glyphs[ch];
}

// ---- Writing cells

void AddParameter(std::string& parameters, int value) {
    if (!parameters.empty()) parameters += ';';
    parameters += std::to_string(value);
}

// Whether going from `now` to `want` turns an attribute off: only a reset
// does that.
bool DropsAttribute(const Pen& now, const Pen& want) {
    return (now.bold && !want.bold) || (now.underline && !want.underline) || (now.blink && !want.blink) ||
           (now.reverse && !want.reverse);
}

int ColourParameter(int base, int colour) { return colour < 8 ? base + colour : base + 60 + colour - 8; }

// The parameters that take a terminal drawing with `from` to `to`, given
// that nothing `from` has must go.
std::string ChangeParameters(const Pen& from, const Pen& to) {
    std::string parameters;
    if (to.bold && !from.bold) AddParameter(parameters, 1);
    if (to.underline && !from.underline) AddParameter(parameters, 4);
    if (to.blink && !from.blink) AddParameter(parameters, 5);
    if (to.reverse && !from.reverse) AddParameter(parameters, 7);
    if (to.fg != from.fg) AddParameter(parameters, to.fg < 0 ? 39 : ColourParameter(30, to.fg));
    if (to.bg != from.bg) AddParameter(parameters, to.bg < 0 ? 49 : ColourParameter(40, to.bg));
    return parameters;
}

// One ECMA-48 sequence from the pen in force to `want`: the changes alone,
// or a reset and what `want` has, whichever is shorter.
std::string EcmaChange(const Pen& want) {
    std::string fromReset = ChangeParameters(Pen{}, want);
    std::string reset = "\x1b[0" + (fromReset.empty() ? "" : ";" + fromReset) + "m";
    if (DropsAttribute(term.pen, want)) return reset;
    std::string change = "\x1b[" + ChangeParameters(term.pen, want) + "m";
    return change.size() <= reset.size() ? change : reset;
}

void SetPen(const Pen& want) {
    if (term.penKnown && term.pen == want) return;
    const Strings& s = term.strings;
    if (!term.penKnown) {
        Put(s.sgr0);
        term.pen = Pen{};
        term.penKnown = true;
        if (want == term.pen) return;
    }
    if (s.ecma) {
        term.out += EcmaChange(want);
    } else {
        Pen& now = term.pen;
        // Back to the terminal's own colours is a reset too.
        if (DropsAttribute(now, want) || (now.fg >= 0 && want.fg < 0) || (now.bg >= 0 && want.bg < 0)) {
            Put(s.sgr0);
            now = Pen{};
        }
        if (want.bold && !now.bold) Put(s.bold);
        if (want.underline && !now.underline) Put(s.smul);
        if (want.blink && !now.blink) Put(s.blink);
        if (want.reverse && !now.reverse) Put(s.rev);
        if (want.fg >= 0 && want.fg != now.fg && s.setaf) Put(tiparm(s.setaf, want.fg));
        if (want.bg >= 0 && want.bg != now.bg && s.setab) Put(tiparm(s.setab, want.bg));
    }
    term.pen = want;
}

// Moves the cursor to (row, col), 0-based, the cheapest way the terminal
// offers: its address, a column of the same row, a move right, or the
// cells between written again when they are drawn with the pen in force.
void MoveTo(int row, int col) {
    if (term.cursorRow == row && term.cursorCol == col) return;
    const Strings& s = term.strings;
    std::string best = s.cup ? tiparm(s.cup, row, col) : "";
    if (term.cursorRow == row) {
        if (s.hpa) {
            std::string column = tiparm(s.hpa, col);
            if (column.size() < best.size()) best = column;
        }
        int gap = col - term.cursorCol;
        if (gap > 0 && s.cuf) {
            std::string right = tiparm(s.cuf, gap);
            if (right.size() < best.size()) best = right;
        }
        if (gap > 0 && gap < static_cast<int>(best.size()) && term.penKnown) {
            std::string again;
            for (int c = term.cursorCol; c < col; ++c) {
                size_t at = GridOffset(row + 1, c + 1);
                uint8_t ch = screenGrid[at], attr = screenGrid[at + 1];
                if (!(term.pens[attr] == term.pen)) {
                    again.clear();
                    break;
                }
                const Glyph& glyph = GlyphOf(ch, attr);
                again.append(glyph.bytes.data(), glyph.length);
            }
            if (!again.empty() && again.size() < best.size()) {
                term.out += again;
                term.cursorCol = col;
                return;
            }
        }
    }
    Put(best.c_str());
    term.cursorRow = row;
    term.cursorCol = col;
}

void PutGlyph(uint8_t ch, uint8_t attr) {
    SetPen(term.pens[attr]);
    const Glyph& glyph = GlyphOf(ch, attr);
    term.out.append(glyph.bytes.data(), glyph.length);
    // At the right margin the cursor waits to wrap: where it is depends on
    // the terminal.
    if (++term.cursorCol >= term.cols) term.cursorRow = -1;
}

// The last cell of a terminal that scrolls when it is written: its
// character goes into the cell to the left and is pushed into place by a
// blank inserted before it, then that cell is written again. Without a
// way to insert the cell stays as it was.
void WriteLastCell(int row, int col, uint8_t ch, uint8_t attr) {
    const Strings& s = term.strings;
    if (col == 0 || (!s.ich1 && !s.ich)) return;
    MoveTo(row, col - 1);
    PutGlyph(ch, attr);
    MoveTo(row, col - 1);
    Put(s.ich1 ? s.ich1 : tiparm(s.ich, 1));
    size_t left = GridOffset(row + 1, col);
    PutGlyph(screenGrid[left], screenGrid[left + 1]);
}

void WriteCell(int row, int col, uint8_t ch, uint8_t attr) {
    if (row >= term.rows || col >= term.cols) return;   // past the terminal's edge
    if (term.strings.lastCellScrolls && row == term.rows - 1 && col == term.cols - 1) {
        WriteLastCell(row, col, ch, attr);
        return;
    }
    MoveTo(row, col);
    PutGlyph(ch, attr);
}

bool IsBlank(size_t at) {
    const Glyph& glyph = GlyphOf(screenGrid[at], screenGrid[at + 1]);
    return glyph.length == 1 && glyph.bytes[0] == ' ';
}

// Whether erasing gives blanks drawn with `pen`: it fills cells with the
// background alone, so only a pen without attributes, and a colour only
// where the terminal erases with it.
bool Erasable(const Pen& pen) {
    return !pen.bold && !pen.blink && !pen.reverse && !pen.underline && (pen.bg < 0 || term.strings.bce);
}

// A cleared terminal, the cursor at the top left, filled with the blanks
// the grid has most of where they can be erased to and the terminal is
// the grid's size (around the grid it keeps its own colours), else with
// the terminal's own colours.
void ClearTerminal() {
    std::array<int, 256> blanks{};
    for (int row = 1; row <= kScreenRows; ++row)
        for (int col = 1; col <= kScreenCols; ++col) {
            size_t at = GridOffset(row, col);
            if (IsBlank(at)) ++blanks[screenGrid[at + 1]];
        }
    term.clearPen = Pen{};
    int most = 0;
    bool gridSize = term.rows == kScreenRows && term.cols == kScreenCols;
    for (size_t attr = 0; gridSize && attr < blanks.size(); ++attr)
        if (blanks[attr] > most && Erasable(term.pens[attr])) {
            most = blanks[attr];
            term.clearPen = term.pens[attr];
        }
    term.penKnown = false;
    SetPen(term.clearPen);
    Put(term.strings.clearScreen);
    term.cursorRow = 0;
    term.cursorCol = 0;
    term.shownValid = false;
}

void WriteOut() {
    size_t done = 0;
    while (done < term.out.size()) {
        ssize_t wrote = write(STDOUT_FILENO, term.out.data() + done, term.out.size() - done);
        if (wrote > 0) {
            done += static_cast<size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else if (wrote < 0 && errno == EAGAIN) {
            pollfd output{STDOUT_FILENO, POLLOUT, 0};
            poll(&output, 1, 100);
        } else {
            // The terminal is gone; reading from it will tell.
            break;
        }
    }
    term.out.clear();
}

void TakeNewSize() {
    resized = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resize_term(size.ws_row, size.ws_col);
        term.rows = size.ws_row;
        term.cols = size.ws_col;
    }
    // Whatever the terminal kept of the old picture is gone or misplaced.
    term.shownValid = false;
}

void ShowCursor() {
    int row, col, startLine, endLine;
    BiosGetCursor(row, col, startLine, endLine);
    // A cursor whose start line lies in the top half is a block.
    int visibility = CursorHidden() ? 0 : (startLine & 0x1F) <= 3 ? 2 : 1;
    // A hidden cursor is left wherever the last change put it.
    if (visibility != 0 && row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols && row < term.rows &&
        col < term.cols)
        MoveTo(row, col);
    if (visibility != term.cursorVisibility) {
        const Strings& s = term.strings;
        Put(visibility == 0 ? s.civis : visibility == 2 && s.cvvis ? s.cvvis : s.cnorm);
        term.cursorVisibility = visibility;
    }
}

// Whether a cell must be sent: changed since the last flush to something
// that looks different (a NUL and a space are both blanks), or, on a
// cleared terminal, anything but a blank drawn as the clear left it.
bool NeedsWrite(size_t at, bool blank) {
    uint8_t ch = screenGrid[at], attr = screenGrid[at + 1];
    if (blank) return !(IsBlank(at) && term.pens[attr] == term.clearPen);
    uint8_t wasCh = term.shown[at], wasAttr = term.shown[at + 1];
    if (wasCh == ch && wasAttr == attr) return false;
    const Glyph &now = GlyphOf(ch, attr), &was = GlyphOf(wasCh, wasAttr);
    return !(term.pens[attr] == term.pens[wasAttr] && now.length == was.length &&
             std::memcmp(now.bytes.data(), was.bytes.data(), now.length) == 0);
}

// A run of blanks from (row, col) that is cheaper erased than written:
// erased to the end of the line (true in `toEnd`) or so many cells; 0 when
// writing is cheaper. `runEnd` is where the run of like blanks ends: no
// later start inside it pays either, since it has fewer cells to save.
int ErasableRun(int row, int col, bool blank, bool& toEnd, int& runEnd) {
    const Strings& s = term.strings;
    size_t at = GridOffset(row + 1, col + 1);
    const Pen& pen = term.pens[screenGrid[at + 1]];
    toEnd = false;
    runEnd = col + 1;
    if (!IsBlank(at) || !Erasable(pen)) return 0;
    int end = col, lastNeeded = col;
    for (; end < kScreenCols && end < term.cols; ++end) {
        size_t cell = GridOffset(row + 1, end + 1);
        if (!IsBlank(cell) || !(term.pens[screenGrid[cell + 1]] == pen)) break;
        if (NeedsWrite(cell, blank)) lastNeeded = end;
    }
    runEnd = end;
    int needed = lastNeeded - col + 1;
    // The line's end is the terminal's: erasing there leaves nothing
    // beyond the grid coloured.
    if (end == kScreenCols && term.cols == kScreenCols && s.el && std::strlen(s.el) < static_cast<size_t>(needed)) {
        toEnd = true;
        return end - col;
    }
    // An erase leaves the cursor where it was: a move past the run follows.
    constexpr size_t kMoveCost = 5;
    if (s.ech && std::strlen(tiparm(s.ech, needed)) + kMoveCost < static_cast<size_t>(needed)) return needed;
    return 0;
}

void EraseRun(int row, int col, int count, bool toEnd) {
    MoveTo(row, col);
    SetPen(term.pens[screenGrid[GridOffset(row + 1, col + 1) + 1]]);
    Put(toEnd ? term.strings.el : tiparm(term.strings.ech, count));
}

void TerminalFlush() {
    if (!term.active) return;
    if (resized) TakeNewSize();
    bool blank = !term.shownValid;
    if (blank) ClearTerminal();
    for (int row = 0; row < kScreenRows && row < term.rows; ++row)
        for (int col = 0, writeUntil = 0; col < kScreenCols;) {
            size_t at = GridOffset(row + 1, col + 1);
            if (!NeedsWrite(at, blank)) {
                ++col;
                continue;
            }
            bool toEnd = false;
            if (col >= writeUntil) {
                if (int run = ErasableRun(row, col, blank, toEnd, writeUntil); run > 0) {
                    EraseRun(row, col, run, toEnd);
                    col += run;
                    continue;
                }
            }
            WriteCell(row, col, screenGrid[at], screenGrid[at + 1]);
            ++col;
        }
    term.shown = screenGrid;
    term.shownValid = true;
    ShowCursor();
    WriteOut();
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
    // Plain attributes and a cursor that shows, before curses leaves the
    // screen mode.
    if (!term.penKnown || !(term.pen == Pen{})) Put(term.strings.sgr0);
    Put(term.strings.cnorm);
    WriteOut();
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
    TakeStrings();
    DropWhatTheTerminalLacks();
    TakeGlyphs();
    PrepareRestore();
    // Curses has the terminal's screen mode ready to send; from here on the
    // cells are written here.
    refresh();
    term.rows = LINES;
    term.cols = COLS;
    term.penKnown = false;
    term.cursorRow = -1;
    term.out.clear();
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
    TerminalFlush();
    return 0;
}
