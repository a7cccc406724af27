// zbcheck's arguments as UTF-8 text, and the files they name. Windows hands
// a program its arguments in the ANSI code page, which loses every
// character it cannot carry; the Windows program takes them wide instead,
// so that it reads any file the user names, and shows names as UTF-8, as
// the native program does.
#pragma once

#include <cstdio>

struct program_arguments {
    int count;
    char** text;  // UTF-8, count of them; text[0] is the program
    void** wide;  // the wide strings on Windows, else null
};

// 0 when out of memory.
int arguments_get(int argc, char** argv, program_arguments* out);
void arguments_free(program_arguments* a);

// Opens argument i as a file name, for reading bytes.
FILE* open_named(const program_arguments* a, int i);

// Whether the system's ANSI code page carries the name of argument i: the
// engine takes its path in that code page. The native program, which runs
// where there is none, holds the name to Windows-1252, the code page of
// Western systems.
int name_fits_ansi(const program_arguments* a, int i);

// The current folder as UTF-8 into out; 0 when it cannot be had.
int current_folder(char* out, size_t size);
