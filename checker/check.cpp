#include "check.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scan.h"

const char* zb_u64_text(char* out, zb_u64 value)
{
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return out;
}

// --- Reading ----------------------------------------------------------------

namespace {

void reader_clear(zb_reader* r)
{
    memset(r, 0, sizeof *r);
    r->line = 1;
}

// Refills the chunk; 0 when no raw byte is left.
int raw_fill(zb_reader* r)
{
    if (r->exhausted)
        return 0;
    size_t got = 0;
    if (r->file != nullptr) {
        errno = 0;
        got = fread(r->chunk, 1, sizeof r->chunk, r->file);
        if (got == 0 && ferror(r->file))
            r->read_error = errno ? errno : EIO;
    } else {
        got = r->mem_left < sizeof r->chunk ? r->mem_left : sizeof r->chunk;
        if (got)
            memcpy(r->chunk, r->mem, got);
        r->mem += got;
        r->mem_left -= got;
    }
    r->chunk_length = got;
    r->chunk_at = 0;
    if (got == 0)
        r->exhausted = 1;
    return got != 0;
}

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

}  // namespace

void zb_reader_init(zb_reader* r, const unsigned char* raw, size_t length)
{
    reader_clear(r);
    r->mem = raw;
    r->mem_left = length;
}

void zb_reader_init_file(zb_reader* r, FILE* file)
{
    reader_clear(r);
    r->file = file;
}

int zb_next_line(zb_reader* r, zb_scanner_line* out)
{
    out->length = 0;
    out->line = r->line;
    out->line_start = r->line_start;
    while (out->length < 511 && !r->text_ended) {
        int c = raw_peek(r);
        if (c < 0)
            break;
        // A run of ordinary bytes at once: they are taken as they are.
        const unsigned char* run = r->chunk + r->chunk_at;
        size_t room = 511 - out->length;
        size_t available = r->chunk_length - r->chunk_at;
        size_t limit = room < available ? room : available;
        size_t n = 0;
        while (n < limit && run[n] != '\r' && run[n] != '\n' && run[n] != 0x1a)
            ++n;
        if (n != 0) {
            if (r->cr_pending) {
                r->cr_pending = 0;
                if (!r->lone_cr_found) {
                    r->lone_cr_found = 1;
                    r->lone_cr_at = r->cr_at;
                    r->lone_cr_line = r->cr_line;
                    r->lone_cr_line_start = r->cr_line_start;
                }
            }
            memcpy(out->bytes + out->length, run, n);
            size_t at = static_cast<size_t>(r->pos % ZB_RING);
            size_t first = n < ZB_RING - at ? n : ZB_RING - at;
            memcpy(r->ring + at, run, first);
            memcpy(r->ring, run + first, n - first);
            for (size_t i = 0; i < n; ++i)
                out->raw_at[out->length + i] = r->pos + i;
            out->length += n;
            r->pos += n;
            r->chunk_at += n;
            continue;
        }
        if (c == 0x1a) {
            // Not taken: the excerpt of a finding there still shows it, as
            // the bytes after it are read only to be counted.
            r->text_ended = 1;
            r->ctrl_z_at = r->pos;
            break;
        }
        zb_u64 at = r->pos;
        zb_u64 line = r->line;
        zb_u64 line_start = r->line_start;
        raw_take(r);
        // A CR is part of CR LF only when the LF stands before the end of
        // the text: a CR right before the 0x1A stays a CR.
        if (c == '\r' && raw_peek(r) == '\n') {
            raw_take(r);
            c = '\n';
        }
        if (c == '\r') {
            if (!r->cr_pending) {
                r->cr_pending = 1;
                r->cr_at = at;
                r->cr_line = line;
                r->cr_line_start = line_start;
            }
        } else {
            r->cr_pending = 0;  // CR CR LF: the CRs before the line end join nothing
        }
        out->raw_at[out->length] = at;
        out->bytes[out->length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    out->bytes[out->length] = '\0';
    return out->length > 0;
}

// --- The codes --------------------------------------------------------------

namespace {

enum {
    ZB_CASE = 1,
    ZB_BLANKS,
    ZB_MISSPELT,
    ZB_ADMINLOCK_LATE,
    ZB_TITLE_WITHOUT_WINDOW,
    ZB_OTHER_STRING,
    ZB_NO_STRING,
    ZB_LONG_STRING,
    ZB_CUT_CHARACTER,
    ZB_BORDER,
    ZB_NUL,
    ZB_UTF16,
    ZB_CTRL_Z,
    ZB_NON_ASCII,
    ZB_EXTENSION,
    ZB_NOTHING,
    ZB_TEXT_WITHOUT_WINDOW,
    ZB_LONE_CR,
    ZB_BACKSLASH,
    ZB_QUOTED_DIRECTIVE,
    ZB_NO_EQUALS,
    ZB_COUNT_PLUS_ONE
};

struct code_info {
    const char* title;
    const char* explanation;
};

// Entry n - 1 describes code n.
const code_info k_codes[] = {
    {"letter case differs from a directive",
     "The engine finds a directive only byte for byte: \"Func console\" or \"TITLE =\" is "
     "not \"func console\" or \"Title =\", and the line is ignored. Write the directive "
     "exactly as shown in the fix."},
    {"blanks differ from a directive",
     "Each directive has exactly one blank where it has one: after \"func\", and before the "
     "\"=\" of \"Title =\" and \"window.text =\". A missing, doubled or other blank (a tab, "
     "a no-break space) means no match. Write one plain blank."},
    {"misspelt directive name",
     "The engine knows only \"adminlock\", \"console\" and \"window.new\" after \"func \", "
     "and \"window.text =\". A name that is almost one of them, written as two words or "
     "with a blank for its dot, or after a misspelt \"func\", is ignored like any text."},
    {"\"func adminlock\" after the first scanner line",
     "The demand for administrator rights counts only in the first scanner line: line 1, "
     "or its first 511 bytes when it is longer. Anywhere else it does nothing. Move it to "
     "the start of line 1."},
    {"\"Title =\" on a line without \"func window.new\"",
     "\"Title =\" is looked for only in a line that holds \"func window.new\"; on a line of "
     "its own it sets no caption. Put it on the window line."},
    {"the line's first quoted string is not the one after this directive",
     "The caption and the text are the bytes between the first double quote of the whole "
     "scanner line and the next one, wherever the directive stands. A line with two "
     "strings gives the first to both \"Title =\" and \"window.text =\". Put each directive "
     "on a line of its own, or its string first on the line."},
    {"no complete quoted string on a line that sets the caption or the text",
     "A line that sets the caption or the text without a pair of double quotes in the "
     "same scanner line makes that string empty. A quote is never closed on a later line. "
     "Close the quote on the same line."},
    {"quoted string longer than 255 bytes",
     "The caption and the text hold at most 255 bytes; the engine keeps the first 255 and "
     "drops the rest without a word. Shorten the string."},
    {"quoted string cut inside a UTF-8 character",
     "The 255-byte cut of the caption or the text falls inside a character of several "
     "bytes: its first bytes stay and show as stray characters. Shorten the string."},
    {"directive split by the 511-byte border of a scanner line",
     "The engine reads a long line in pieces of 511 bytes and tests each piece by itself: "
     "a directive that crosses the border between two pieces is never seen. Put the "
     "directive on a line of its own, or break the long line."},
    {"directive hidden behind a NUL byte",
     "The engine's search ends at the first NUL byte of a scanner line: whatever follows it "
     "on that line is not seen. Remove the NUL bytes (an editor saving in another "
     "encoding may have written them)."},
    {"text in UTF-16",
     "A file saved as UTF-16 (Notepad's \"Unicode\") has a NUL byte beside every ASCII "
     "character, so no directive is ever found. Save the script as ANSI or UTF-8."},
    {"text after a Ctrl+Z byte",
     "The Windows C runtime ends a text file at a byte 0x1A (Ctrl+Z): everything after it "
     "is never read. Remove the byte."},
    {"UTF-8 bytes in the caption or the text",
     "The engine copies the bytes unchanged and shows them in the system's ANSI code page "
     "(for example Windows-1252), not as UTF-8: a letter with an accent, two bytes in "
     "UTF-8, shows as two characters. Only bytes that form UTF-8 are reported: text saved "
     "in the ANSI code page shows as written. Use ASCII, or save the script in the ANSI "
     "code page."},
    {"file name does not end in \".zb\"",
     "The engine runs only a path whose last three characters are \".zb\", letter case "
     "included: \"HELLO.ZB\" is opened by the shell with the engine, which refuses it. "
     "Rename the file."},
    {"the script asks for nothing",
     "No line demands elevation, a console or a window: the engine reads the script and "
     "ends without showing anything."},
    {"the text is set but no window opens",
     "\"window.text =\" records the text, but only \"func window.new\" opens the window "
     "that shows it. Add \"func window.new\" on some line."},
    {"lone CR line ends",
     "The engine ends lines only at LF (a CR LF pair reads as LF); a lone CR, the old Mac "
     "line end, is an ordinary byte. Lines that an editor shows apart are then one line to "
     "the engine, read in pieces of 511 bytes. A CR right before a line end (CR CR LF) "
     "joins nothing and is not reported. Save with CR LF or LF line ends."},
    {"backslash before a double quote",
     "Quoted strings have no escapes: the string ends at the next double quote, and a "
     "backslash before it is part of the string. A double quote cannot be part of a "
     "caption or a text."},
    {"directive inside quoted text is obeyed",
     "The engine knows no quoting: a directive inside a quoted string counts like any "
     "other, so a caption or a text that mentions \"func console\" opens a console. "
     "Reword the quoted text, or accept what it asks for."},
    {"\"=\" missing from \"Title =\" or \"window.text =\"",
     "\"Title =\" and \"window.text =\" are found only with their blank and \"=\": "
     "\"Title: \"Hi\"\" or \"window.text \"Hi\"\" sets nothing. Write the \"=\"."},
};

const int k_code_count = static_cast<int>(sizeof k_codes / sizeof k_codes[0]);
static_assert(k_code_count == ZB_COUNT_PLUS_ONE - 1, "one entry per code");

}  // namespace

const char* zb_code_title(int code)
{
    if (code < 1 || code > k_code_count)
        return nullptr;
    return k_codes[code - 1].title;
}

const char* zb_code_explanation(int code)
{
    if (code < 1 || code > k_code_count)
        return nullptr;
    return k_codes[code - 1].explanation;
}

int zb_last_code()
{
    return k_code_count;
}

// --- The analysis -------------------------------------------------------------

namespace {

struct phrase {
    const char* text;
    size_t length;
    int bit;
};

const phrase k_phrases[] = {
    {"func adminlock", 14, HOLDS_ADMINLOCK}, {"func console", 12, HOLDS_CONSOLE},
    {"func window.new", 15, HOLDS_WINDOW},   {"Title =", 7, HOLDS_TITLE},
    {"window.text =", 13, HOLDS_TEXT},
};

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

struct context {
    zb_report* report;
    zb_reader* reader;
    int utf16;
    utf16_state u16;
    size_t capped;      // findings kept under the cap
    size_t first_open;  // kept findings before it have their excerpts
    held text_line;
    held ctrl_z;
    held quoted_console;
    held quoted_window;
    held utf16_note;
    int console_outside;  // some line asks for the console outside quoted text
    int window_outside;
    int lone_cr_done;
    int open;  // some excerpt may still be unfilled
    // Earlier scanner pieces of the physical line now analysed: where their
    // first double quote and "func window.new" stand (0: none).
    zb_u64 piece_line;
    zb_u64 piece_quote;
    zb_u64 piece_window;
};

// --- Excerpts

// Whether the reader has gone far enough to show d's stretch of its line.
bool excerpt_ready(const zb_reader* r, const zb_diagnostic* d)
{
    zb_u64 column = d->column - 1;
    zb_u64 from = d->raw_at - column + (column > 60 ? column - 40 : 0);
    return r->exhausted || r->line > d->line || r->pos >= from + 102;
}

// Up to 100 bytes of the physical line from 40 bytes before the column (from
// the line's start when the column is at most 60), ending before its LF and
// a CR right before it.
void fill_excerpt(const zb_reader* r, zb_diagnostic* d)
{
    zb_u64 column = d->column - 1;
    zb_u64 start = d->raw_at - column;
    zb_u64 from = start + (column > 60 ? column - 40 : 0);
    zb_u64 oldest = r->pos > ZB_RING ? r->pos - ZB_RING : 0;
    d->excerpt_done = 1;
    if (d->raw_at < oldest || d->raw_at >= r->pos)
        return;  // cannot happen: excerpts are taken within two scanner lines
    if (from < oldest)
        from = oldest;
    zb_u64 limit = r->pos < from + 102 ? r->pos : from + 102;
    zb_u64 end = limit;
    bool lf = false;
    for (zb_u64 o = d->raw_at; o < limit; ++o) {
        if (r->ring[o % ZB_RING] == '\n') {
            end = o;
            lf = true;
            break;
        }
    }
    if (lf && end > start && end > oldest && r->ring[(end - 1) % ZB_RING] == '\r')
        --end;
    if (end < from)
        end = from;
    zb_u64 to = end - from > 100 ? from + 100 : end;
    d->excerpt_length = static_cast<size_t>(to - from);
    for (size_t i = 0; i < d->excerpt_length; ++i)
        d->excerpt[i] = r->ring[(from + i) % ZB_RING];
    d->caret = static_cast<size_t>(d->raw_at - from);
    d->cut_before = from > start;
    d->cut_after = to < end;
}

void settle(const zb_reader* r, held* h)
{
    if (h->valid && !h->d.excerpt_done && excerpt_ready(r, &h->d))
        fill_excerpt(r, &h->d);
}

// Fills every excerpt that the bytes read so far allow.
void settle_excerpts(context* cx)
{
    if (!cx->open)
        return;
    zb_report* rep = cx->report;
    size_t i = cx->first_open;
    while (i < rep->count && (rep->diagnostics[i].excerpt_done || rep->diagnostics[i].line == 0))
        ++i;
    cx->first_open = i;
    for (; i < rep->count; ++i) {
        zb_diagnostic* d = &rep->diagnostics[i];
        if (!d->excerpt_done && d->line != 0 && excerpt_ready(cx->reader, d))
            fill_excerpt(cx->reader, d);
    }
    held* hs[] = {&cx->text_line, &cx->ctrl_z, &cx->quoted_console, &cx->quoted_window,
                  &cx->utf16_note};
    cx->open = cx->first_open < rep->count;
    for (held* h : hs) {
        settle(cx->reader, h);
        if (h->valid && !h->d.excerpt_done)
            cx->open = 1;
    }
}

// --- Adding findings

void fill(zb_diagnostic* d, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, const char* fix,
          const char* message)
{
    memset(d, 0, sizeof *d);
    d->line = line;
    d->column = column;
    d->raw_at = raw_at;
    d->code = code;
    d->severity = code == ZB_NOTHING ? ZB_NOTE : ZB_WARNING;
    (void)snprintf(d->message, sizeof d->message, "%s", message);
    (void)snprintf(d->fix, sizeof d->fix, "%s", fix ? fix : "");
}

// Keeps d in the report. A finding that comes at most once per file
// (reserved) is kept beyond the cap; any other is only counted there.
void keep(context* cx, const zb_diagnostic* d, int reserved)
{
    zb_report* r = cx->report;
    if (d->severity == ZB_WARNING)
        ++r->warnings;
    if (!reserved && cx->capped >= ZB_KEPT) {
        ++r->omitted;
        return;
    }
    if (r->count == r->capacity) {
        size_t capacity = r->capacity ? r->capacity * 2 : 16;
        void* grown = realloc(r->diagnostics, capacity * sizeof *r->diagnostics);
        if (grown == nullptr) {
            r->out_of_memory = 1;
            return;
        }
        r->diagnostics = static_cast<zb_diagnostic*>(grown);
        r->capacity = capacity;
    }
    zb_diagnostic* kept = &r->diagnostics[r->count];
    memcpy(kept, d, sizeof *kept);
    kept->sequence = r->count++;
    cx->open = 1;
    if (!reserved)
        ++cx->capped;
}

void add_v(context* cx, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, int reserved,
           const char* fix, const char* format, va_list args) __attribute__((format(printf, 8, 0)));

void add_v(context* cx, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, int reserved,
           const char* fix, const char* format, va_list args)
{
    char message[320];
    (void)vsnprintf(message, sizeof message, format, args);
    zb_diagnostic d;
    fill(&d, line, column, raw_at, code, fix, message);
    keep(cx, &d, reserved);
}

// printf-style, so that every message is one format string that the
// compiler checks against its arguments.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void add(context* cx, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, int reserved,
         const char* fix, const char* format, ...) __attribute__((format(printf, 8, 9)));

// NOLINTNEXTLINE(cert-dcl50-cpp)
void add(context* cx, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, int reserved,
         const char* fix, const char* format, ...)
{
    va_list args;  // NOLINT(cppcoreguidelines-init-variables): set by va_start
    va_start(args, format);
    add_v(cx, line, column, raw_at, code, reserved, fix, format, args);
    va_end(args);
}

zb_u64 column_of(const zb_scanner_line* sl, size_t i)
{
    return sl->raw_at[i] - sl->line_start + 1;
}

// A finding at byte i of a scanner line.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void add_at(context* cx, const zb_scanner_line* sl, size_t i, int code, const char* fix,
            const char* format, ...) __attribute__((format(printf, 6, 7)));

// NOLINTNEXTLINE(cert-dcl50-cpp)
void add_at(context* cx, const zb_scanner_line* sl, size_t i, int code, const char* fix,
            const char* format, ...)
{
    va_list args;  // NOLINT(cppcoreguidelines-init-variables): set by va_start
    va_start(args, format);
    add_v(cx, sl->line, column_of(sl, i), sl->raw_at[i], code, 0, fix, format, args);
    va_end(args);
}

// Prepares a held finding at byte i of a scanner line.
void hold_at(context* cx, held* h, const zb_scanner_line* sl, size_t i, int code,
             const char* fix, const char* message)
{
    cx->open = 1;
    h->valid = 1;
    fill(&h->d, sl->line, column_of(sl, i), sl->raw_at[i], code, fix, message);
}

// --- Helpers over bytes

// Script bytes for a message: printable ASCII as itself, every other byte as
// \xNN, at most max bytes of the input and "..." when cut. Messages stay
// ASCII whatever the script holds.
const char* shown(char* out, size_t out_size, const char* bytes, size_t n, size_t max)
{
    size_t o = 0;
    size_t limit = n < max ? n : max;
    for (size_t i = 0; i < limit && o + 8 < out_size; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out[o++] = static_cast<char>(c);
        } else {
            (void)snprintf(out + o, out_size - o, "\\x%02x", c);
            o += 4;
        }
    }
    if (limit < n && o + 4 < out_size) {
        memcpy(out + o, "...", 3);
        o += 3;
    }
    out[o] = '\0';
    return out;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Length of the blank at p (within end): a space, a tab, a no-break space in
// Windows-1252 or in UTF-8; 0 when there is none.
size_t blank_at(const char* p, const char* end)
{
    if (p >= end)
        return 0;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '\t' || c == 0xa0)
        return 1;
    if (c == 0xc2 && p + 1 < end && static_cast<unsigned char>(p[1]) == 0xa0)
        return 2;
    return 0;
}

// The run of blanks at p: its length, and whether it is exactly one space.
size_t blank_run(const char* p, const char* end, bool* one_space)
{
    size_t n = 0;
    size_t count = 0;
    for (size_t b = blank_at(p, end); b != 0; b = blank_at(p + n, end)) {
        n += b;
        ++count;
    }
    *one_space = count == 1 && p[0] == ' ';
    return n;
}

bool token_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
}

bool word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A word begins at p: "title =" inside "subtitle =" is no near miss.
bool word_start(const char* line, const char* p)
{
    // p lies within the line, so p[-1] does when p is not its start.
    return p == line || !word_char(p[-1]);  // NOLINT(clang-analyzer-alpha.security.ArrayBoundV2)
}

size_t token_at(const char* p, const char* end)
{
    size_t n = 0;
    while (p + n < end && token_char(p[n]))
        ++n;
    return n;
}

// Optimal string alignment distance, letter case ignored; more than 3 is
// reported as 4.
int distance(const char* a, size_t na, const char* b, size_t nb)
{
    if (na > 16 || nb > 16 || (na > nb ? na - nb : nb - na) > 3)
        return 4;
    int d[17][17];
    for (size_t i = 0; i <= na; ++i)
        d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= nb; ++j)
        d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= na; ++i) {
        for (size_t j = 1; j <= nb; ++j) {
            int cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            int best = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < best)
                best = d[i][j - 1] + 1;
            if (d[i - 1][j - 1] + cost < best)
                best = d[i - 1][j - 1] + cost;
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]) && d[i - 2][j - 2] + 1 < best)
                best = d[i - 2][j - 2] + 1;
            d[i][j] = best;
        }
    }
    return d[na][nb];
}

// Whether two tokens written apart are the name, with or without its dot:
// "admin lock", "window new", "window. new".
bool joined_is(const char* a, size_t na, const char* b, size_t nb, const char* name)
{
    char joined[40];
    if (na + nb >= sizeof joined)
        return false;
    memcpy(joined, a, na);
    memcpy(joined + na, b, nb);
    size_t n = na + nb;
    size_t name_length = strlen(name);
    if (n == name_length && same_ignoring_case(joined, name, n))
        return true;
    const char* dot = strchr(name, '.');
    if (dot == nullptr || n != name_length - 1)
        return false;
    size_t before = static_cast<size_t>(dot - name);
    return same_ignoring_case(joined, name, before) &&
           same_ignoring_case(joined + before, dot + 1, n - before);
}

// The UTF-8 sequence of several bytes at s (within n), well formed: its
// length, or 0.
size_t utf8_multibyte(const unsigned char* s, size_t n)
{
    unsigned char c = s[0];
    size_t need = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (need == 0 || need > n)
        return 0;
    unsigned char lo = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
    if (s[1] < lo || s[1] > hi)
        return 0;
    for (size_t i = 2; i < need; ++i)
        if ((s[i] & 0xc0) != 0x80)
            return 0;
    return need;
}

// A curly double quote at p: U+201C or U+201D in UTF-8, or 0x93 or 0x94 of
// Windows-1252. Its length, or 0.
size_t curly_at(const char* p, const char* end)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    if (p < end && (u[0] == 0x93 || u[0] == 0x94))
        return 1;
    if (end - p >= 3 && u[0] == 0xe2 && u[1] == 0x80 &&
        (u[2] == 0x9c || u[2] == 0x9d))
        return 3;
    return 0;
}

const char* find_curly(const char* from, const char* end, size_t* length)
{
    for (const char* p = from; p < end; ++p) {
        size_t n = curly_at(p, end);
        if (n) {
            *length = n;
            return p;
        }
    }
    return nullptr;
}

// --- One scanner line, as the analysis sees it

// The piece under analysis with its neighbours in the file, for the
// findings that depend on the 511-byte border.
struct piece {
    const zb_scanner_line* sl;
    const char* line;   // the bytes up to the first NUL: what the engine sees
    const char* end;
    char masked[512];   // line with quoted text and cut directives as 0x01
    int found;          // directives the engine finds
    int outside;        // directives found outside quoted text
    int first;          // the first scanner line
    const zb_scanner_line* next;  // the next piece of the same physical line, or null
    int continued;                // an earlier piece of this physical line exists
};

// Where the directive that the engine obeys stands: outside quoted text when
// it is there, else the first occurrence.
size_t directive_index(const piece* pc, const char* directive)
{
    const char* at = strstr(pc->masked, directive);
    if (at != nullptr)
        return static_cast<size_t>(at - pc->masked);
    at = strstr(pc->line, directive);
    return at ? static_cast<size_t>(at - pc->line) : 0;
}

void near_miss_func(context* cx, const piece* pc)
{
    const char* line = pc->masked;
    const char* raw_line = pc->line;
    const char* end = line + (pc->end - pc->line);
    char seen[128];
    struct func_name {
        const char* name;
        size_t length;
        int limit;
        const char* directive;
        int bit;
        const char* fix;
    };
    static const func_name names[] = {
        {"adminlock", 9, 2, "func adminlock", HOLDS_ADMINLOCK, "write \"func adminlock\""},
        {"console", 7, 1, "func console", HOLDS_CONSOLE, "write \"func console\""},
        {"window.new", 10, 2, "func window.new", HOLDS_WINDOW, "write \"func window.new\""},
    };

    for (const char* p = line; p + 3 <= end; ++p) {
        if (!word_start(line, p) || lower(*p) != 'f')
            continue;
        // "func" in any case, or a word one typing mistake away from it
        // ("fun", "fucn") when an exact name follows.
        size_t letters = 0;
        while (p + letters < end && lower(p[letters]) >= 'a' && lower(p[letters]) <= 'z')
            ++letters;
        bool func_word = p + 4 <= end && same_ignoring_case(p, "func", 4);
        size_t word = func_word ? 4 : letters;
        if (!func_word && (letters < 3 || letters > 5 || distance(p, letters, "func", 4) != 1))
            continue;
        bool one_space = false;
        const char* q = p + word;
        size_t blanks = blank_run(q, end, &one_space);
        const char* t = q + blanks;
        size_t token = token_at(t, end);
        if (token == 0 || (!func_word && blanks == 0))
            continue;
        // A second token after blanks, for a name written in two words.
        bool unused = false;
        const char* u = t + token + blank_run(t + token, end, &unused);
        size_t token2 = u > t + token ? token_at(u, end) : 0;
        for (const func_name& n : names) {
            int code = 0;
            size_t whole = 0;
            const char* at = p;
            if (!func_word) {
                if (token != n.length || !same_ignoring_case(t, n.name, n.length))
                    continue;
                code = ZB_MISSPELT;
                whole = static_cast<size_t>(t + token - p);
            } else if (token >= n.length && same_ignoring_case(t, n.name, n.length)) {
                bool exact = memcmp(p, "func", 4) == 0 && memcmp(t, n.name, n.length) == 0;
                if (exact && one_space)
                    continue;
                code = exact ? ZB_BLANKS : ZB_CASE;
                whole = static_cast<size_t>(t + n.length - p);
            } else if (distance(t, token, n.name, n.length) <= n.limit) {
                code = ZB_MISSPELT;
                at = t;
                whole = static_cast<size_t>(t + token - p);
            } else if (token2 != 0 && joined_is(t, token, u, token2, n.name)) {
                code = ZB_MISSPELT;
                at = t;
                whole = static_cast<size_t>(u + token2 - p);
            } else {
                continue;
            }
            if (pc->found & n.bit)
                continue;
            shown(seen, sizeof seen, raw_line + (p - line), whole, 40);
            size_t index = static_cast<size_t>(at - line);
            if (!func_word)
                add_at(cx, pc->sl, index, code, n.fix,
                       "\"%s\" is not a directive: the word before the name is almost \"func\"",
                       seen);
            else if (code == ZB_MISSPELT && at == t && token2 != 0 && whole > static_cast<size_t>(t + token - p))
                add_at(cx, pc->sl, index, code, n.fix,
                       "\"%s\" is not a directive: the name is one word, \"%s\"", seen, n.name);
            else if (code == ZB_MISSPELT)
                add_at(cx, pc->sl, index, code, n.fix,
                       "\"%s\" is not a directive: the name is almost \"%s\"", seen, n.name);
            else if (code == ZB_CASE)
                add_at(cx, pc->sl, index, code, n.fix,
                       "\"%s\" is not a directive: letter case differs from \"%s\"%s", seen,
                       n.directive, one_space ? "" : ", and so do the blanks");
            else
                add_at(cx, pc->sl, index, code, n.fix,
                       "\"%s\" is not a directive: \"%s\" has exactly one blank after \"func\"",
                       seen, n.directive);
            break;
        }
    }
}

// "Title =" and "window.text =": a word, blanks, "=".
void near_miss_assign(context* cx, const piece* pc)
{
    const char* line = pc->masked;
    const char* raw_line = pc->line;
    const char* end = line + (pc->end - pc->line);
    char seen[128];
    struct assign {
        const char* word;
        size_t length;
        const char* directive;
        int bit;
        const char* fix;
    };
    static const assign assigns[] = {
        {"Title", 5, "Title =", HOLDS_TITLE, "write \"Title =\""},
        {"window.text", 11, "window.text =", HOLDS_TEXT, "write \"window.text =\""},
    };
    for (const assign& a : assigns) {
        if (pc->found & a.bit)
            continue;
        for (const char* p = line; p < end; ++p) {
            if (!word_start(line, p) || !token_char(*p))
                continue;
            size_t word = 0;
            bool misspelt = false;
            bool split = false;
            size_t token = token_at(p, end);
            if (p + a.length <= end && same_ignoring_case(p, a.word, a.length) &&
                (p + a.length == end || !word_char(p[a.length]))) {
                word = a.length;
            } else if (a.bit == HOLDS_TEXT) {
                // The cheap test first: only a word before "=" can be meant.
                bool unused = false;
                const char* after = p + token + blank_run(p + token, end, &unused);
                size_t token2 = after > p + token ? token_at(after, end) : 0;
                if (after < end && after[0] == '=' && distance(p, token, a.word, a.length) <= 2) {
                    word = token;
                    misspelt = true;
                } else if (token2 != 0 && joined_is(p, token, after, token2, a.word)) {
                    word = static_cast<size_t>(after + token2 - p);
                    misspelt = split = true;
                } else {
                    continue;
                }
            } else {
                continue;
            }
            bool one_space = false;
            size_t blanks = blank_run(p + word, end, &one_space);
            const char* eq = p + word + blanks;
            size_t at = static_cast<size_t>(p - line);
            if (eq >= end || eq[0] != '=') {
                // "Title: "Hi"", "window.text "Hi"": the "=" missing or
                // replaced, told by the double quote that follows.
                // Only the exact word: "title: "x"" is more often prose.
                if (misspelt || eq >= end || memcmp(p, a.word, a.length) != 0)
                    continue;
                const char* r = raw_line + (eq - line);
                const char* raw_end = pc->end;
                bool colon = *r == ':';
                if (colon) {
                    ++r;
                    while (r < raw_end && (*r == ' ' || *r == '\t' || *r == '='))
                        ++r;
                }
                if (r >= raw_end || *r != '"')
                    continue;
                const char* shown_end = r;
                while (shown_end > raw_line + at + word && (shown_end[-1] == ' ' || shown_end[-1] == '\t'))
                    --shown_end;
                shown(seen, sizeof seen, raw_line + at, static_cast<size_t>(shown_end - (raw_line + at)), 40);
                add_at(cx, pc->sl, at, ZB_NO_EQUALS, a.fix,
                       "\"%s\" is not a directive: \"%s\" needs its \"=\"%s", seen, a.directive,
                       colon ? ", not \":\"" : "");
                p += word;
                continue;
            }
            bool exact = !misspelt && memcmp(p, a.word, a.length) == 0;
            if (exact && one_space)
                continue;  // cannot happen while the bit is clear; kept for safety
            shown(seen, sizeof seen, raw_line + at, static_cast<size_t>(eq + 1 - p), 40);
            if (split)
                add_at(cx, pc->sl, at, ZB_MISSPELT, a.fix,
                       "\"%s\" is not a directive: the name is one word, \"%s\"", seen, a.word);
            else if (misspelt)
                add_at(cx, pc->sl, at, ZB_MISSPELT, a.fix,
                       "\"%s\" is not a directive: the name is almost \"%s\"", seen, a.word);
            else if (!exact)
                add_at(cx, pc->sl, at, ZB_CASE, a.fix,
                       "\"%s\" is not a directive: letter case differs from \"%s\"%s", seen,
                       a.directive, one_space ? "" : ", and so do the blanks");
            else
                add_at(cx, pc->sl, at, ZB_BLANKS, a.fix,
                       "\"%s\" is not a directive: \"%s\" has exactly one blank before \"=\"",
                       seen, a.directive);
            p = eq;
        }
    }
}

// The first double quote of a scanner line up to its first NUL, as an index.
const char* first_quote(const zb_scanner_line* sl)
{
    return strchr(sl->bytes, '"');
}

// The checks of one string that a line writes: the caption (what "caption")
// or the text.
void check_write(context* cx, const piece* pc, const char* directive, const char* what)
{
    const char* line = pc->line;
    size_t at_index = directive_index(pc, directive);
    const char* at = line + at_index;
    const char* open = strchr(line, '"');
    const char* close = open ? strchr(open + 1, '"') : nullptr;
    char seen[128];
    char other[128];
    char number[24];
    size_t curly_length = 0;
    const char* curly = find_curly(at, pc->end, &curly_length);
    const char* next_quote = pc->next ? first_quote(pc->next) : nullptr;

    if (open == nullptr) {
        if (next_quote != nullptr)
            add_at(cx, pc->sl, at_index, ZB_NO_STRING,
                   "keep the directive and its string within one 511-byte piece",
                   "this line sets the %s, but its double quote (column %s) lies past the "
                   "511-byte border, in another scanner piece: the %s becomes empty",
                   what, zb_u64_text(number, column_of(pc->next, static_cast<size_t>(next_quote - pc->next->bytes))),
                   what);
        else if (pc->continued && cx->piece_quote != 0)
            add_at(cx, pc->sl, at_index, ZB_NO_STRING,
                   "keep the directive and its string within one 511-byte piece",
                   "this line sets the %s, but its double quote (column %s) lies before the "
                   "511-byte border, in another scanner piece: the %s becomes empty",
                   what, zb_u64_text(number, cx->piece_quote), what);
        else if (curly != nullptr)
            add_at(cx, pc->sl, static_cast<size_t>(curly - line), ZB_NO_STRING,
                   "write straight double quotes: \"...\"",
                   "this line sets the %s with curly quotes (%s), which are not the double "
                   "quote \": the %s becomes empty",
                   what, shown(seen, sizeof seen, curly, curly_length, 3), what);
        else
            add_at(cx, pc->sl, at_index, ZB_NO_STRING, nullptr,
                   "this line sets the %s but holds no double quote: the %s becomes empty", what,
                   what);
        return;
    }
    if (close == nullptr) {
        size_t open_index = static_cast<size_t>(open - line);
        size_t after_length = 0;
        const char* curly_after = find_curly(open + 1, pc->end, &after_length);
        if (next_quote != nullptr)
            add_at(cx, pc->sl, open_index, ZB_NO_STRING,
                   "keep the directive and its string within one 511-byte piece",
                   "this double quote is closed only past the 511-byte border (column %s), in "
                   "another scanner piece: the %s becomes empty",
                   zb_u64_text(number, column_of(pc->next, static_cast<size_t>(next_quote - pc->next->bytes))),
                   what);
        else if (curly_after != nullptr)
            add_at(cx, pc->sl, open_index, ZB_NO_STRING, "write straight double quotes: \"...\"",
                   "this double quote is closed by a curly quote (%s), which is not the double "
                   "quote \": the %s becomes empty",
                   shown(seen, sizeof seen, curly_after, after_length, 3), what);
        else
            add_at(cx, pc->sl, open_index, ZB_NO_STRING, "close the quote on this line",
                   "this double quote is not closed within its scanner line: the %s becomes empty",
                   what);
        return;
    }
    size_t n = static_cast<size_t>(close - open - 1);
    if (open < at) {
        // The string the writer meant: the first one after the directive.
        const char* mine = strchr(at + strlen(directive), '"');
        const char* mine_end = mine ? strchr(mine + 1, '"') : nullptr;
        shown(seen, sizeof seen, open + 1, n, 40);
        if (mine_end)
            add_at(cx, pc->sl, at_index, ZB_OTHER_STRING, "put each directive on a line of its own",
                   "the %s becomes \"%s\", the line's first quoted string, not \"%s\"", what,
                   seen, shown(other, sizeof other, mine + 1, static_cast<size_t>(mine_end - mine - 1), 40));
        else
            add_at(cx, pc->sl, at_index, ZB_OTHER_STRING, "put the string after the directive",
                   "the %s becomes \"%s\", the line's first quoted string, which stands before \"%s\"",
                   what, seen, directive);
    }
    size_t kept = n > 255 ? 255 : n;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(open + 1);
    if (n > 255) {
        // Does the cut leave the start of a character of several bytes?
        size_t lead = kept;
        while (lead > 0 && kept - lead < 4 && (s[lead - 1] & 0xc0) == 0x80)
            --lead;
        bool cut_character = false;
        if (lead > 0 && (s[lead - 1] & 0xc0) == 0xc0) {
            unsigned char c = s[lead - 1];
            size_t need = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
            cut_character = kept - (lead - 1) < need && (s[kept] & 0xc0) == 0x80;
        }
        size_t cut_index = static_cast<size_t>(open + 1 - line) + 255;
        if (cut_character)
            add_at(cx, pc->sl, cut_index, ZB_CUT_CHARACTER, "shorten the string",
                   "the %s is cut after 255 of its %d bytes, inside a UTF-8 character", what,
                   static_cast<int>(n));
        else
            add_at(cx, pc->sl, cut_index, ZB_LONG_STRING, "shorten the string",
                   "the %s has %d bytes: the engine keeps the first 255", what,
                   static_cast<int>(n));
    }
    // Bytes in the ANSI code page show as written; only UTF-8 shows garbled.
    // The whole string tells how it was saved, the part cut off included.
    for (size_t i = 0; i < n; ++i) {
        if (s[i] >= 0x80 && utf8_multibyte(s + i, n - i) != 0) {
            add_at(cx, pc->sl, static_cast<size_t>(open + 1 - line) + i, ZB_NON_ASCII, nullptr,
                   "the %s holds UTF-8 bytes: the engine shows them in the ANSI code page, "
                   "as other characters",
                   what);
            break;
        }
    }
    // close points at a double quote, so close + 1 is at most the line's NUL.
    // NOLINTNEXTLINE(clang-analyzer-alpha.security.ArrayBoundV2)
    if (close - 1 > open && close[-1] == '\\' && strchr(close + 1, '"') != nullptr)
        add_at(cx, pc->sl, static_cast<size_t>(close - line), ZB_BACKSLASH, nullptr,
               "the %s ends at this double quote: a backslash does not escape it", what);
}

// A directive that starts in the tail of a full scanner line and ends in the
// head of the next: the length of its head there, 0 when there is none.
size_t check_border(context* cx, const zb_scanner_line* sl, const zb_scanner_line* next,
                    size_t* tail_from)
{
    for (const phrase& ph : k_phrases) {
        for (size_t split = 1; split < ph.length; ++split) {
            size_t rest = ph.length - split;
            if (rest > next->length || sl->bytes[sl->length - split] != ph.text[0])
                continue;
            if (memcmp(sl->bytes + sl->length - split, ph.text, split) != 0 ||
                memcmp(next->bytes, ph.text + split, rest) != 0)
                continue;
            add_at(cx, sl, sl->length - split, ZB_BORDER, "break the line before the directive",
                   "\"%s\" crosses the 511-byte border of a scanner line and is not seen", ph.text);
            *tail_from = sl->length - split;
            return rest;
        }
    }
    return 0;
}

void check_hidden(context* cx, const zb_scanner_line* sl)
{
    size_t nul = strlen(sl->bytes);
    if (nul >= sl->length)
        return;
    char number[24];
    for (size_t i = nul + 1; i < sl->length; ++i) {
        // i < length <= 511: within the line buffer.
        char c = sl->bytes[i];  // NOLINT(clang-analyzer-alpha.security.ArrayBoundV2)
        if (c != 'f' && c != 'T' && c != 'w')
            continue;
        for (const phrase& ph : k_phrases) {
            if (i + ph.length <= sl->length && memcmp(sl->bytes + i, ph.text, ph.length) == 0) {
                add_at(cx, sl, i, ZB_NUL, "remove the NUL bytes",
                       "\"%s\" stands behind a NUL byte (column %s) and is not seen", ph.text,
                       zb_u64_text(number, column_of(sl, nul)));
                return;
            }
        }
    }
}

// Masks what the engine sees of the line: each quoted stretch, quotes
// included, up to the next double quote or the line's end, becomes 0x01.
void mask_quotes(piece* pc)
{
    size_t n = static_cast<size_t>(pc->end - pc->line);
    memcpy(pc->masked, pc->line, n);
    pc->masked[n] = '\0';
    bool quoted = false;
    for (size_t i = 0; i < n; ++i) {
        bool quote = pc->masked[i] == '"';
        if (quoted || quote)
            pc->masked[i] = '\x01';
        if (quote)
            quoted = !quoted;
    }
}

// The cut halves of a directive at the 511-byte borders become 0x01 too:
// ZB010 tells of them, and no near miss may.
void mask_cuts(piece* pc, size_t head_cut, size_t tail_from)
{
    size_t n = static_cast<size_t>(pc->end - pc->line);
    for (size_t i = 0; i < n; ++i)
        if (i < head_cut || i >= tail_from)
            pc->masked[i] = '\x01';
}

const char* directive_effect(int bit)
{
    switch (bit) {
    case HOLDS_ADMINLOCK:
        return "demands administrator rights";
    case HOLDS_CONSOLE:
        return "opens a console";
    case HOLDS_WINDOW:
        return "opens the window";
    case HOLDS_TITLE:
        return "sets the caption";
    default:
        return "sets the text";
    }
}

// Directives that count only because they stand in quoted text.
void check_quoted(context* cx, const piece* pc)
{
    int quoted = pc->found & ~pc->outside;
    char message[320];
    for (const phrase& ph : k_phrases) {
        if (!(quoted & ph.bit))
            continue;
        if (ph.bit == HOLDS_ADMINLOCK && !pc->first)
            continue;  // does nothing there, like any quoted text
        if (ph.bit == HOLDS_TITLE && !(pc->found & HOLDS_WINDOW))
            continue;
        const char* at = strstr(pc->line, ph.text);
        size_t index = static_cast<size_t>(at - pc->line);
        (void)snprintf(message, sizeof message,
                       "\"%s\" stands in quoted text, but the engine knows no quoting: it %s",
                       ph.text, directive_effect(ph.bit));
        const char* fix = "reword the quoted text, or write the directive on a line of its own";
        // Console and window: the warning is given at the end, and only
        // when no line asks for them outside quoted text.
        if (ph.bit == HOLDS_CONSOLE || ph.bit == HOLDS_WINDOW) {
            held* h = ph.bit == HOLDS_CONSOLE ? &cx->quoted_console : &cx->quoted_window;
            if (!h->valid)
                hold_at(cx, h, pc->sl, index, ZB_QUOTED_DIRECTIVE, fix, message);
            continue;
        }
        add_at(cx, pc->sl, index, ZB_QUOTED_DIRECTIVE, fix, "%s", message);
    }
}

void check_title_alone(context* cx, const piece* pc)
{
    size_t at = directive_index(pc, "Title =");
    char number[24];
    int next_window = pc->next && (directives_in_line(pc->next->bytes) & HOLDS_WINDOW);
    if (pc->continued && cx->piece_window != 0)
        add_at(cx, pc->sl, at, ZB_TITLE_WITHOUT_WINDOW,
               "keep it within the same 511-byte piece as \"func window.new\"",
               "\"Title =\" lies past the 511-byte border, in another scanner piece than the "
               "line's \"func window.new\" (column %s): it sets no caption",
               zb_u64_text(number, cx->piece_window));
    else if (next_window) {
        const char* w = strstr(pc->next->bytes, "func window.new");
        add_at(cx, pc->sl, at, ZB_TITLE_WITHOUT_WINDOW,
               "keep it within the same 511-byte piece as \"func window.new\"",
               "\"Title =\" lies before the 511-byte border, in another scanner piece than the "
               "line's \"func window.new\" (column %s): it sets no caption",
               zb_u64_text(number, column_of(pc->next, static_cast<size_t>(w - pc->next->bytes))));
    } else
        add_at(cx, pc->sl, at, ZB_TITLE_WITHOUT_WINDOW,
               "put it on the line with \"func window.new\"",
               "\"Title =\" counts only on a line with \"func window.new\": it sets no caption here");
}

void check_line(context* cx, const piece* pc)
{
    const zb_scanner_line* sl = pc->sl;
    int found = pc->found;
    if (!pc->first && (pc->outside & HOLDS_ADMINLOCK)) {
        size_t at = directive_index(pc, "func adminlock");
        if (sl->line == 1)
            add_at(cx, sl, at, ZB_ADMINLOCK_LATE, "move it to the start of line 1",
                   "\"func adminlock\" lies beyond the first 511 bytes of line 1: it does nothing");
        else
            add_at(cx, sl, at, ZB_ADMINLOCK_LATE, "move it to line 1",
                   "\"func adminlock\" counts only on line 1: here it does nothing");
    }
    if ((pc->outside & HOLDS_TITLE) && !(found & HOLDS_WINDOW))
        check_title_alone(cx, pc);
    if ((found & HOLDS_WINDOW) && (pc->outside & HOLDS_TITLE))
        check_write(cx, pc, "Title =", "caption");
    if (pc->outside & HOLDS_TEXT)
        check_write(cx, pc, "window.text =", "text");
    check_quoted(cx, pc);
    near_miss_func(cx, pc);
    near_miss_assign(cx, pc);
    if (!cx->utf16)
        check_hidden(cx, sl);
}

// UTF-16 by its byte-order mark, or by NUL bytes at every other position.
int looks_utf16(const unsigned char* raw, size_t length)
{
    if (length >= 2 && ((raw[0] == 0xff && raw[1] == 0xfe) || (raw[0] == 0xfe && raw[1] == 0xff)))
        return 1;
    size_t pairs = (length < 1024 ? length : 1024) / 2;
    if (pairs < 2)
        return 0;
    size_t even = 0;
    size_t odd = 0;
    for (size_t i = 0; i < pairs; ++i) {
        even += raw[2 * i] == 0;
        odd += raw[2 * i + 1] == 0;
    }
    return (odd * 2 >= pairs && even * 8 < pairs) || (even * 2 >= pairs && odd * 8 < pairs);
}

// Feeds the raw bytes from offset from to the reader's position to the
// UTF-16 reading.
void utf16_feed(utf16_state* u, const zb_reader* r, zb_u64 from)
{
    for (zb_u64 o = from; o < r->pos; ++o) {
        unsigned char b = r->ring[o % ZB_RING];
        if (!u->have_half) {
            u->half = b;
            u->have_half = 1;
            continue;
        }
        u->have_half = 0;
        unsigned char lo = u->big_endian ? b : u->half;
        unsigned char hi = u->big_endian ? u->half : b;
        memmove(u->tail, u->tail + 1, sizeof u->tail - 1);
        u->tail[sizeof u->tail - 1] = hi == 0 && lo != 0 ? static_cast<char>(lo) : '?';
        for (const phrase& ph : k_phrases)
            if (memcmp(u->tail + sizeof u->tail - ph.length, ph.text, ph.length) == 0)
                u->found |= ph.bit;
    }
}

int g_relaunch_asked;

int record_relaunch_question()
{
    g_relaunch_asked = 1;
    return 0;  // as an engine with administrator rights: the scan goes on
}

int compare_diagnostics(const void* a, const void* b)
{
    const zb_diagnostic* x = static_cast<const zb_diagnostic*>(a);
    const zb_diagnostic* y = static_cast<const zb_diagnostic*>(b);
    // The file as a whole last, after the findings that explain it.
    if ((x->line == 0) != (y->line == 0))
        return x->line == 0 ? 1 : -1;
    if (x->line != y->line)
        return x->line < y->line ? -1 : 1;
    if (x->column != y->column)
        return x->column < y->column ? -1 : 1;
    if (x->line != 0 && x->code != y->code)
        return x->code < y->code ? -1 : 1;
    return x->sequence < y->sequence ? -1 : x->sequence > y->sequence;
}

// A byte after the Ctrl+Z that is neither another Ctrl+Z, a line end nor a
// blank.
bool more_than_blank(unsigned char c)
{
    return c != 0x1a && c != '\r' && c != '\n' && c != ' ' && c != '\t';
}

// Reads the bytes after the Ctrl+Z to the end: how many there are, and
// whether any of them is more than a line end or a blank.
zb_u64 skip_rest(context* cx, int* more_than_blanks)
{
    zb_reader* r = cx->reader;
    zb_u64 from = r->pos;
    zb_u64 fed = from;
    *more_than_blanks = 0;
    while (raw_peek(r) >= 0) {
        // The first bytes through the ring, for the excerpts that reach
        // past the Ctrl+Z, and all of them for the UTF-16 reading; the rest
        // a chunk at a time.
        if (r->pos - from < 256 || cx->utf16) {
            if (more_than_blank(r->chunk[r->chunk_at]))
                *more_than_blanks = 1;
            raw_take(r);
            if (cx->utf16 && r->pos - fed >= 1024) {
                utf16_feed(&cx->u16, r, fed);
                fed = r->pos;
            }
            if (r->pos - from == 256)
                settle_excerpts(cx);
            continue;
        }
        const unsigned char* p = r->chunk + r->chunk_at;
        size_t n = r->chunk_length - r->chunk_at;
        for (size_t i = 0; i < n && !*more_than_blanks; ++i)
            if (more_than_blank(p[i]))
                *more_than_blanks = 1;
        r->pos += n;
        r->chunk_at = r->chunk_length;
    }
    if (cx->utf16)
        utf16_feed(&cx->u16, r, fed);
    settle_excerpts(cx);
    return r->pos - from;
}

void keep_held(context* cx, held* h)
{
    if (!h->valid)
        return;
    if (!h->d.excerpt_done)
        fill_excerpt(cx->reader, &h->d);
    keep(cx, &h->d, 1);
}

// The findings for the file as a whole and the held ones, after the reading.
void finish(context* cx, const char* path)
{
    zb_report* report = cx->report;
    zb_plan* plan = &report->plan;

    if (cx->ctrl_z.valid) {
        int more = 0;
        zb_u64 after = skip_rest(cx, &more);
        if (more) {
            char number[24];
            (void)snprintf(cx->ctrl_z.d.message, sizeof cx->ctrl_z.d.message,
                           "the engine stops reading at this Ctrl+Z byte: the %s bytes after it "
                           "are ignored",
                           zb_u64_text(number, after - 1));
            keep_held(cx, &cx->ctrl_z);
        }
    }
    if (cx->utf16) {
        // Which directives the writer meant: the text read as UTF-16.
        char meant[200] = "";
        size_t used = 0;
        for (const phrase& ph : k_phrases) {
            if ((cx->u16.found & ph.bit) && used + ph.length + 8 < sizeof meant) {
                int wrote = snprintf(meant + used, sizeof meant - used, "%s\"%s\"",
                                     used ? ", " : " (it holds ", ph.text);
                used += wrote > 0 ? static_cast<size_t>(wrote) : 0;
            }
        }
        if (used)
            (void)snprintf(meant + used, sizeof meant - used, ")");
        (void)snprintf(cx->utf16_note.d.message, sizeof cx->utf16_note.d.message,
                       "the script is UTF-16 text: NUL bytes hide every directive%s", meant);
        keep_held(cx, &cx->utf16_note);
    }

    settle_excerpts(cx);

    if (path != nullptr && !check_extension(path)) {
        size_t n = strlen(path);
        char seen[128];
        // The file name: the last dot of a folder's name is no extension.
        const char* name = path;
        for (const char* p = path; *p; ++p)
            if (*p == '/' || *p == '\\' || (*p == ':' && p == path + 1))
                name = p + 1;
        const char* dot = strrchr(name, '.');
        if (n >= 3 && same_ignoring_case(path + n - 3, ".zb", 3))
            add(cx, 0, 0, 0, ZB_EXTENSION, 1, "rename it to end in \".zb\"",
                "the engine refuses \"%s\": the extension must be \".zb\" in lower case",
                shown(seen, sizeof seen, path, n, 100));
        else if (dot == nullptr)
            add(cx, 0, 0, 0, ZB_EXTENSION, 1, "rename it to end in \".zb\"",
                "the engine runs only files whose name ends in \".zb\": \"%s\" has no extension",
                shown(seen, sizeof seen, name, strlen(name), 40));
        else
            add(cx, 0, 0, 0, ZB_EXTENSION, 1, "rename it to end in \".zb\"",
                "the engine runs only files whose name ends in \".zb\", not \"%s\"",
                shown(seen, sizeof seen, dot, strlen(dot), 40));
    }

    if (plan->text_line != 0 && !plan->window)
        keep_held(cx, &cx->text_line);
    if (!cx->console_outside)
        keep_held(cx, &cx->quoted_console);
    if (!cx->window_outside)
        keep_held(cx, &cx->quoted_window);

    if (!plan->elevation && !plan->console && !plan->window)
        add(cx, 0, 0, 0, ZB_NOTHING, 1, nullptr,
            "the script asks for nothing: the engine reads it and ends without showing anything");

    if (report->count > 1)
        qsort(report->diagnostics, report->count, sizeof *report->diagnostics, compare_diagnostics);
}

// One scanner piece: the plan's bookkeeping and every check of it.
void analyse(context* cx, const zb_scanner_line* sl, const zb_scanner_line* next, int first,
             size_t head_cut, size_t* next_head_cut)
{
    zb_plan* plan = &cx->report->plan;
    if (sl->length == 1 && sl->bytes[0] == '\n') {
        // An empty line asks for nothing and holds nothing to find: a file
        // of billions of them is read at the speed of the reading.
        cx->piece_line = 0;
        *next_head_cut = 0;
        return;
    }
    scan_line(sl->bytes, first, record_relaunch_question);

    static piece pc;
    memset(&pc, 0, sizeof pc);
    pc.sl = sl;
    pc.line = sl->bytes;
    pc.end = sl->bytes + strlen(sl->bytes);
    pc.first = first;
    pc.found = directives_in_line(sl->bytes);
    // The next piece continues this physical line when this one ends
    // without an LF.
    int continues = next != nullptr && next->line == sl->line;
    pc.next = continues ? next : nullptr;
    if (cx->piece_line != sl->line) {
        cx->piece_line = sl->line;
        cx->piece_quote = cx->piece_window = 0;
        pc.continued = 0;
    } else {
        pc.continued = 1;
    }

    size_t tail_from = 511;
    *next_head_cut = 0;
    if (continues && sl->length == 511)
        *next_head_cut = check_border(cx, sl, next, &tail_from);
    mask_quotes(&pc);
    pc.outside = directives_in_line(pc.masked);
    mask_cuts(&pc, head_cut, tail_from);

    if ((pc.found & HOLDS_CONSOLE) && plan->console_line == 0)
        plan->console_line = sl->line;
    if ((pc.found & HOLDS_WINDOW) && plan->window_line == 0)
        plan->window_line = sl->line;
    if ((pc.found & HOLDS_WINDOW) && (pc.found & HOLDS_TITLE))
        plan->title_line = sl->line;
    if (pc.outside & HOLDS_CONSOLE)
        cx->console_outside = 1;
    if (pc.outside & HOLDS_WINDOW)
        cx->window_outside = 1;
    if (pc.found & HOLDS_TEXT) {
        plan->text_line = sl->line;
        hold_at(cx, &cx->text_line, sl, directive_index(&pc, "window.text ="), ZB_TEXT_WITHOUT_WINDOW,
                "add \"func window.new\"",
                "the text is set, but no line has \"func window.new\": no window shows it");
    }

    check_line(cx, &pc);

    // What the later pieces of this physical line need to know of this one.
    if (cx->piece_quote == 0) {
        const char* q = strchr(sl->bytes, '"');
        if (q != nullptr)
            cx->piece_quote = column_of(sl, static_cast<size_t>(q - sl->bytes));
    }
    if (cx->piece_window == 0 && (pc.found & HOLDS_WINDOW))
        cx->piece_window = column_of(sl, static_cast<size_t>(strstr(sl->bytes, "func window.new") - sl->bytes));
}

void check_stream(zb_reader* reader, const char* path, zb_report* report)
{
    memset(report, 0, sizeof *report);
    // Large: the held findings and the line buffers.
    static context cx;
    static zb_scanner_line lines[2];
    memset(&cx, 0, sizeof cx);
    cx.report = report;
    cx.reader = reader;

    // The first chunk tells UTF-16.
    if (raw_peek(reader) >= 0) {
        const unsigned char* c = reader->chunk;
        cx.utf16 = looks_utf16(c, reader->chunk_length);
        cx.u16.big_endian = c[0] == 0xfe || (c[0] == 0 && reader->chunk_length > 1 && c[1] != 0);
        if (cx.utf16) {
            cx.open = 1;
            cx.utf16_note.valid = 1;
            fill(&cx.utf16_note.d, 1, 1, 0, ZB_UTF16, "save the script as ANSI or UTF-8", "");
        }
    }

    // The scan result starts as the engine's does.
    reset_scan_result();
    g_relaunch_asked = 0;

    // Each piece is analysed once the next one has been read: the checks at
    // the 511-byte border look at both.
    int have = zb_next_line(reader, &lines[0]);
    zb_u64 fed = 0;
    int current = 0;
    int first = 1;
    size_t head_cut = 0;
    while (have) {
        const zb_scanner_line* sl = &lines[current];
        int have_next = zb_next_line(reader, &lines[1 - current]);
        if (cx.utf16) {
            utf16_feed(&cx.u16, reader, fed);
            fed = reader->pos;
        }
        if (reader->lone_cr_found && !cx.lone_cr_done && !cx.utf16) {
            cx.lone_cr_done = 1;
            add(&cx, reader->lone_cr_line, reader->lone_cr_at - reader->lone_cr_line_start + 1,
                reader->lone_cr_at, ZB_LONE_CR, 1, "save with CR LF or LF line ends",
                "a lone CR ends no line for the engine: the lines around it are one scanner line");
        }
        size_t next_head_cut = 0;
        analyse(&cx, sl, have_next ? &lines[1 - current] : nullptr, first, head_cut, &next_head_cut);
        head_cut = next_head_cut;
        first = 0;
        current = 1 - current;
        have = have_next;
        settle_excerpts(&cx);
    }
    if (cx.utf16)
        utf16_feed(&cx.u16, reader, fed);

    zb_plan* plan = &report->plan;
    plan->elevation = g_relaunch_asked;
    plan->console = g_use_console;
    plan->window = g_use_window;
    memcpy(plan->title, g_window_title, sizeof plan->title);
    memcpy(plan->text, g_window_text, sizeof plan->text);

    if (reader->text_ended) {
        cx.open = 1;
        cx.ctrl_z.valid = 1;
        fill(&cx.ctrl_z.d, reader->line, reader->ctrl_z_at - reader->line_start + 1,
             reader->ctrl_z_at, ZB_CTRL_Z, "remove the Ctrl+Z byte", "");
    }
    finish(&cx, path);
    report->read_error = reader->read_error;
}

}  // namespace

void zb_check(const unsigned char* raw, size_t length, const char* path, zb_report* report)
{
    static zb_reader reader;
    zb_reader_init(&reader, raw, length);
    check_stream(&reader, path, report);
}

void zb_check_file(FILE* in, const char* path, zb_report* report)
{
    static zb_reader reader;
    zb_reader_init_file(&reader, in);
    check_stream(&reader, path, report);
}

void zb_report_free(zb_report* report)
{
    free(report->diagnostics);
    report->diagnostics = nullptr;
    report->count = report->capacity = 0;
}
