// The files a run checks: each file argument as it stands, a folder as every
// *.zb under it, and a pattern (*, ?, ** for any depth of folders) as what it
// matches, expanded here the same way on every platform. Names are UTF-8;
// the Windows program keeps each one wide too, so that it opens any file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"

struct input_file {
    std::string name;   // as given, or the argument joined with the path found
    std::wstring wide;  // Windows only
    bool from_stdin = false;
    // Set when this is no file but a fault of its argument: errno of a
    // folder that cannot be read, k_no_match for a pattern that matches no
    // file, k_no_script for a folder without a script.
    int error = 0;
};

enum { k_no_match = -1, k_no_script = -2 };

// The files of arguments files[0..count) (stdin_flags: "-" before "--"), in
// the order given, a pattern's in byte order of their paths. A folder
// stays as it is named, to be expanded once reading it shows what it is.
void expand_files(const program_arguments* a, const int* files, const int* stdin_flags, int count,
                  std::vector<input_file>* out);

// Every script under a folder argument, as files; an error entry when
// there is none.
void expand_folder(const input_file& folder, std::vector<input_file>* out);
bool is_folder(const input_file& f);

FILE* open_input(const input_file& f);

// Whether the system's ANSI code page carries the name: the engine takes its
// path in that code page. The native program, which runs where there is
// none, holds the name to Windows-1252, the code page of Western systems.
bool name_fits_ansi(const input_file& f);
