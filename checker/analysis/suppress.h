// Silencing on purpose: "zbcheck: ignore ZB003" (one code or a comma-separated
// list) silences those codes on its physical line, "zbcheck: ignore-file
// ZB014" near the top of the file for the whole file, and the run's --ignore
// for every file. Silenced findings are marked, not dropped; a comment that
// silences nothing becomes a note of its own (ZB024), so that stale ones are
// found.
//
// The comments are found in the raw bytes, fed as they are read, so that a
// script of any length is scanned in bounded memory. The engine never sees
// them as anything but text (they hold no directive and no double quote).
#pragma once

#include "check.h"

enum { ZB_SUPPRESS_CODES = 16, ZB_SUPPRESS_KEPT = 1000, ZB_IGNORE_FILE_LINES = 10 };

// The forms of a comment: "ignore" (its own line), "ignore-file",
// "ignore-next-line", a block from "ignore-start" to "ignore-end", and a
// keyword zbcheck does not know, which silences nothing and is said.
enum zb_silence_kind {
    ZB_SILENCE_LINE,
    ZB_SILENCE_FILE,
    ZB_SILENCE_NEXT,
    ZB_SILENCE_START,
    ZB_SILENCE_END,
    ZB_SILENCE_UNKNOWN
};

// How a finding was silenced (zb_diagnostic::suppressed).
enum { ZB_SILENCED_IN_FILE = 1, ZB_SILENCED_BY_RUN = 2, ZB_SILENCED_BY_CONFIG = 3 };

struct zb_suppression {
    zb_u64 line, column, raw_at, length;  // the comment from "zbcheck:" to its last code
    int file_wide;
    int kind;          // zb_silence_kind
    char keyword[24];  // as written
    // A block's "ignore-end": its line, 0 while none has come; an
    // "ignore-end" with no block open before it ends nothing.
    zb_u64 block_end;
    int ends_nothing;
    int codes[ZB_SUPPRESS_CODES];  // 0 for a name that is no code
    char names[ZB_SUPPRESS_CODES][6];
    int count;
    int used[ZB_SUPPRESS_CODES];
    unsigned char excerpt[ZB_EXCERPT];  // the line around it, for the note
    size_t excerpt_length, caret;
    int cut_before, cut_after, capturing;
};

// Findings past the cap are only counted: those of a line whose comments
// are not all read yet wait here, by code, until the line has ended.
struct zb_omitted_count {
    zb_u64 line, count;
    int code;
    // Of count: the notes, and those whose severity waits on later lines,
    // by effect (ZB_EFFECTS).
    zb_u64 notes;
    zb_u64 pending[4];
};

// Findings past the cap whose severity waits on later lines (whether a
// later line sets the caption again, ...), by effect and code: how many,
// and how many on the first and on the last of their lines. Later lines
// decide for all but those of one line, so this is all that is needed.
struct zb_pending {
    zb_u64 count, first_line, at_first, last_line, at_last;
};
enum { ZB_EFFECTS = 4 };  // the console, the window, the caption, the text
enum { ZB_OMITTED_WAITING = 32 };

struct zb_suppressions {
    zb_suppression* items;  // malloc'ed
    size_t count, capacity;
    int out_of_memory;
    // The matcher, carried from one fed piece to the next.
    zb_u64 pos, line, column;  // of the next byte; column from 1
    int state, index;
    zb_u64 start_column, start_raw;
    zb_suppression current;
    char name[6];
    int name_length, name_bad;
    zb_u64 name_end;  // column after the last name
    int keyword_length;
    zb_u64 keyword_end;  // column after the keyword
    // The first blocks, by their index in items: they reach the findings
    // past the cap too.
    size_t starts[32];
    int start_count;
    unsigned char before[128];  // the line's last bytes, in a ring
    size_t before_length;
    zb_omitted_count waiting[ZB_OMITTED_WAITING];
    int waiting_count;
    zb_pending pending[ZB_EFFECTS][ZB_CODE_SLOTS];
    // The last comments past ZB_SUPPRESS_KEPT, not kept for notes but for
    // the findings of their lines that come after them.
    zb_suppression recent[8];
    size_t recent_count;
};

void zb_suppress_init(zb_suppressions* s);
// The raw bytes of the file, in order, in pieces of any size.
void zb_suppress_feed(zb_suppressions* s, const unsigned char* bytes, size_t n);
// At the end of the input.
void zb_suppress_end(zb_suppressions* s);
void zb_suppress_free(zb_suppressions* s);

// A finding past the cap, counted in report->omitted: the comment of its
// line silences it too (taken off the counts once the line has ended), and
// so do ignore-file and --ignore, by its code.
// Returns whether that silenced it at once.
bool zb_suppress_omitted_slow(zb_suppressions* s, zb_report* report, zb_u64 line, int code);
inline bool zb_suppress_omitted(zb_suppressions* s, zb_report* report, zb_u64 line, int code,
                                zb_severity severity)
{
    if (zb_code(code) == nullptr)
        return false;
    ++report->omitted_codes[code];
    if (s == nullptr || line == 0 || severity != ZB_WARNING)
        return false;
    // The usual case at once, inline: a line the matcher has passed, in a
    // file with no comment kept or waiting, leaves nothing to silence later.
    if (line < s->line && s->count == 0 && s->recent_count == 0 && s->waiting_count == 0)
        return false;
    return zb_suppress_omitted_slow(s, report, line, code);
}
// The waiting count of a line's findings of a code, or null when they no
// longer wait (a comment of the line can no longer silence them).
zb_omitted_count* zb_suppress_waiting(zb_suppressions* s, zb_u64 line, int code);
// Silences the waiting counts of the lines the matcher has passed (all of
// them when all is set, once the input has ended).
void zb_suppress_silence_passed(zb_suppressions* s, zb_report* report, int all);

// Marks what the comments silence, adds a ZB022 note for each name that
// silenced nothing, and keeps the report's order. Suppressed warnings leave
// report->warnings and are counted in report->suppressed.
void zb_suppress_apply(zb_report* report, zb_suppressions* s);
// The run's --ignore: marks the findings of these codes (a zero-ended list)
// that no comment silenced.
void zb_report_ignore(zb_report* report, const int* codes);
// The same, marked as silenced how (ZB_SILENCED_BY_RUN or _BY_CONFIG).
void zb_report_ignore_as(zb_report* report, const int* codes, int how);
// The run's choice of what is reported at all: only the codes of select (a
// zero-ended list; empty or null: every code), and no note when lowest is
// ZB_WARNING. The rest leave the report and its counts, as if not checked.
void zb_report_select(zb_report* report, const int* select, int lowest);

// The comment that starts at this line and column stands in quoted text:
// it is the text's data, not a comment, and silences nothing.
void zb_suppress_drop(zb_suppressions* s, zb_u64 line, zb_u64 column);
// Whether some comment starts on this line (the cheap test before the drop).
bool zb_suppress_any_on(const zb_suppressions* s, zb_u64 line);

// The length of the silencing comment that starts at p, 0 when none does:
// the near-miss search reads it as data, as it reads quoted text. Its form
// into *kind when kind is not null.
size_t zb_suppression_length(const unsigned char* p, size_t n, int* kind = nullptr);

// A code list as --ignore takes it, "ZB014,ZB015": codes into out (at most
// max - 1, zero-ended); 0 when a name is no code (*bad points at it).
int zb_parse_code_list(const char* text, int* out, int max, const char** bad);
// "ZB003" or "zb003" as a code number, 0 when there is no such code.
int zb_code_named(const char* name, size_t length);
