// The script checker's analysis: reads a script's bytes as the engine reads
// them, runs the engine's own scanner over them for the plan, and finds what
// in the script is almost a directive or does not do what it seems to. C
// library only, so the native fuzzer can run it beside the scanner.
//
// The input is streamed through fixed buffers and the findings kept are
// capped, so memory stays bounded whatever the script holds or how long it
// is. Positions are 64-bit: the engine reads scripts of any length.
#pragma once

#include <cstddef>
#include <cstdio>

#include "codes.h"

typedef unsigned long long zb_u64;

// --- Reading as the engine reads --------------------------------------------

enum { ZB_CHUNK = 65536, ZB_RING = 4096 };

// The Windows C runtime's text mode with fgets(512) on top: CR LF arrives as
// LF, a lone CR as itself, a 0x1A byte ends the text, and each scanner line
// holds at most 511 bytes up to and including its LF. The raw bytes come
// from a FILE* in binary mode or from memory, ZB_CHUNK at a time; the last
// ZB_RING of them stay in a ring, for showing a finding's source line.
struct zb_reader {
    FILE* file;                // null when reading from memory
    const unsigned char* mem;  // the rest of the memory input
    size_t mem_left;
    unsigned char chunk[ZB_CHUNK];
    size_t chunk_length;
    size_t chunk_at;
    int exhausted;   // no raw byte is left (end of input or read error)
    int read_error;  // errno of a failed read, 0 when none
    unsigned char ring[ZB_RING];  // raw byte at offset o in ring[o % ZB_RING]
    zb_u64 pos;         // raw offset of the next byte
    zb_u64 line;        // physical line of pos, from 1 (counted at raw LF bytes)
    zb_u64 line_start;  // raw offset of that line's first byte
    int text_ended;     // a 0x1A byte ended the text
    zb_u64 ctrl_z_at;   // its raw offset
    // The first lone CR that joins lines: one followed, after any more CR
    // bytes, by something other than a line end. A CR right before an LF
    // (of CR CR LF) or at the end of the text joins nothing.
    int lone_cr_found;
    zb_u64 lone_cr_at, lone_cr_line, lone_cr_line_start;
    int lone_cr_elsewhere;  // a lone CR on another physical line than that one
    int cr_pending;  // a lone CR was read; what follows decides
    zb_u64 cr_at, cr_line, cr_line_start;
};

// One scanner line, with where each of its bytes stands in the file.
struct zb_scanner_line {
    char bytes[512];  // length bytes, then a NUL
    size_t length;
    // Raw offset of bytes[0]: byte i stands at raw_start + i, as the bytes
    // of a scanner line are contiguous in the file (a CR LF, which ends
    // it, stands at its CR).
    zb_u64 raw_start;
    zb_u64 line;         // physical line of the first byte
    zb_u64 line_start;   // raw offset of that physical line's first byte
};

void zb_reader_init(zb_reader* r, const unsigned char* raw, size_t length);
void zb_reader_init_file(zb_reader* r, FILE* file);
// Fills out with the next scanner line; 0 at the end of the text.
int zb_next_line(zb_reader* r, zb_scanner_line* out);

// --- The analysis -------------------------------------------------------------

// Findings kept for each file; every later one is only counted. The findings
// about the file as a whole and the few that come at most once per file are
// kept beyond the cap, so that they are never lost.
enum { ZB_KEPT = 1000 };

enum { ZB_EXCERPT = 104 };

struct zb_diagnostic {
    zb_u64 line;    // physical line from 1; 0 for the file as a whole
    zb_u64 column;  // byte column from 1; 0 for the file as a whole
    zb_u64 raw_at;  // raw offset of the byte
    zb_severity severity;
    int code;  // a zb_code: the number of "ZB001" and so on
    char message[320];
    char fix[160];  // empty when there is no suggestion
    size_t sequence;  // order of finding, so that sorting is the same everywhere
    // The stretch of the physical line shown under the finding: at most 100
    // raw bytes from excerpt_from, and whether the line goes on before and
    // after it. Filled once the reader has gone far enough.
    unsigned char excerpt[ZB_EXCERPT];
    size_t excerpt_length;
    size_t caret;  // index in excerpt of the finding's byte
    int cut_before;
    int cut_after;
    int excerpt_done;
    // The bytes concerned: length bytes of the physical line from column (at
    // least 1 for a finding on a line, 0 for the file as a whole). Editors
    // and code scanning underline them.
    zb_u64 length;
    // The fix as an exact edit of the physical line, where has_edit is set:
    // the edit_length bytes from edit_column are replaced by edit_text (raw
    // bytes, NUL-terminated). An editor's quick fix applies it as it stands.
    int has_edit;
    zb_u64 edit_column;
    zb_u64 edit_length;
    char edit_text[160];
    // Silenced on purpose, by a "zbcheck: ignore" comment in the script or by
    // the run's --ignore: kept for JSON and SARIF, left out of the text and
    // gcc formats and of the exit status.
    int suppressed;
    // What of the scan result the finding's consequence concerns (HOLDS_
    // bits, 0 for none): when later lines do it again, the finding is a
    // note (see demote_repeated_effects).
    int effect;
};

// Why the engine refuses a file before reading it.
enum { ZB_REFUSED_EXTENSION = 1, ZB_REFUSED_NAME = 2 };

struct zb_plan {
    // The engine refuses the file (ZB_REFUSED_, 0 when it runs it): then
    // every other field keeps its initial value, as nothing is done.
    int refused;
    int elevation;  // line 1 demands administrator rights
    int console;
    int window;
    char title[256];  // the scan result after the scan
    char text[256];
    zb_u64 console_line;  // first line that asked, 0 when none
    zb_u64 window_line;
    zb_u64 title_line;  // last line that wrote it, 0 when none did
    zb_u64 text_line;
};

struct zb_report {
    zb_plan plan;
    zb_diagnostic* diagnostics;  // by line and column, the whole file last; malloc'ed
    size_t count;
    size_t capacity;
    zb_u64 warnings;  // all of them, the ones not kept included
    zb_u64 omitted;   // warnings beyond ZB_KEPT, counted but not kept
    zb_u64 omitted_codes[ZB_CODE_SLOTS];  // the same by code, those no comment silenced
    zb_u64 omitted_notes[ZB_CODE_SLOTS];  // of those, the notes (a later line does their effect again)
    zb_u64 suppressed;  // findings silenced on purpose, kept and marked
    int out_of_memory;
    int read_error;  // errno of a failed read, 0 when the input was read to its end
};

// The state of a check, owned by the caller: all that the analysis keeps
// while it reads a script (about 80 KB, the reader's buffers most of it).
// Checks one after another may share one; checks at the same time need one
// each. zb_checker_new gives a null pointer when memory is short.
struct zb_checker;
zb_checker* zb_checker_new();
void zb_checker_free(zb_checker* checker);
// The notes among the findings past the cap (not silenced).
zb_u64 zb_omitted_notes(const zb_report* report);
// 1 (the default): a plain piece, a line without quotes, marks or
// directives, takes a short path through the checks; 0: every piece takes
// all of them. The tests check each script both ways.
void zb_checker_plain_pieces(zb_checker* checker, int on);

// Checks one script held in memory, or read from an open binary stream to its
// end. path is the name as given, or a null pointer for standard input (no
// extension check). name_not_ansi tells that the system's ANSI code page
// cannot carry the name: the engine takes its path in that code page and
// cannot open the file (ZB023); path is UTF-8 then. The report must be
// freed with zb_report_free; after a read error (report->read_error) it is
// incomplete.
void zb_check_with(zb_checker* checker, const unsigned char* raw, size_t length, const char* path,
                   int name_not_ansi, zb_report* report);
void zb_check_file_with(zb_checker* checker, FILE* in, const char* path, int name_not_ansi,
                        zb_report* report);

// The same, each with a state of its own for the one check (the report
// says out_of_memory when none could be had).
void zb_check(const unsigned char* raw, size_t length, const char* path, zb_report* report);
void zb_check_file(FILE* in, const char* path, zb_report* report);
// As zb_check_file, for a name that the system's ANSI code page cannot carry
// when name_not_ansi is set: the engine takes its path in that code page
// and cannot open the file (ZB023). path is UTF-8 then.
void zb_check_file_named(FILE* in, const char* path, int name_not_ansi, zb_report* report);
// The same for a script held in memory (the language server's documents).
void zb_check_named(const unsigned char* raw, size_t length, const char* path, int name_not_ansi,
                    zb_report* report);
void zb_report_free(zb_report* report);

// A number in decimal, into out (at least 21 bytes); returns out. The C
// runtimes differ in how they print 64-bit numbers, so the checker does it.
const char* zb_u64_text(char* out, zb_u64 value);
