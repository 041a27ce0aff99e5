/*
 * Prompts and reads on /dev/tty directly, with echo off only between saving and restoring the
 * terminal's settings.
 */
#include "program/hidden_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace console::program {

HiddenLine read_hidden_line(const char* prompt, std::string& line, size_t most) {
    line.clear();
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    termios before{};
    if (tty < 0 || tcgetattr(tty, &before) != 0) {
        if (tty >= 0) close(tty);
        return HiddenLine::NoTerminal;
    }
    (void)!write(tty, prompt, std::strlen(prompt));
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(tty, TCSAFLUSH, &quiet);
    char c = 0;
    bool ended = false;
    // With most = 8, an eighth character ends the loop before Enter is read, giving Unended.
    while (line.size() < most) {
        const ssize_t n = read(tty, &c, 1);
        // A read that a signal interrupts also stops here, so echo is still restored.
        if (n <= 0 || c == '\n' || c == '\r') {
            ended = n > 0;
            break;
        }
        line += c;
    }
    // Flushing drops the unread rest of an overlong line, so no later reader gets it.
    tcsetattr(tty, TCSAFLUSH, &before);
    (void)!write(tty, "\n", 1);
    close(tty);
    return ended ? HiddenLine::Read : HiddenLine::Unended;
}

}  // namespace console::program
