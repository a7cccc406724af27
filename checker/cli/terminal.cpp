#include "terminal.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// 1 on, 0 off, -1 when the environment does not say.
int environment_says()
{
    const char* force = getenv("FORCE_COLOR");
    if (force != nullptr)
        return strcmp(force, "0") != 0 && strcmp(force, "false") != 0;
    const char* no = getenv("NO_COLOR");
    if (no != nullptr && no[0] != '\0')
        return 0;
    return -1;
}

#ifdef _WIN32

HANDLE console_out = nullptr;
DWORD console_mode = 0;

// The console's mode is the console's, not the program's: given back.
void restore_console()
{
    SetConsoleMode(console_out, console_mode);
}

// 1 a console that now takes the escapes, 0 one that cannot, -1 no console
// (a pipe or a file).
int console_state()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !GetConsoleMode(out, &mode))
        return -1;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return 1;
    if (!SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return 0;
    console_out = out;
    console_mode = mode;
    (void)atexit(restore_console);
    return 1;
}

#else

int console_state()
{
    return isatty(STDOUT_FILENO) ? 1 : -1;
}

#endif

}  // namespace

bool colour_wanted(colour_choice choice)
{
    if (choice == COLOUR_NEVER)
        return false;
    int console = console_state();
    if (console == 0)
        return false;  // a console that cannot show them
    if (choice == COLOUR_ALWAYS)
        return true;
    int said = environment_says();
    if (said != -1)
        return said == 1;
#ifndef _WIN32
    const char* term = getenv("TERM");
    if (term != nullptr && strcmp(term, "dumb") == 0)
        return false;
#endif
    return console == 1;
}
