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

// How a finding was silenced (zb_diagnostic::suppressed).
enum { ZB_SILENCED_IN_FILE = 1, ZB_SILENCED_BY_RUN = 2 };

struct zb_suppression {
    zb_u64 line, column, raw_at, length;  // the comment from "zbcheck:" to its last code
    int file_wide;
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
};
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
    unsigned char before[128];  // the line's last bytes, in a ring
    size_t before_length;
    zb_omitted_count waiting[ZB_OMITTED_WAITING];
    int waiting_count;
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
void zb_suppress_omitted_slow(zb_suppressions* s, zb_report* report, zb_u64 line, int code);
inline void zb_suppress_omitted(zb_suppressions* s, zb_report* report, zb_u64 line, int code,
                                zb_severity severity)
{
    if (zb_code(code) == nullptr)
        return;
    ++report->omitted_codes[code];
    if (s == nullptr || line == 0 || severity != ZB_WARNING)
        return;
    // The usual case at once, inline: a line the matcher has passed, in a
    // file with no comment kept or waiting, leaves nothing to silence later.
    if (line < s->line && s->count == 0 && s->recent_count == 0 && s->waiting_count == 0)
        return;
    zb_suppress_omitted_slow(s, report, line, code);
}

// Marks what the comments silence, adds a ZB022 note for each name that
// silenced nothing, and keeps the report's order. Suppressed warnings leave
// report->warnings and are counted in report->suppressed.
void zb_suppress_apply(zb_report* report, zb_suppressions* s);
// The run's --ignore: marks the findings of these codes (a zero-ended list)
// that no comment silenced.
void zb_report_ignore(zb_report* report, const int* codes);

// The comment that starts at this line and column stands in quoted text:
// it is the text's data, not a comment, and silences nothing.
void zb_suppress_drop(zb_suppressions* s, zb_u64 line, zb_u64 column);
// Whether some comment starts on this line (the cheap test before the drop).
bool zb_suppress_any_on(const zb_suppressions* s, zb_u64 line);

// The length of the silencing comment that starts at p, 0 when none does:
// the near-miss search reads it as data, as it reads quoted text.
size_t zb_suppression_length(const unsigned char* p, size_t n);

// A code list as --ignore takes it, "ZB014,ZB015": codes into out (at most
// max - 1, zero-ended); 0 when a name is no code (*bad points at it).
int zb_parse_code_list(const char* text, int* out, int max, const char** bad);
// "ZB003" or "zb003" as a code number, 0 when there is no such code.
int zb_code_named(const char* name, size_t length);
