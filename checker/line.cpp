// The checks of one scanner piece: which directives it holds inside and
// outside quoted text, and the findings about where they stand.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "suppress.h"
#include "scan.h"

namespace zbc {

const phrase k_phrases[5] = {
    {"func adminlock", 14, HOLDS_ADMINLOCK}, {"func console", 12, HOLDS_CONSOLE},
    {"func window.new", 15, HOLDS_WINDOW},   {"Title =", 7, HOLDS_TITLE},
    {"window.text =", 13, HOLDS_TEXT},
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

// A silencing comment ("zbcheck: ignore ZB003") is data too: its words are
// never read as a near miss.
void mask_suppressions(piece* pc)
{
    size_t n = static_cast<size_t>(pc->end - pc->line);
    const unsigned char* m = reinterpret_cast<const unsigned char*>(pc->masked);
    for (size_t i = 0; i < n; ++i) {
        if (m[i] != 'z')
            continue;
        size_t length = zb_suppression_length(m + i, n - i);
        memset(pc->masked + i, '\x01', length);
        i += length;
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

namespace {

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

}  // namespace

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

}  // namespace zbc
