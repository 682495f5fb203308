// What the shell costs at a real terminal, measured on pseudo-terminals of
// 80 x 25 and printed as ratios from one run:
// - start-up to the title screen and memory (peak resident, the program's
//   own anonymous pages) beside
//   a bare ncursesw program that fills the screen (the floor) and beside
//   `mc -u` when it is installed, in interleaved runs;
// - start-up with 20,000 entries beside the working directory, against an
//   empty one beside it;
// - the bytes written to the terminal for one cursor move in the tag list
//   and in the tree, one PgDn in a list of 200 members, and full repaints.
// Usage: terminal_bench [runs]   (the programs are looked for beside it)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "own_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Child {
    pid_t pid = -1;
    int fd = -1;
    Clock::time_point started;
};

// Runs `argv` on a fresh 80 x 25 pseudo-terminal in `dir`, with `env`
// ("NAME=value") added to this process's environment.
Child Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env) {
    Child child;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    child.started = Clock::now();
    child.pid = forkpty(&child.fd, nullptr, nullptr, &size);
    if (child.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return child;
}

struct Output {
    std::string bytes;
    double lastByteMs = 0;   // after the child started
};

// Reads what the child writes until it has been quiet for `quietMs` (or
// `limitMs` passed); the time of the last byte says when drawing ended.
Output Drain(const Child& child, int quietMs, int limitMs = 5000) {
    Output out;
    Clock::time_point begin = Clock::now();
    for (;;) {
        pollfd p{child.fd, POLLIN, 0};
        int ready = poll(&p, 1, quietMs);
        if (ready <= 0 || !(p.revents & POLLIN)) break;
        char buffer[65536];
        ssize_t got = read(child.fd, buffer, sizeof buffer);
        if (got <= 0) break;
        out.lastByteMs = MsSince(child.started, Clock::now());
        out.bytes.append(buffer, static_cast<size_t>(got));
        if (MsSince(begin, Clock::now()) > limitMs) break;
    }
    return out;
}

void Send(const Child& child, const std::string& keys) {
    ssize_t ignored = write(child.fd, keys.data(), keys.size());
    (void)ignored;
}

void Stop(Child& child) {
    if (child.pid <= 0) return;
    kill(child.pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        Drain(child, 10, 50);   // a child blocked writing to a full terminal must go on
        if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
            child.pid = -1;
            break;
        }
    }
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
    }
    close(child.fd);
    child.pid = -1;
}

struct Memory {
    double peakMb = 0;      // VmHWM
    // The program's own pages (heap, stack, written data): smaps' Anonymous.
    // Library and program text mapped by no other process also count as
    // private to the kernel, but they are file pages that can be shared.
    double privateMb = 0;
};

long FieldKb(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    std::string line;
    long total = 0;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) total += std::atol(line.c_str() + field.size());
    return total;
}

Memory MemoryOf(pid_t pid) {
    std::string proc = "/proc/" + std::to_string(pid) + "/";
    Memory m;
    m.peakMb = FieldKb(proc + "status", "VmHWM:") / 1024.0;
    m.privateMb = FieldKb(proc + "smaps_rollup", "Anonymous:") / 1024.0;
    return m;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Program {
    std::string label;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::vector<double> startMs, peakMb, privateMb;
};

// One start: the time of the last byte of the first screen, and the memory
// while the program waits for its first key.
bool MeasureStart(Program& program, const std::string& dir) {
    Child child = Spawn(program.argv, dir, program.env);
    if (child.pid < 0) return false;
    Output out = Drain(child, 250);
    Memory m = MemoryOf(child.pid);
    Stop(child);
    if (out.bytes.empty()) return false;
    program.startMs.push_back(out.lastByteMs);
    program.peakMb.push_back(m.peakMb);
    program.privateMb.push_back(m.privateMb);
    return true;
}

// A temporary folder, removed with what is in it.
struct Scratch {
    std::string path;
    Scratch() {
        char name[] = "/tmp/tulvex-bench-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~Scratch() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
};

void Put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, unsigned v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A stored archive of `count` empty members M001.TXT ... (CRC 0), or with
// names of the full 12 characters, MEMBR001.TXT ..., when `longNames`.
std::string ArchiveOf(int count, bool longNames = false) {
    std::string local, central;
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, longNames ? "MEMBR%03d.TXT" : "M%03d.TXT", i);
        unsigned offset = static_cast<unsigned>(local.size());
        local += "PK\3\4";
        Put16(local, 10);
        Put16(local, 0);
        Put16(local, 0);
        Put16(local, 0x6000);             // 12:00
        Put16(local, (20 << 9) | (1 << 5) | 1);   // 1 January 2000
        Put32(local, 0);
        Put32(local, 0);
        Put32(local, 0);
        Put16(local, static_cast<unsigned>(std::strlen(name)));
        Put16(local, 0);
        local += name;
        central += "PK\1\2";
        Put16(central, 20);
        Put16(central, 10);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0x6000);
        Put16(central, (20 << 9) | (1 << 5) | 1);
        Put32(central, 0);
        Put32(central, 0);
        Put32(central, 0);
        Put16(central, static_cast<unsigned>(std::strlen(name)));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += name;
    }
    std::string out = local + central;
    out += "PK\5\6";
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(count));
    Put16(out, static_cast<unsigned>(count));
    Put32(out, static_cast<unsigned>(central.size()));
    Put32(out, static_cast<unsigned>(local.size()));
    Put16(out, 0);
    return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Ratio(double value, double base) {
    char text[32];
    if (base <= 0) return "-";
    std::snprintf(text, sizeof text, "%.2f", value / base);
    return text;
}

// One figure: its value, its ratio to the reference and what that is.
void Figure(const char* what, double value, const char* unit, double reference, const char* referenceName) {
    std::printf("  %-52s %9.2f %-5s %6s x %s\n", what, value, unit, Ratio(value, reference).c_str(), referenceName);
}

// The bytes of one step: `keys` sent, output read until quiet. `expect`
// (when given) must appear in what came back, or the step is not there
// to measure (a screen missing from this build).
struct Step {
    size_t bytes = 0;
    bool seen = false;
};
Step Do(const Child& child, const std::string& keys, const std::string& expect = "", int quietMs = 200) {
    Send(child, keys);
    Output out = Drain(child, quietMs);
    Step step;
    step.bytes = out.bytes.size();
    step.seen = expect.empty() || out.bytes.find(expect) != std::string::npos;
    return step;
}

void Bytes(const char* what, const Step& step, double goal) {
    if (!step.seen) {
        std::printf("  %-52s not measured: the screen did not open\n", what);
        return;
    }
    char goalText[32];
    if (goal > 0)
        std::snprintf(goalText, sizeof goalText, "goal %.0f", goal);
    else
        std::snprintf(goalText, sizeof goalText, "(no goal)");
    std::printf("  %-52s %9zu bytes %6s x %s\n", what, step.bytes, goal > 0 ? Ratio(double(step.bytes), goal).c_str() : "-",
                goalText);
}

}  // namespace

// Start-up to the first screen and memory, the shell beside the floor (and
// mc when it is installed), interleaved over `runs` rounds.
void StartupFigures(int runs, const std::string& shell, const std::string& floorProgram, const std::string& plain,
                    const std::string& crowd) {
    // Start-up: the drive table is the default (C: the host root), so the
    // whole path to the working directory is the shell's to resolve.
    std::vector<std::string> noDrives = {"TULVEX_DRIVES="};
    unsetenv("TULVEX_DRIVES");
    Program floorRun{"floor (bare ncursesw, 80 x 25 filled)", {floorProgram}, {}, {}, {}, {}};
    Program shellRun{"tulvex", {shell}, {}, {}, {}, {}};
    Program crowdRun{"tulvex, 20,000 entries beside the working dir", {shell}, {}, {}, {}, {}};
    bool haveMc = std::system("command -v mc >/dev/null 2>&1") == 0;
    Program mcRun{"mc -u", {"mc", "-u"}, {}, {}, {}, {}};
    // Interleaved, and the order turned by one each round, so that no
    // program always runs right after the same other one.
    std::vector<std::pair<Program*, std::string>> order = {
        {&floorRun, plain + "/work"}, {&shellRun, plain + "/work"}, {&crowdRun, crowd + "/work"}};
    if (haveMc) order.push_back({&mcRun, plain + "/work"});
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < order.size(); ++k) {
            auto& [program, dir] = order[(k + static_cast<size_t>(i)) % order.size()];
            MeasureStart(*program, dir);
        }
    double floorMs = Median(floorRun.startMs), shellMs = Median(shellRun.startMs);
    std::printf("terminal: start-up to the first screen, median of %d interleaved runs, 80 x 25 pty\n", runs);
    Figure("floor: start-up", floorMs, "ms", floorMs, "floor");
    Figure("tulvex: start-up (goal at most 1.2 x floor)", shellMs, "ms", floorMs, "floor");
    Figure("tulvex: start-up, 20,000 entries beside the work dir", Median(crowdRun.startMs), "ms", shellMs,
           "tulvex with an empty folder beside it (goal 1)");
    if (haveMc) {
        double mcMs = Median(mcRun.startMs);
        Figure("mc -u: start-up", mcMs, "ms", floorMs, "floor");
        Figure("tulvex: start-up beside mc -u", shellMs, "ms", mcMs, "mc -u");
    } else {
        std::printf("  %-52s column skipped: mc is not installed\n", "mc -u");
    }
    double floorPeak = Median(floorRun.peakMb), floorPrivate = Median(floorRun.privateMb);
    Figure("floor: peak resident memory", floorPeak, "MB", floorPeak, "floor");
    Figure("tulvex: peak resident memory", Median(shellRun.peakMb), "MB", floorPeak, "floor");
    Figure("floor: private memory", floorPrivate, "MB", floorPrivate, "floor");
    Figure("tulvex: private memory (goal under 1 MB)", Median(shellRun.privateMb), "MB", 1.0, "1 MB");
    if (haveMc) {
        Figure("mc -u: peak resident memory", Median(mcRun.peakMb), "MB", floorPeak, "floor");
        Figure("mc -u: private memory", Median(mcRun.privateMb), "MB", floorPrivate, "floor");
    }
}

// Bytes written to the terminal per step, on archives of 200 and 20 members.
void OutputFigures(const std::string& shell, const std::string& scratchPath) {
    // Terminal output of single steps, on an archive of 200 members.
    std::string drive = scratchPath + "/drive";
    mkdir(drive.c_str(), 0755);
    WriteFile(drive + "/BIG.ZIP", ArchiveOf(200));
    WriteFile(drive + "/LONG.ZIP", ArchiveOf(20, true));
    mkdir((drive + "/DOCS").c_str(), 0755);
    mkdir((drive + "/TOOLS").c_str(), 0755);
    std::string drives = "TULVEX_DRIVES=C=" + drive;
    Child child = Spawn({shell}, drive, {drives});
    Output title = Drain(child, 300);
    std::printf("terminal: bytes written to the terminal (TERM=xterm-256color)\n");
    Bytes("full repaint: the title screen on a blank terminal", Step{title.bytes.size(), !title.bytes.empty()},
          6144);
    Bytes("the menu bar after the title screen", Do(child, "x", "Select"), 6144);
    Bytes("menu: one highlight move (Down)", Do(child, "\x1b[B"), 64);
    Do(child, "\x1b[A");
    Do(child, "\r", "Enter ZIP name");
    Do(child, "BIG\r", "ZIP IN USE");
    Bytes("contents view opened from the menu", Do(child, "\x1bvf", "F9-Comments"), 6144);
    Bytes("contents view: PgDn in 200 members", Do(child, "\x1b[6~"), 0);
    Do(child, "\x1b", "", 300);
    Step del = Do(child, "\x1bud", "F10-Delete");
    Bytes("Delete screen opened from the menu", del, 6144);
    if (del.seen) {
        Bytes("tag list: one cursor move (Down)", Do(child, "\x1b[B"), 64);
        Bytes("tag list: one cursor move (Right)", Do(child, "\x1b[C"), 64);
        Bytes("tag list: PgDn in 200 members", Do(child, "\x1b[6~"), 0);
        Do(child, "\x1b", "", 300);
    } else {
        Bytes("tag list: one cursor move", del, 64);
        Bytes("tag list: PgDn in 200 members", del, 0);
        Do(child, "\x1b", "", 300);
    }
    // The same move over names of 12 characters, the longest there are.
    Do(child, "\x1bs", "Select ZIP");
    Do(child, "s", "Enter ZIP name");
    Do(child, "LONG\r", "LONG.ZIP");
    Step longList = Do(child, "\x1bud", "F10-Delete");
    Bytes("tag list: one move over 12-character names", longList.seen ? Do(child, "\x1b[B") : longList, 64);
    if (longList.seen) Do(child, "\x1b", "", 300);
    Step add = Do(child, "\x1bza", "F8-Update", 400);
    Bytes("Add screen with the tree opened from the menu", add, 6144);
    Bytes("tree: one cursor move (Down)", add.seen ? Do(child, "\x1b[B") : add, 64);
    if (add.seen) Do(child, "\x1b", "", 300);
    // A resize draws the whole grid again on a cleared terminal.
    winsize bigger{};
    bigger.ws_row = 30;
    bigger.ws_col = 100;
    // The new size raises SIGWINCH in the pseudo-terminal's foreground
    // process group, the shell.
    ioctl(child.fd, TIOCSWINSZ, &bigger);
    Output resized = Drain(child, 300);
    Bytes("full repaint: after the terminal is resized", Step{resized.bytes.size(), !resized.bytes.empty()},
          6144);
    Stop(child);
}

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::string bin = OwnFolder();
    if (bin.empty()) return 1;
    std::string shell = bin + "/tulvex";
    std::string floorProgram = bin + "/bench_floor";

    Scratch scratch;
    if (scratch.path.empty()) return 1;
    std::string plain = scratch.path + "/plain", crowd = scratch.path + "/crowd";
    mkdir(plain.c_str(), 0755);
    mkdir((plain + "/work").c_str(), 0755);
    mkdir(crowd.c_str(), 0755);
    mkdir((crowd + "/work").c_str(), 0755);
    for (int i = 0; i < 20000; ++i) {
        int fd = open((crowd + "/entry" + std::to_string(i) + ".dat").c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) close(fd);
    }

    StartupFigures(runs, shell, floorProgram, plain, crowd);
    OutputFigures(shell, scratch.path);
    return 0;
}
