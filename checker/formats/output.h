// zbcheck's output formats, one unit each: text (output_text.cpp), gcc
// (output_gcc.cpp), JSON (output_json.cpp) and SARIF (output_sarif.cpp, with
// where files and findings stand in output_sarif_where.cpp). Text, gcc and
// JSON print each file's report as it is read, SARIF one log at the end, to
// standard output; write errors are found once, by ferror at the end.
#pragma once

#include <cstdio>
#include <string>

#include "check.h"

enum format { FORMAT_TEXT, FORMAT_GCC, FORMAT_JSON, FORMAT_SARIF, FORMAT_GITHUB };

struct options {
    format form;
    int explain;
    const int* ignore;  // the run's --ignore: codes, zero-ended
};

inline void put(const char* s)
{
    (void)fputs(s, stdout);
}

// A 64-bit number: the C runtimes differ in how printf prints one.
inline void put_u64(zb_u64 value)
{
    char number[24];
    put(zb_u64_text(number, value));
}

inline const char* severity_name(const zb_diagnostic* d)
{
    return d->severity == ZB_NOTE ? "note" : "warning";
}

// "FILE:LINE:COL: warning: MESSAGE [ZB012]", and the count of the findings
// beyond the cap (output_gcc.cpp; the text format begins each finding so).
void print_gcc_line(const char* path, const zb_diagnostic* d);
void print_omitted(const char* path, const zb_report* r);
// The findings past the cap: "200 more warnings", "3 more warnings and 2 more notes".
std::string omitted_text(const zb_report* r);

// Colour for a terminal in the text and gcc formats (ANSI escapes, as
// compilers print them): off until turned on.
void output_colour(int on);
// The escape that starts one of these, or "" when colour is off.
enum colour_role { COLOUR_PLACE, COLOUR_WARNING, COLOUR_NOTE, COLOUR_CARET, COLOUR_RESET };
const char* colour(colour_role role);

void print_text(const char* path, const zb_report* r, const options* opt);
void print_gcc(const char* path, const zb_report* r);
// GitHub Actions' workflow commands (output_github.cpp), and its annotation
// of a file that cannot be read.
void print_github(const char* path, const zb_report* r);
void print_github_error(const char* path, const char* what);
// first: the first file of the run, which the document's opening precedes.
void print_json(const char* path, const zb_report* r, const options* opt, int first);

// SARIF (output_sarif.cpp): one log for the whole run, printed at its end
// with the exit status; the findings of each file are taken as it is read.
// The folder the run started in (SRCROOT), before any file is added.
void sarif_root(const char* folder);
// reasons[code] (ZB_CODE_SLOTS of them): the justification of a finding
// that the configuration silences (ZB_SILENCED_BY_CONFIG); null for none.
void sarif_add(const char* path, const zb_report* r, FILE* reread, const char* const* reasons = nullptr);
void sarif_unreadable(const char* path, int error);
// A script that is not checked, as the configuration that governs it is broken.
void sarif_unconfigured(const char* path);
void print_sarif(int status);
