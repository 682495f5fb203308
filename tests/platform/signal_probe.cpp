// A child program for the signal tests. It never changes the signal mask it
// was started with, so a mask its starter forgot to clear keeps the signals
// away from it as it would from any archiver:
//   - writes the "SigBlk:" line of /proc/self/status to the file named by
//     SIGNAL_PROBE_LOG;
//   - catches every signal a shell passes on, then sends the signal whose
//     number is its first word to its parent (the shell, asked to end from
//     outside);
//   - on a caught signal logs "caught N", takes a moment (so that a shell
//     that did not wait for it is seen gone first), logs "ended" and exits
//     with 1; when none comes within 20 seconds it logs "not caught" and
//     exits with 0.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

volatile sig_atomic_t caught = 0;

void OnSignal(int sig) { caught = sig; }

void Log(const std::string& line) {
    if (const char* log = std::getenv("SIGNAL_PROBE_LOG")) {
        std::ofstream out(log, std::ios::app);
        out << line << '\n';
    }
}

void Pause(long ms) {
    timespec pause{ms / 1000, (ms % 1000) * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) Log(line);

    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnSignal;
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF})
        sigaction(sig, &action, nullptr);
    std::printf("probe running\n");
    std::fflush(stdout);
    if (argc > 1) kill(getppid(), std::atoi(argv[1]));

    for (int waited = 0; caught == 0 && waited < 20000; waited += 10) Pause(10);
    if (caught == 0) {
        Log("not caught");
        return 0;
    }
    Log("caught " + std::to_string(caught));
    Pause(200);
    Log("ended");
    return 1;
}
