// Windows: the console's own input with its echo mode off (the line mode
// stays, so the line is still edited as usual and ends at Enter), read from
// CONIN$ rather than the standard input, which may be a script.
#include "program/hidden_line.h"

#include <windows.h>

#include <cstring>

namespace console::program {

HiddenLine read_hidden_line(const char* prompt, std::string& line, size_t most) {
    line.clear();
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    DWORD before = 0;
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &before)) {
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        return HiddenLine::NoTerminal;
    }
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE) WriteFile(out, prompt, static_cast<DWORD>(std::strlen(prompt)), &written, nullptr);
    SetConsoleMode(in, (before | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    FlushConsoleInputBuffer(in);
    bool ended = false;
    while (line.size() < most) {
        char c = 0;
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) break;
        if (c == '\r') continue;  // Enter gives CR LF
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    SetConsoleMode(in, before);
    if (out != INVALID_HANDLE_VALUE) {
        WriteFile(out, "\r\n", 2, &written, nullptr);
        CloseHandle(out);
    }
    CloseHandle(in);
    return ended ? HiddenLine::Read : HiddenLine::Unended;
}

}  // namespace console::program
