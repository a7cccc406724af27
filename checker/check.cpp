#include "check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scan.h"

// --- Reading ----------------------------------------------------------------

void zb_reader_init(zb_reader* r, const unsigned char* raw, size_t length)
{
    const void* ctrl_z = length ? memchr(raw, 0x1a, length) : nullptr;
    r->raw = raw;
    r->end = ctrl_z ? static_cast<size_t>(static_cast<const unsigned char*>(ctrl_z) - raw) : length;
    r->pos = 0;
    r->line = 1;
    r->line_start = 0;
}

int zb_next_line(zb_reader* r, zb_scanner_line* out)
{
    out->length = 0;
    out->line = r->line;
    out->line_start = r->line_start;
    while (out->length < 511 && r->pos < r->end) {
        size_t at = r->pos;
        unsigned char c = r->raw[at];
        // A CR counts as part of CR LF only when the LF stands before the
        // end of the text: a CR right before the 0x1A stays a CR.
        if (c == '\r' && at + 1 < r->end && r->raw[at + 1] == '\n') {
            c = '\n';
            r->pos += 2;
        } else {
            r->pos += 1;
        }
        out->raw_at[out->length] = at;
        out->bytes[out->length++] = static_cast<char>(c);
        if (c == '\n') {
            ++r->line;
            r->line_start = r->pos;
            break;
        }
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
     "and \"window.text =\". A name that is almost one of them is ignored like any text."},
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
    {"non-ASCII bytes in the caption or the text",
     "The engine copies the bytes unchanged and shows them in the system's ANSI code page "
     "(for example Windows-1252), not as UTF-8: a letter with an accent, two bytes in "
     "UTF-8, shows as two characters. Use ASCII, or save the script in the ANSI code "
     "page."},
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
     "the engine, read in pieces of 511 bytes. Save with CR LF or LF line ends."},
    {"backslash before a double quote",
     "Quoted strings have no escapes: the string ends at the next double quote, and a "
     "backslash before it is part of the string. A double quote cannot be part of a "
     "caption or a text."},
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

struct context {
    zb_report* report;
    const unsigned char* raw;
    int utf16;
};

// printf-style, so that every message is one format string that the
// compiler checks against its arguments.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void add(context* cx, int line, int column, size_t raw_at, int code, const char* fix,
         const char* format, ...) __attribute__((format(printf, 7, 8)));

// NOLINTNEXTLINE(cert-dcl50-cpp)
void add(context* cx, int line, int column, size_t raw_at, int code, const char* fix,
         const char* format, ...)
{
    zb_report* r = cx->report;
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
    zb_diagnostic* d = &r->diagnostics[r->count++];
    d->sequence = r->count - 1;
    d->line = line;
    d->column = column;
    d->raw_at = raw_at;
    d->code = code;
    d->severity = code == ZB_NOTHING ? ZB_NOTE : ZB_WARNING;
    if (d->severity == ZB_WARNING)
        ++r->warnings;
    va_list args;  // NOLINT(cppcoreguidelines-init-variables): set by va_start
    va_start(args, format);
    (void)vsnprintf(d->message, sizeof d->message, format, args);
    va_end(args);
    (void)snprintf(d->fix, sizeof d->fix, "%s", fix ? fix : "");
}

// A diagnostic at byte i of a scanner line.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void add_at(context* cx, const zb_scanner_line* sl, size_t i, int code, const char* fix,
            const char* format, ...) __attribute__((format(printf, 6, 7)));

// NOLINTNEXTLINE(cert-dcl50-cpp)
void add_at(context* cx, const zb_scanner_line* sl, size_t i, int code, const char* fix,
            const char* format, ...)
{
    char message[320];
    va_list args;  // NOLINT(cppcoreguidelines-init-variables): set by va_start
    va_start(args, format);
    (void)vsnprintf(message, sizeof message, format, args);
    va_end(args);
    size_t raw_at = sl->raw_at[i];
    add(cx, sl->line, static_cast<int>(raw_at - sl->line_start + 1), raw_at, code, fix, "%s",
        message);
}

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

// Where the phrase first occurs in the visible part of a scanner line.
const char* find(const char* line, const char* text)
{
    return strstr(line, text);
}

void near_miss(context* cx, const zb_scanner_line* sl, int found)
{
    const char* line = sl->bytes;
    const char* end = line + strlen(line);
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

    for (const char* p = line; p + 4 <= end; ++p) {
        if (!same_ignoring_case(p, "func", 4))
            continue;
        bool one_space = false;
        const char* q = p + 4;
        size_t blanks = blank_run(q, end, &one_space);
        const char* t = q + blanks;
        size_t token = 0;
        while (t + token < end && token_char(t[token]))
            ++token;
        if (token == 0)
            continue;
        for (const func_name& n : names) {
            int code = 0;
            bool misspelt = false;
            if (token >= n.length && same_ignoring_case(t, n.name, n.length)) {
                bool exact = memcmp(p, "func", 4) == 0 && memcmp(t, n.name, n.length) == 0;
                if (exact && one_space)
                    continue;
                code = exact ? ZB_BLANKS : ZB_CASE;
            } else if (distance(t, token, n.name, n.length) <= n.limit) {
                code = ZB_MISSPELT;
                misspelt = true;
            } else if (n.bit == HOLDS_WINDOW && token == 6 && same_ignoring_case(t, "window", 6)) {
                // "window new", "window  new": the dot turned into blanks.
                bool unused = false;
                const char* u = t + 6 + blank_run(t + 6, end, &unused);
                if (u == t + 6 || u + 3 > end || !same_ignoring_case(u, "new", 3))
                    continue;
                code = ZB_MISSPELT;
                misspelt = true;
                token = static_cast<size_t>(u + 3 - t);
            } else {
                continue;
            }
            if (found & n.bit)
                continue;
            size_t whole = static_cast<size_t>(t + (misspelt ? token : n.length) - p);
            shown(seen, sizeof seen, p, whole, 40);
            size_t at = static_cast<size_t>(p - line);
            if (code == ZB_MISSPELT)
                add_at(cx, sl, static_cast<size_t>(t - line), code, n.fix,
                       "\"%s\" is not a directive: the name is almost \"%s\"", seen, n.name);
            else if (code == ZB_CASE)
                add_at(cx, sl, at, code, n.fix,
                       "\"%s\" is not a directive: letter case differs from \"%s\"%s", seen,
                       n.directive, one_space ? "" : ", and so do the blanks");
            else
                add_at(cx, sl, at, code, n.fix,
                       "\"%s\" is not a directive: \"%s\" has exactly one blank after \"func\"",
                       seen, n.directive);
            break;
        }
    }

    // "Title =" and "window.text =": a word, blanks, "=".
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
        if (found & a.bit)
            continue;
        for (const char* p = line; p < end; ++p) {
            size_t word = 0;
            bool misspelt = false;
            if (p + a.length <= end && same_ignoring_case(p, a.word, a.length)) {
                word = a.length;
            } else if (a.bit == HOLDS_TEXT && (p == line || !token_char(p[-1])) && token_char(*p)) {
                size_t token = 0;
                while (p + token < end && token_char(p[token]))
                    ++token;
                // The cheap test first: only a word before "=" can be meant.
                bool unused = false;
                const char* after = p + token + blank_run(p + token, end, &unused);
                if (after >= end || after[0] != '=' || distance(p, token, a.word, a.length) > 2)
                    continue;
                word = token;
                misspelt = true;
            } else {
                continue;
            }
            bool one_space = false;
            size_t blanks = blank_run(p + word, end, &one_space);
            const char* eq = p + word + blanks;
            if (eq >= end || eq[0] != '=')  // NOLINT(clang-analyzer-alpha.security.ArrayBoundV2): eq < end, the NUL
                continue;
            bool exact = !misspelt && memcmp(p, a.word, a.length) == 0;
            if (exact && one_space)
                continue;  // cannot happen while the bit is clear; kept for safety
            shown(seen, sizeof seen, p, static_cast<size_t>(eq + 1 - p), 40);
            size_t at = static_cast<size_t>(p - line);
            if (misspelt)
                add_at(cx, sl, at, ZB_MISSPELT, a.fix,
                       "\"%s\" is not a directive: the name is almost \"%s\"", seen, a.word);
            else if (!exact)
                add_at(cx, sl, at, ZB_CASE, a.fix,
                       "\"%s\" is not a directive: letter case differs from \"%s\"%s", seen,
                       a.directive, one_space ? "" : ", and so do the blanks");
            else
                add_at(cx, sl, at, ZB_BLANKS, a.fix,
                       "\"%s\" is not a directive: \"%s\" has exactly one blank before \"=\"",
                       seen, a.directive);
            p = eq;
        }
    }
}

// The checks of one string that a line writes: the caption (what "caption")
// or the text.
void check_write(context* cx, const zb_scanner_line* sl, const char* directive, const char* what)
{
    const char* line = sl->bytes;
    const char* at = find(line, directive);
    size_t at_index = static_cast<size_t>(at - line);
    const char* open = strchr(line, '"');
    const char* close = open ? strchr(open + 1, '"') : nullptr;
    char seen[128];
    char other[128];

    if (open == nullptr) {
        add_at(cx, sl, at_index, ZB_NO_STRING, nullptr,
               "this line sets the %s but holds no double quote: the %s becomes empty", what,
               what);
        return;
    }
    if (close == nullptr) {
        add_at(cx, sl, static_cast<size_t>(open - line), ZB_NO_STRING, "close the quote on this line",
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
            add_at(cx, sl, at_index, ZB_OTHER_STRING, "put each directive on a line of its own",
                   "the %s becomes \"%s\", the line's first quoted string, not \"%s\"", what,
                   seen, shown(other, sizeof other, mine + 1, static_cast<size_t>(mine_end - mine - 1), 40));
        else
            add_at(cx, sl, at_index, ZB_OTHER_STRING, "put the string after the directive",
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
            add_at(cx, sl, cut_index, ZB_CUT_CHARACTER, "shorten the string",
                   "the %s is cut after 255 of its %d bytes, inside a UTF-8 character", what,
                   static_cast<int>(n));
        else
            add_at(cx, sl, cut_index, ZB_LONG_STRING, "shorten the string",
                   "the %s has %d bytes: the engine keeps the first 255", what,
                   static_cast<int>(n));
    }
    for (size_t i = 0; i < kept; ++i) {
        if (s[i] >= 0x80) {
            add_at(cx, sl, static_cast<size_t>(open + 1 - line) + i, ZB_NON_ASCII, nullptr,
                   "the %s holds non-ASCII bytes: the engine shows them in the ANSI code page, "
                   "not as UTF-8",
                   what);
            break;
        }
    }
    // close points at a double quote, so close + 1 is at most the line's NUL.
    // NOLINTNEXTLINE(clang-analyzer-alpha.security.ArrayBoundV2)
    if (close - 1 > open && close[-1] == '\\' && strchr(close + 1, '"') != nullptr)
        add_at(cx, sl, static_cast<size_t>(close - line), ZB_BACKSLASH, nullptr,
               "the %s ends at this double quote: a backslash does not escape it", what);
}

// A directive that starts in the tail of a full scanner line and ends in the
// head of the next.
void check_border(context* cx, const zb_scanner_line* prev, const zb_scanner_line* sl)
{
    for (const phrase& ph : k_phrases) {
        for (size_t split = 1; split < ph.length; ++split) {
            size_t rest = ph.length - split;
            if (rest > sl->length)
                continue;
            if (memcmp(prev->bytes + prev->length - split, ph.text, split) != 0 ||
                memcmp(sl->bytes, ph.text + split, rest) != 0)
                continue;
            add_at(cx, prev, prev->length - split, ZB_BORDER, "break the line before the directive",
                   "\"%s\" crosses the 511-byte border of a scanner line and is not seen", ph.text);
            return;
        }
    }
}

void check_hidden(context* cx, const zb_scanner_line* sl)
{
    size_t nul = strlen(sl->bytes);
    if (nul >= sl->length)
        return;
    for (size_t i = nul + 1; i < sl->length; ++i) {
        for (const phrase& ph : k_phrases) {
            if (i + ph.length <= sl->length && memcmp(sl->bytes + i, ph.text, ph.length) == 0) {
                add_at(cx, sl, i, ZB_NUL, "remove the NUL bytes",
                       "\"%s\" stands behind a NUL byte (column %d) and is not seen", ph.text,
                       static_cast<int>(sl->raw_at[nul] - sl->line_start + 1));
                return;
            }
        }
    }
}

void check_line(context* cx, const zb_scanner_line* sl, int first, int found)
{
    const char* line = sl->bytes;
    if (!first && (found & HOLDS_ADMINLOCK)) {
        size_t at = static_cast<size_t>(find(line, "func adminlock") - line);
        if (sl->line == 1)
            add_at(cx, sl, at, ZB_ADMINLOCK_LATE, "move it to the start of line 1",
                   "\"func adminlock\" lies beyond the first 511 bytes of line 1: it does nothing");
        else
            add_at(cx, sl, at, ZB_ADMINLOCK_LATE, "move it to line 1",
                   "\"func adminlock\" counts only on line 1: here it does nothing");
    }
    if ((found & HOLDS_TITLE) && !(found & HOLDS_WINDOW))
        add_at(cx, sl, static_cast<size_t>(find(line, "Title =") - line), ZB_TITLE_WITHOUT_WINDOW,
               "put it on the line with \"func window.new\"",
               "\"Title =\" counts only on a line with \"func window.new\": it sets no caption here");
    if ((found & HOLDS_WINDOW) && (found & HOLDS_TITLE))
        check_write(cx, sl, "Title =", "caption");
    if (found & HOLDS_TEXT)
        check_write(cx, sl, "window.text =", "text");
    near_miss(cx, sl, found);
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

int line_of(const unsigned char* raw, size_t at, size_t* line_start)
{
    int line = 1;
    *line_start = 0;
    for (size_t i = 0; i < at; ++i) {
        if (raw[i] == '\n') {
            ++line;
            *line_start = i + 1;
        }
    }
    return line;
}

void add_in_file(context* cx, size_t raw_at, int code, const char* fix, const char* message)
{
    size_t line_start = 0;
    int line = line_of(cx->raw, raw_at, &line_start);
    add(cx, line, static_cast<int>(raw_at - line_start + 1), raw_at, code, fix, "%s", message);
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
    if (x->line != y->line)
        return x->line < y->line ? -1 : 1;
    if (x->column != y->column)
        return x->column < y->column ? -1 : 1;
    if (x->code != y->code)
        return x->code < y->code ? -1 : 1;
    return x->sequence < y->sequence ? -1 : x->sequence > y->sequence;
}

}  // namespace

void zb_check(const unsigned char* raw, size_t length, const char* path, zb_report* report)
{
    memset(report, 0, sizeof *report);
    context cx = {report, raw, looks_utf16(raw, length)};

    // The scan result starts as the engine's does.
    reset_scan_result();
    g_relaunch_asked = 0;

    zb_plan* plan = &report->plan;
    zb_reader reader;
    zb_reader_init(&reader, raw, length);
    // Two line buffers: the border check looks at the previous one.
    static zb_scanner_line lines[2];
    int current = 0;
    int first = 1;
    int text_written = 0;
    size_t text_at = 0;
    while (zb_next_line(&reader, &lines[current])) {
        const zb_scanner_line* sl = &lines[current];
        const zb_scanner_line* prev = &lines[1 - current];
        scan_line(sl->bytes, first, record_relaunch_question);
        int found = directives_in_line(sl->bytes);
        if ((found & HOLDS_CONSOLE) && plan->console_line == 0)
            plan->console_line = sl->line;
        if ((found & HOLDS_WINDOW) && plan->window_line == 0)
            plan->window_line = sl->line;
        if ((found & HOLDS_WINDOW) && (found & HOLDS_TITLE))
            plan->title_line = sl->line;
        if (found & HOLDS_TEXT) {
            plan->text_line = sl->line;
            text_written = 1;
            text_at = sl->raw_at[find(sl->bytes, "window.text =") - sl->bytes];
        }
        if (!first && prev->length == 511 && prev->bytes[510] != '\n')
            check_border(&cx, prev, sl);
        check_line(&cx, sl, first, found);
        first = 0;
        current = 1 - current;
    }

    plan->elevation = g_relaunch_asked;
    plan->console = g_use_console;
    plan->window = g_use_window;
    memcpy(plan->title, g_window_title, sizeof plan->title);
    memcpy(plan->text, g_window_text, sizeof plan->text);

    if (cx.utf16) {
        // Which directives the writer meant: the text read as UTF-16.
        char meant[200] = "";
        char* ascii = static_cast<char*>(malloc(length / 2 + 1));
        if (ascii != nullptr) {
            int big_endian = raw[0] == 0xfe || (raw[0] == 0 && raw[1] != 0);
            size_t n = 0;
            for (size_t i = 0; i + 1 < length; i += 2) {
                unsigned char lo = raw[i + (big_endian ? 1 : 0)];
                unsigned char hi = raw[i + (big_endian ? 0 : 1)];
                ascii[n++] = hi == 0 && lo != 0 ? static_cast<char>(lo) : '?';
            }
            ascii[n] = '\0';
            size_t used = 0;
            for (const phrase& ph : k_phrases) {
                if (strstr(ascii, ph.text) != nullptr && used + ph.length + 8 < sizeof meant) {
                    int wrote = snprintf(meant + used, sizeof meant - used, "%s\"%s\"",
                                         used ? ", " : " (it holds ", ph.text);
                    used += wrote > 0 ? static_cast<size_t>(wrote) : 0;
                }
            }
            if (used)
                (void)snprintf(meant + used, sizeof meant - used, ")");
            free(ascii);
        }
        add(&cx, 1, 1, 0, ZB_UTF16, "save the script as ANSI or UTF-8",
            "the script is UTF-16 text: NUL bytes hide every directive%s", meant);
    }

    if (reader.end < length) {
        size_t i = reader.end;
        while (i < length && (raw[i] == 0x1a || raw[i] == '\r' || raw[i] == '\n' ||
                              raw[i] == ' ' || raw[i] == '\t'))
            ++i;
        if (i < length) {
            char message[120];
            (void)snprintf(message, sizeof message,
                     "the engine stops reading at this Ctrl+Z byte: the %llu bytes after it are ignored",
                     static_cast<unsigned long long>(length - reader.end - 1));
            add_in_file(&cx, reader.end, ZB_CTRL_Z, "remove the Ctrl+Z byte", message);
        }
    }

    for (size_t i = 0; i < reader.end && !cx.utf16; ++i) {
        if (raw[i] == '\r' && (i + 1 >= reader.end || raw[i + 1] != '\n')) {
            add_in_file(&cx, i, ZB_LONE_CR, "save with CR LF or LF line ends",
                        "a lone CR ends no line for the engine: the lines around it are one "
                        "scanner line");
            break;
        }
    }

    if (path != nullptr && !check_extension(path)) {
        size_t n = strlen(path);
        char seen[128];
        const char* dot = strrchr(path, '.');
        if (n >= 3 && same_ignoring_case(path + n - 3, ".zb", 3))
            add(&cx, 0, 0, 0, ZB_EXTENSION, "rename it to end in \".zb\"",
                "the engine refuses \"%s\": the extension must be \".zb\" in lower case",
                shown(seen, sizeof seen, path, n, 100));
        else
            add(&cx, 0, 0, 0, ZB_EXTENSION, "rename it to end in \".zb\"",
                "the engine runs only files whose name ends in \".zb\", not \"%s\"",
                shown(seen, sizeof seen, dot ? dot : path, strlen(dot ? dot : path), 40));
    }

    if (text_written && !plan->window)
        add_in_file(&cx, text_at, ZB_TEXT_WITHOUT_WINDOW, "add \"func window.new\"",
                    "the text is set, but no line has \"func window.new\": no window shows it");

    if (!plan->elevation && !plan->console && !plan->window)
        add(&cx, 0, 0, 0, ZB_NOTHING, nullptr,
            "the script asks for nothing: the engine reads it and ends without showing anything");

    if (report->count > 1)
        qsort(report->diagnostics, report->count, sizeof *report->diagnostics, compare_diagnostics);
}

void zb_report_free(zb_report* report)
{
    free(report->diagnostics);
    report->diagnostics = nullptr;
    report->count = report->capacity = 0;
}
