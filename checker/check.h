// The script checker's analysis: reads a script's bytes as the engine reads
// them, runs the engine's own scanner over them for the plan, and finds what
// in the script is almost a directive or does not do what it seems to. C
// library only, so the native fuzzer can run it beside the scanner.
#pragma once

#include <cstddef>

// --- Reading as the engine reads --------------------------------------------

// The Windows C runtime's text mode on a file in memory, with fgets(512) on
// top: CR LF arrives as LF, a lone CR as itself, a 0x1A byte ends the text,
// and each scanner line holds at most 511 bytes up to and including its LF.
struct zb_reader {
    const unsigned char* raw;
    size_t end;  // the first 0x1A byte, or the length
    size_t pos;
    int line;           // physical line of pos, from 1
    size_t line_start;  // raw offset of that line's first byte
};

// One scanner line, with where each of its bytes stands in the file.
struct zb_scanner_line {
    char bytes[512];  // length bytes, then a NUL
    size_t length;
    size_t raw_at[511];  // raw offset of each byte (of the CR for a CR LF)
    int line;            // physical line of the first byte
    size_t line_start;   // raw offset of that physical line's first byte
};

void zb_reader_init(zb_reader* r, const unsigned char* raw, size_t length);
// Fills out with the next scanner line; 0 at the end of the text.
int zb_next_line(zb_reader* r, zb_scanner_line* out);

// --- The analysis -------------------------------------------------------------

enum zb_severity { ZB_WARNING, ZB_NOTE };

struct zb_diagnostic {
    int line;    // physical line from 1; 0 for the file as a whole
    int column;  // byte column from 1; 0 for the file as a whole
    size_t raw_at;  // raw offset of the byte, for showing its line
    zb_severity severity;
    int code;  // the number of "ZB001" and so on
    char message[320];
    char fix[160];  // empty when there is no suggestion
    size_t sequence;  // order of finding, so that sorting is the same everywhere
};

struct zb_plan {
    int elevation;  // line 1 demands administrator rights
    int console;
    int window;
    char title[256];  // the scan result after the scan
    char text[256];
    int console_line;  // first line that asked, 0 when none
    int window_line;
    int title_line;  // last line that wrote it, 0 when none did
    int text_line;
};

struct zb_report {
    zb_plan plan;
    zb_diagnostic* diagnostics;  // sorted by line and column; malloc'ed
    size_t count;
    size_t capacity;
    int warnings;
    int out_of_memory;
};

// Checks one script. path is the name as given, or a null pointer for
// standard input (no extension check). The report must be freed with
// zb_report_free.
void zb_check(const unsigned char* raw, size_t length, const char* path, zb_report* report);
void zb_report_free(zb_report* report);

// The one-line title and the longer explanation of a code; null pointers for
// a code that does not exist.
const char* zb_code_title(int code);
const char* zb_code_explanation(int code);
int zb_last_code();
