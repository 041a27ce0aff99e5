// Windows: the end of a run in a process (program/exit.h). The console's
// control events are its stop signals: Ctrl+C is SIGINT, Ctrl+Break SIGTERM,
// and the console window closed, the user logging off or the machine
// shutting down SIGHUP. Windows has no on_exit: the status of an exit the
// console asked for is noted on the way (core::set_end_of_run); the game's
// own exit is its quit, status 0.
#include "core/ending.h"
#include "core/exit_status.h"
#include "io/stop.h"
#include "program/exit.h"

#include <csignal>
#include <cstdlib>

#include <windows.h>

namespace console::program {

namespace {

int exit_status = core::kStatusDone;
// SIGHUP's number, which Windows' C library does not name.
constexpr int kHangUp = 1;

void note_status(int status) { exit_status = status; }

void on_program_exit() {
    core::finish_run(exit_status);
    if (const int final = core::final_status(exit_status); final != exit_status) _exit(final);
}

BOOL WINAPI on_control(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: core::record_stop_signal(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: core::record_stop_signal(SIGTERM); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process once this returns: the run ends first,
        // within the stop's last resort.
        core::record_stop_signal(kHangUp);
        Sleep((io::kGraceSeconds + 1) * 1000);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

void install_exit_handling() {
    static const bool installed = [] {
        core::set_end_of_run(note_status);
        std::atexit(on_program_exit);
        return true;
    }();
    (void)installed;
    io::prepare_stop();
    SetConsoleCtrlHandler(on_control, TRUE);
}

}  // namespace console::program
