// zbcheck's arguments as UTF-8 text, and the files they name. Windows hands
// a program its arguments in the ANSI code page, which loses every
// character it cannot carry; the Windows program takes them wide instead,
// so that it reads any file the user names, and shows names as UTF-8, as
// the native program does.
#pragma once

#include <cstdio>

#include "output.h"
#include "suppress.h"
#include "terminal.h"

struct program_arguments {
    int count;
    char** text;  // UTF-8, count of them; text[0] is the program
    void** wide;  // the wide strings on Windows, else null
};

// 0 when out of memory.
int arguments_get(int argc, char** argv, program_arguments* out);
void arguments_free(program_arguments* a);

// The current folder as UTF-8 into out; 0 when it cannot be had.
int current_folder(char* out, size_t size);

// --- The options -------------------------------------------------------------

enum run_action {
    RUN_CHECK,        // check the files
    RUN_HELP,         // print the usage
    RUN_VERSION,
    RUN_LSP,          // serve an editor
    RUN_EXPLAIN_ONE,  // explain explain_code
    RUN_LIST_CODES,   // list every code with its explanation
    RUN_USAGE_ERROR,  // error, then error_arg, is wrong with the command line
    RUN_NO_MEMORY,
};

struct command_line {
    run_action action;
    options opt;  // opt.ignore points into ignore
    int ignore[ZB_SUPPRESS_CODES * 4];
    int explain_code;
    int fix;   // --fix: apply the fixes in place
    int diff;  // --diff: print them as a diff
    colour_choice colour;
    int* files;        // argument index of each file, in order; file_count of them
    int* stdin_flags;  // "-" before "--": standard input
    int file_count;
    const char* error;
    const char* error_arg;
    // The configuration (config.h) and what is shown: --config=FILE (else
    // null), --no-config, --select (has_select), --severity (-1 unsaid) and
    // the name of standard input (argument stdin_name_index).
    const char* config_file;
    int no_config;
    int select[ZB_SUPPRESS_CODES * 4];
    int has_select;
    int severity;
    const char* stdin_name;
    int stdin_name_index;
};

// Reads every option of the arguments into out, which must be freed with
// command_line_free whatever the action.
void command_line_parse(const program_arguments* a, command_line* out);
void command_line_free(command_line* c);
