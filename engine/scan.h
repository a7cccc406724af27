// The directive scanner: reads a script in lines of at most 511 bytes and
// records what it asks for. C library only, so it can be tested on fixture
// files and fuzzed natively.
#pragma once

#include <cstdio>

// The scan result. Written only by scan_script, read by the later stages.
extern char g_window_title[256];
extern char g_window_text[256];
extern int g_use_console;
extern int g_use_window;

// Puts the scan result back to its initial values ("Zembra App", empty
// text, both flags 0), for a caller that scans more than one script. The
// engine scans one and never calls it.
void reset_scan_result();

enum scan_outcome {
    SCAN_COMPLETE,  // read to the end of the file or to a read error
    SCAN_RELAUNCH,  // the first line demands elevation that the caller lacks
};

// What a scanner line holds, one bit per directive ("Title =" included).
enum {
    HOLDS_ADMINLOCK = 1,
    HOLDS_CONSOLE = 2,
    HOLDS_WINDOW = 4,
    HOLDS_TITLE = 8,
    HOLDS_TEXT = 16,
};

// The directives of one scanner line, found up to its first NUL.
int directives_in_line(const char* line);

// One step of the scan: tests one scanner line and records what it asks
// for. first_line says whether it is the script's first scanner line; only
// then is needs_relaunch asked, and only when the line holds
// "func adminlock". SCAN_RELAUNCH means the scan must stop here.
scan_outcome scan_line(const char* line, int first_line, int (*needs_relaunch)());

// A scan result of its own, for a caller that scans several scripts at
// once (the checker): the four globals' fields, with their initial values
// from scan_result_init.
struct scan_result {
    char window_title[256];
    char window_text[256];
    int use_console;
    int use_window;
};
void scan_result_init(scan_result* r);
// scan_line's record of a line whose directives, found (directives_in_line),
// are known, into r instead of the globals. The caller asks for elevation
// itself: only the first scanner line's "func adminlock" counts.
void record_directives(scan_result* r, const char* line, int found);

// Scans the open script to its end. needs_relaunch is asked only when the
// first scanner line holds "func adminlock"; when it answers non-zero the
// scan stops at once, before any other directive of that line is looked at.
// The caller owns the file and closes it in both cases.
scan_outcome scan_script(FILE* script, int (*needs_relaunch)());

// Copies the bytes between the line's first double quote and the next one
// into target (at most size - 1 of them, always terminated); empties target
// when the line holds no such pair.
void extract_string_content(const char* line, char* target, int size);

// 1 when the text from the path's last dot to its end is exactly ".zb".
int check_extension(const char* path);
