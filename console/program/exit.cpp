// The end of a run in a process. The game ends the program with the standard
// exit(status); the console learns the status through glibc's on_exit, which
// (unlike atexit) hands it to the handler.
#include "core/ending.h"
#include "core/exit_status.h"
#include "io/stop.h"
#include "program/exit.h"

#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace console::program {

namespace {

extern "C" void on_stop_signal(int signal) { core::record_stop_signal(signal); }

void on_program_exit(int status, void*) {
    core::finish_run(status);
    // exit cannot be entered again to change the status it was given.
    if (const int final = core::final_status(status); final != status) _exit(final);
}

}  // namespace

void install_exit_handling() {
    static const bool installed = [] {
        on_exit(on_program_exit, nullptr);
        return true;
    }();
    (void)installed;
    io::prepare_stop();
    // Ending from inside a signal handler could cut a frame or the sound file
    // in half; the backends end the run at the next vertical blank instead.
    // A closed terminal (SIGHUP) is one more way of asking to stop.
    //
    // Without SA_RESTART: a system call that a stop signal interrupts fails
    // with EINTR instead of going back to its wait, so a write to a slow disk
    // or a library's wait ends with the signal too.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A file that reaches the size limit of the process (ulimit -f) fails
    // its write with EFBIG, and a pipe whose reader went away with EPIPE:
    // each says so in the run's one line (status 1) instead of ending the
    // program where it stands.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace console::program
