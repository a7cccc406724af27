// What the checker's units share: the state of one check,
// the piece of a line under analysis, and the routines of each room.
// Internal to the checker; the public interface is check.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "check.h"
#include "suppress.h"
#include "scan.h"

namespace zbc {

// --- Reading (read.cpp)

// Refills the reader's chunk; 0 when no raw byte is left.
int raw_fill(zb_reader* r);

// The next raw byte without taking it, or -1 when none is left.
inline int raw_peek(zb_reader* r)
{
    if (r->chunk_at == r->chunk_length && !raw_fill(r))
        return -1;
    return r->chunk[r->chunk_at];
}

// Takes the byte raw_peek has just shown.
inline void raw_take(zb_reader* r)
{
    unsigned char c = r->chunk[r->chunk_at++];
    r->ring[r->pos % ZB_RING] = c;
    ++r->pos;
    if (c == '\n') {
        ++r->line;
        r->line_start = r->pos;
    }
}

// --- The state of one check

struct phrase {
    const char* text;
    size_t length;
    int bit;
};

extern const phrase k_phrases[5];

// A finding prepared before it is known whether it is given: the last line
// that sets the text (ZB017), the Ctrl+Z byte (ZB013), the first directive
// obeyed inside quoted text for the console and the window (ZB020). It
// collects its excerpt while the bytes are at hand.
struct held {
    int valid;
    zb_diagnostic d;
};

// The UTF-16 reading of the raw bytes, to name the directives the writer meant.
struct utf16_state {
    int big_endian;
    int have_half;
    unsigned char half;
    char tail[16];  // the last decoded characters, oldest first
    int found;      // HOLDS_ bits of the directives seen
};

// The findings store (findings.cpp): the report's findings, the cap, the
// excerpts still to fill from the reader's ring, and the findings held until
// it is known whether they are given.
// A finding counted past the cap, remembered until its line's checks have
// given it its effect: whether it is still open (a warning no comment has
// silenced yet).
struct counted_finding {
    zb_u64 line;
    int code;
    int open;
};
enum { ZB_COUNTED_RECENT = 32 };  // more than one check gives on one line
// Where the findings stand before a check: kept, and counted past the cap.
struct finding_mark {
    size_t count;
    zb_u64 counted;
};

struct findings_store {
    counted_finding counted[ZB_COUNTED_RECENT];
    zb_u64 counted_total;
    zb_report* report;
    const zb_reader* reader;     // the ring the excerpts are taken from
    zb_suppressions* silencing;  // the comments found so far, for findings past the cap
    size_t capped;      // findings kept under the cap
    size_t first_open;  // kept findings before it have their excerpts
    int open;           // some excerpt may still be unfilled
    held text_line;
    held ctrl_z;
    held quoted_console;
    held quoted_window;
    held utf16_note;
};

// What the lines read so far do, for the plan and for the findings about
// the file as a whole (check.cpp, line.cpp, commented.cpp, whole_file.cpp).
struct file_effects {
    // The plan: the engine's scan result, and whether the first scanner
    // line demands administrator rights.
    scan_result scan;
    int relaunch_asked;
    int console_outside;  // some line asks for the console outside quoted text
    int window_outside;
    // The first line that asks for the console or the window outside quoted
    // text and not after a comment mark (0: none), and whether the last line
    // that sets the text does so after a comment mark.
    zb_u64 console_plain_line;
    zb_u64 window_plain_line;
    int text_commented;
    int elevated;       // the first scanner line demands administrator rights
    char title_before[256];  // the caption before the window line now analysed
    int window_missed;  // some line has a near miss of "func window.new", or splits it
};

// The first lone CR that joins lines (ZB018): its finding waits for the rest
// of its line (check.cpp, commented.cpp).
struct lone_cr_finding {
    int done;
    int pending;
    zb_u64 at, line, line_start;
};

// The line model carried from one scanner piece of a physical line to the
// next (check.cpp, line.cpp, commented.cpp, plain.cpp, strings.cpp).
struct line_carry {
    const char* mark;  // the comment mark an earlier piece of this line holds, or null
    // The physical line now analysed, and where the first double quote and
    // "func window.new" of its earlier pieces stand (0: none).
    zb_u64 line;
    zb_u64 quote;
    zb_u64 window;
    // Whether the piece before ends inside quoted text, its last byte, and
    // whether its end is a place where a directive is meant (see intended_at).
    int quoted;
    char byte;
    int intended;
};

// The near misses found in the piece now analysed (near_miss.cpp, line.cpp,
// strings.cpp): where they end, so that a near miss right after another one
// is meant too.
struct piece_misses {
    size_t start[16];
    size_t end[16];
    int ends;
    int window_meant;   // the piece has "func window.new" or a near miss of it
    size_t split_from;  // where a directive split over two lines begins in it, or SIZE_MAX
    // The line that holds the rest of the last directive split over two
    // lines, and the index after that rest: a directive is meant there.
    zb_u64 split_rest_line;
    size_t split_rest_end;
};

// The state of one check, each part for the rooms that use it.
struct context {
    findings_store store;
    zb_reader* reader;
    int plain_pieces;  // zb_checker_plain_pieces
    int utf16;         // the text is UTF-16 (ZB012)
    utf16_state u16;
    file_effects file;
    lone_cr_finding lone_cr;
    line_carry carry;
    piece_misses misses;
};

// The piece under analysis with its neighbours in the file, for the
// findings that depend on the 511-byte border.
struct piece {
    const zb_scanner_line* sl;
    const char* line;   // the bytes up to the first NUL: what the engine sees
    const char* end;
    int found;          // directives the engine finds
    int outside;        // directives found outside quoted text
    int first;          // the first scanner line
    const zb_scanner_line* next;  // the next piece of the same physical line, or null
    const zb_scanner_line* following;  // the next scanner line, whatever its line
    int continued;                // an earlier piece of this physical line exists
    int quoted_at_start;          // the piece begins inside quoted text
    int has_mask;                 // masked differs from line somewhere
    size_t quote_at;              // the first double quote, SIZE_MAX when none (mask_quotes)
    char before;                  // the byte before the piece on its line, 0 at its start
    // A directive cut by the border at the piece's end (its k_phrases index
    // + 1, 0 when none), where its head begins, whether breaking the line
    // before it gives what the line meant, and whether it stands in quoted text.
    int cut_phrase;
    size_t cut_at;
    int cut_breaks;
    int cut_quoted;
    // Last, so that a new piece clears only the fields before it.
    char masked[512];  // line with quoted text and cut directives as 0x01
};

// What a finding covers and how its fix edits the line, as indices in the
// piece: length bytes from the finding's byte; when has_edit, the
// edit_length bytes from edit_from become edit_text.
struct span {
    size_t length;
    int has_edit;
    size_t edit_from;
    size_t edit_length;
    const char* edit_text;
};

inline span covering(size_t length)
{
    return span{length, 0, 0, 0, nullptr};
}

inline span replacing(size_t length, size_t from, size_t n, const char* text)
{
    return span{length, 1, from, n, text};
}

// A fix that removes the NUL bytes between from and to of the line: kept
// gets the bytes that stay; a stretch too long for it is only covered.
inline span without_nuls(const zb_scanner_line* sl, size_t length, size_t from, size_t to,
                         char (&kept)[160])
{
    size_t k = 0;
    for (size_t j = from; j < to && k + 1 < sizeof kept; ++j)
        if (sl->bytes[j] != '\0')
            kept[k++] = sl->bytes[j];
    kept[k] = '\0';
    return to - from < sizeof kept ? replacing(length, from, to - from, kept) : covering(length);
}

// Whether removing the NUL bytes between from and to of the piece changes
// nothing the engine does but what named (HOLDS_ bits) covers, and gives
// the string no fault of its own: else the edit would make more act than
// its finding tells (strings.cpp).
bool nuls_removed_keep(const piece* pc, size_t from, size_t to, int named);

// --- The UTF-16 reading (utf16.cpp)

// UTF-16 by its byte-order mark, or by NUL bytes at every other position.
int looks_utf16(const unsigned char* raw, size_t length);
// Feeds the raw bytes from offset from to the reader's position to the
// UTF-16 reading.
void utf16_feed(utf16_state* u, const zb_reader* r, zb_u64 from);

// --- At the end (whole_file.cpp)

// The findings for the file as a whole and the held ones, after the reading.
void add_whole_file_findings(context* cx, const char* path, int name_not_ansi);

// --- The findings store (findings.cpp)

void fill_ready_excerpts(findings_store* st);
inline zb_severity severity_of(int code)
{
    return zb_codes[code - 1].severity;
}
// A finding past the cap: counted by its code, line and severity, which is
// all that silencing needs to reach it (a comment on its line, ignore-file
// and --ignore by its code); no message, excerpt or edit is made for it.
// counted says whether a finding at sl of this code is past the cap and so
// counted, before anything is made for it.
inline void count_only(findings_store* st, zb_u64 line, int code, zb_severity severity)
{
    zb_report* r = st->report;
    if (severity == ZB_WARNING)
        ++r->warnings;
    ++r->omitted;
    bool silenced = zb_suppress_omitted(st->silencing, r, line, code, severity);
    counted_finding* c = &st->counted[st->counted_total % ZB_COUNTED_RECENT];
    c->line = line;
    c->code = code;
    c->open = !silenced && severity == ZB_WARNING;
    ++st->counted_total;
}

inline bool counted(findings_store* st, const zb_scanner_line* sl, int code)
{
    if (st->capped < ZB_KEPT)
        return false;
    count_only(st, sl->line, code, severity_of(code));
    return true;
}
void make_finding(zb_diagnostic* d, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, const char* fix,
                  const char* message);
void store_finding(findings_store* st, const zb_diagnostic* d, int reserved);
// printf-style, so that every message is one format string that the
// compiler checks against its arguments.
void add_finding(findings_store* st, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, int reserved,
                 const char* fix, const char* format, ...) __attribute__((format(printf, 8, 9)));
zb_u64 column_of(const zb_scanner_line* sl, size_t i);
// A finding at byte i of a scanner line, covering and editing as s says.
void add_finding_at(findings_store* st, const zb_scanner_line* sl, size_t i, const span& s, int code,
                    const char* fix, const char* format, ...) __attribute__((format(printf, 7, 8)));
// Sets d's span and edit from s, for a finding at byte i of sl.
void set_span(zb_diagnostic* d, const zb_scanner_line* sl, size_t i, const span& s);
// Prepares a held finding at byte i of a scanner line.
void hold_finding_at(findings_store* st, held* h, const zb_scanner_line* sl, size_t i, int code,
                     const char* fix, const char* message);
void give_held(findings_store* st, held* h);
int compare_diagnostics(const void* a, const void* b);

// --- The checks of a piece (line.cpp, near_miss.cpp, strings.cpp)

size_t directive_index(const piece* pc, const char* directive);
bool intended_at(const context* cx, const piece* pc, size_t i);
bool word_start_in(const piece* pc, size_t i);
void note_miss(piece_misses* m, size_t start, size_t end);
// Every near miss of the piece, where a directive is meant.
void near_misses(context* cx, const piece* pc);
// A directive begun at the end of one line and ended at the start of the
// next: "func" / "console". Where it begins, or SIZE_MAX. *unmeant tells
// whether a place failed only for want of being meant, the one test that
// near misses found since can change. The cheap tests inline (most lines
// fail them); check_split_at (line.cpp) the rest, from the next line's
// first byte that is no blank, s.
size_t check_split_at(context* cx, const piece* pc, bool* unmeant, size_t s);
inline size_t check_split(context* cx, const piece* pc, bool* unmeant)
{
    *unmeant = false;
    const zb_scanner_line* nx = pc->following;
    size_t n = static_cast<size_t>(pc->end - pc->line);
    if (nx == nullptr || pc->next != nullptr || n == 0 || n != pc->sl->length || pc->line[n - 1] != '\n')
        return SIZE_MAX;
    size_t s = 0;
    while (nx->bytes[s] == ' ' || nx->bytes[s] == '\t')
        ++s;
    // The next line must begin with what a phrase holds past its first four
    // bytes (the shortest head).
    if (!(k_byte_classes.of[static_cast<unsigned char>(nx->bytes[s])] & BYTE_REST))
        return SIZE_MAX;
    return check_split_at(cx, pc, unmeant, s);
}
void check_write(context* cx, const piece* pc, const char* directive, const char* what);
void check_write_at(context* cx, const piece* pc, size_t at_index, size_t written,
                    const char* directive, const char* what, bool near_miss);
// A directive cut by the 511-byte border: the length of its head in the
// next piece, 0 when there is none; the piece keeps it for report_border.
size_t check_border(piece* pc, const zb_scanner_line* next, size_t* tail_from);
void report_border(context* cx, const piece* pc);
void mask_quotes(piece* pc);
void mask_suppressions(piece* pc);
// A silencing comment in quoted text is the text's data: it silences nothing.
void drop_quoted_suppressions(context* cx, const piece* pc);
void mask_cuts(piece* pc, size_t head_cut, size_t tail_from);
void check_line(context* cx, const piece* pc);
// The near misses of a piece, which search finds, and a directive split
// over it and the next line: the part of the checks that both paths take.
inline void check_misses(context* cx, const piece* pc, void (*search)(context*, const piece*))
{
    cx->misses.ends = 0;
    cx->misses.window_meant = 0;
    bool unmeant = false;
    cx->misses.split_from = check_split(cx, pc, &unmeant);
    search(cx, pc);
    // A split directive after a near miss is meant too ("Title= "Both"
    // window" / ".text ="); the bytes give the same answer as before.
    if (cx->misses.split_from == SIZE_MAX && cx->misses.ends > 0 && unmeant)
        check_split(cx, pc, &unmeant);
    if (cx->misses.window_meant)
        cx->file.window_missed = 1;
}
// What a directive does, for messages: "opens a console" (a HOLDS_ bit).
const char* directive_effect(int bit);
// The near miss of "func ..." that begins at byte i, reported: the index
// after it, or 0 when there is none (near_miss.cpp).
size_t try_func(context* cx, const piece* pc, size_t i);

// --- Plain pieces (plain.cpp)

// Whether a piece can hold no finding but a near miss of "func ...": a
// whole line of its own, not the first, without a directive, quote, "=",
// comment mark, silencing comment, control byte or non-ASCII byte.
bool plain_piece(const context* cx, const piece* pc, size_t head_cut);
// The checks of such a piece, which check_line gives it too, without those
// that cannot apply.
void check_plain(context* cx, const piece* pc);

// --- Comment marks, and findings whose effect later lines repeat (commented.cpp)

// The directives of the piece that follow a comment mark (HOLDS_ bits);
// warns (ZB025) about those that act.
int check_commented(context* cx, const piece* pc);
// The comment mark at byte j of the masked line (n bytes), or null;
// line_start says j is where the line's text begins.
const char* comment_mark_at(const char* m, size_t j, size_t n, bool line_start);
// The cheap test first: the bytes a comment mark can begin with.
inline bool may_begin_mark(char c, bool line_start)
{
    return c == '/' || c == '-' || c == '#' ||
           (line_start && (c == ':' || c == '\'' || c == ';' || c == 'r' || c == 'R' || c == '@'));
}
// The first comment mark of the piece before byte at, or null; where
// tells its index (0 when it comes from an earlier piece of the line).
const char* mark_before(const context* cx, const piece* pc, size_t at, size_t* where);
inline finding_mark mark_findings(const context* cx)
{
    return {cx->store.report->count, cx->store.counted_total};
}
// Gives the effect to the findings made since before: those kept, and
// those counted past the cap (notes when later lines do the effect again).
void tag_effect(context* cx, const finding_mark& before, int effect);
// Makes the finding made since before a note.
void make_note(context* cx, const finding_mark& before);
// At the end, the findings past the cap that still wait on later lines.
void demote_past_effects(context* cx);
// At the end: a finding whose effect later lines do again becomes a note
// (and the lone CR's edit goes where other lines have lone CRs too).
void demote_repeated_effects(context* cx);
// The lone-CR finding (ZB018), once the bytes after its CR are read; at_end
// when the text has ended.
void report_lone_cr(context* cx, int at_end);

}  // namespace zbc

// The state of one check, which the caller owns (check.h): large, for the
// reader's buffers, and nothing of it outlives the check.
struct zb_checker {
    // The piece and the lines first, at the block's start: where they stand
    // changes what the string searches over them cost (measured).
    zbc::piece pc;
    zb_scanner_line lines[2];  // the piece analysed and the next one
    zb_reader reader;
    zbc::context cx;
    zb_suppressions silenced;
    int plain_pieces;
};
