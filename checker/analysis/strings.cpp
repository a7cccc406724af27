// The string a line writes, caption or text: ZB006, ZB007, ZB008, ZB009,
// ZB014 and ZB019, one function each.
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "scan.h"

namespace zbc {

namespace {

// The first double quote of a scanner line up to its first NUL.
const char* first_quote(const zb_scanner_line* sl)
{
    return strchr(sl->bytes, '"');
}

// The index after the last byte of the piece's text that is not a blank or
// a line end: where a missing closing quote goes.
size_t text_end(const piece* pc)
{
    size_t e = static_cast<size_t>(pc->end - pc->line);
    while (e > 0 && (pc->line[e - 1] == '\n' || pc->line[e - 1] == '\r' ||
                     pc->line[e - 1] == ' ' || pc->line[e - 1] == '\t'))
        --e;
    return e;
}

// Whether the line from byte from on may come out of quoted text, as an
// edit that closes a string makes it: only when it is blanks or a comment
// without a directive, where nothing new can be found.
bool quiet_after(const piece* pc, size_t from)
{
    const char* p = pc->line + from;
    while (p < pc->end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    if (p == pc->end)
        return pc->next == nullptr;
    if (strncmp(p, "//", 2) != 0 && strncmp(p, "--", 2) != 0 && *p != '#')
        return false;
    for (const phrase& ph : k_phrases)
        if (strstr(p, ph.text) != nullptr)
            return false;
    return pc->next == nullptr;
}

}  // namespace

bool nuls_removed_keep(const piece* pc, size_t from, size_t to, int named)
{
    // A line that goes on in another piece would be cut elsewhere.
    const zb_scanner_line* sl = pc->sl;
    if (pc->next != nullptr || pc->continued)
        return false;
    char edited[512];
    size_t k = 0;
    for (size_t j = 0; j < sl->length; ++j)
        if (j < from || j >= to || sl->bytes[j] != '\0')
            edited[k++] = sl->bytes[j];
    edited[k] = '\0';
    if (named & HOLDS_WINDOW)
        named |= HOLDS_TITLE;
    int before = directives_in_line(sl->bytes);
    int after = directives_in_line(edited);
    if (((before ^ after) & ~named) != 0)
        return false;
    char was[256];
    char now[256];
    extract_string_content(sl->bytes, was, sizeof was);
    extract_string_content(edited, now, sizeof now);
    if (strcmp(was, now) == 0)
        return true;
    const char* open = strchr(edited, '"');
    const char* close = open != nullptr ? strchr(open + 1, '"') : nullptr;
    if (close != nullptr && close - open - 1 > 255)
        return false;
    size_t n = strlen(now);
    for (size_t j = 0; j < n; ++j)
        if (utf8_multibyte(reinterpret_cast<const unsigned char*>(now + j), n - j) != 0)
            return false;
    int both = HOLDS_WINDOW | HOLDS_TITLE;
    bool title = (after & both) == both || (before & both) == both;
    bool text = ((before | after) & HOLDS_TEXT) != 0;
    return !(title && !(named & HOLDS_TITLE)) && !(text && !(named & HOLDS_TEXT));
}

namespace {

// ZB006: the line's first quoted string is not the one after the directive.
void report_other_string(context* cx, const piece* pc, size_t at_index, size_t written,
                         const char* directive, const char* what, const char* open, size_t n)
{
    const char* at = pc->line + at_index;
    const char* mine = strchr(at + written, '"');
    const char* mine_end = mine ? strchr(mine + 1, '"') : nullptr;
    char seen[128];
    char other[128];
    shown(seen, sizeof seen, open + 1, n, 40);
    span s = covering(written);
    if (mine_end) {
        size_t mine_n = static_cast<size_t>(mine_end - mine - 1);
        if (mine_n == n && memcmp(mine + 1, open + 1, n) == 0)
            return;  // both strings alike: the one meant is the one used
        add_finding_at(&cx->store, pc->sl, at_index, s, ZB_OTHER_STRING, "put each directive on a line of its own",
                       "the %s becomes \"%s\", the line's first quoted string, not \"%s\"", what, seen,
                       shown(other, sizeof other, mine + 1, mine_n, 40));
    } else {
        add_finding_at(&cx->store, pc->sl, at_index, s, ZB_OTHER_STRING, "put the string after the directive",
                       "the %s becomes \"%s\", the line's first quoted string, which stands before \"%s\"",
                       what, seen, directive);
    }
}

// The fix of ZB007 on a line without a double quote: what follows the
// directive, up to the line's end or a comment mark after a blank, between
// double quotes. No edit where that holds another directive or near miss,
// would give the line's other string directive this string too, or a
// finding of its own (UTF-8, more than 255 bytes), or the line goes on in
// another piece.
span quoting_edit(const context* cx, const piece* pc, size_t at_index, size_t length,
                  char (&text)[160])
{
    size_t from = at_index + length;
    size_t end = text_end(pc);
    bool both = (pc->found & HOLDS_TEXT) && (pc->found & HOLDS_WINDOW) && (pc->found & HOLDS_TITLE);
    if (pc->next != nullptr || pc->continued || both || end < from)
        return covering(length);
    size_t start = from;
    while (start < end && (pc->line[start] == ' ' || pc->line[start] == '\t'))
        ++start;
    for (size_t j = start; j + 1 < end; ++j)
        if ((pc->line[j] == ' ' || pc->line[j] == '\t') &&
            (pc->line[j + 1] == '#' || strncmp(pc->line + j + 1, "//", 2) == 0 ||
             strncmp(pc->line + j + 1, "--", 2) == 0)) {
            end = j;
            break;
        }
    while (end > start && (pc->line[end - 1] == ' ' || pc->line[end - 1] == '\t'))
        --end;
    size_t n = end - start;
    if (n > 150)
        return covering(length);
    for (size_t j = start; j < end; ++j)
        if (pc->line[j] == '\0' || utf8_multibyte(reinterpret_cast<const unsigned char*>(pc->line + j), end - j))
            return covering(length);
    for (const phrase& ph : k_phrases) {
        // Past the string too: after a quoted string a comment mark counts,
        // and a directive behind it would read as commented out (ZB025).
        if (strstr(pc->line + start, ph.text) != nullptr)
            return covering(length);
    }
    // Nor where it would quote a near miss, or a caption whose window line
    // is only a near miss.
    if (pc->line[at_index] == 'T' && !(pc->found & HOLDS_WINDOW))
        return covering(length);
    for (int k = 0; k < cx->misses.ends; ++k)
        if (cx->misses.start[k] < end && cx->misses.end[k] > start)
            return covering(length);
    (void)snprintf(text, sizeof text, " \"%.*s\"", static_cast<int>(n), pc->line + start);
    return replacing(length, from, end - from, text);
}

// ZB007 on a line without a straight double quote the engine sees.
void report_no_quote(context* cx, const piece* pc, size_t at_index, size_t written,
                     const char* what)
{
    char number[24];
    char seen[128];
    const char* line = pc->line;
    span s = covering(written);
    const char* next_quote = pc->next ? first_quote(pc->next) : nullptr;
    size_t curly_length = 0;
    const char* curly = find_curly(line + at_index, pc->end, &curly_length);
    // A quote behind a NUL byte, which ends the engine's search.
    const zb_scanner_line* sl = pc->sl;
    size_t nul = static_cast<size_t>(pc->end - line);
    const void* hidden = nul < sl->length ? memchr(sl->bytes + nul, '"', sl->length - nul) : nullptr;
    // The string alone at the start of the next line, the directive ending its own.
    const zb_scanner_line* nx = pc->following;
    size_t nx_at = nx != nullptr && pc->next == nullptr && text_end(pc) == at_index + written
                       ? skip_blanks(nx->bytes, 0, nx->length)
                       : SIZE_MAX;
    bool string_below = nx != nullptr && nx_at < nx->length && nx->bytes[nx_at] == '"';
    if (hidden != nullptr) {
        size_t quote = static_cast<size_t>(static_cast<const char*>(hidden) - sl->bytes);
        char kept[160];
        int named = what[0] == 'c' ? HOLDS_TITLE : HOLDS_TEXT;
        span fix = nuls_removed_keep(pc, nul, quote, named) ? without_nuls(sl, 1, nul, quote, kept) : covering(1);
        add_finding_at(&cx->store, sl, nul, fix, ZB_NO_STRING, "remove the NUL bytes",
                       "the %s's double quote (column %s) stands behind this NUL byte, where the engine's "
                       "search ends: the %s becomes empty",
                       what, zb_u64_text(number, column_of(sl, quote)), what);
    } else if (string_below) {
        add_finding_at(&cx->store, sl, at_index, s, ZB_NO_STRING,
                       "join the lines: the string must stand on the directive's line",
                       "this line sets the %s but holds no double quote: the %s becomes empty; its string "
                       "stands on the next line, which the engine reads apart",
                       what, what);
    } else if (next_quote != nullptr) {
        add_finding_at(&cx->store, pc->sl, at_index, s, ZB_NO_STRING,
                       "keep the directive and its string within one 511-byte piece",
                       "this line sets the %s, but its double quote (column %s) lies past the "
                       "511-byte border, in another scanner piece: the %s becomes empty",
                       what,
                       zb_u64_text(number,
                                   column_of(pc->next, static_cast<size_t>(next_quote - pc->next->bytes))),
                       what);
    } else if (pc->continued && cx->carry.quote != 0) {
        add_finding_at(&cx->store, pc->sl, at_index, s, ZB_NO_STRING,
                       "keep the directive and its string within one 511-byte piece",
                       "this line sets the %s, but its double quote (column %s) lies before the "
                       "511-byte border, in another scanner piece: the %s becomes empty",
                       what, zb_u64_text(number, cx->carry.quote), what);
    } else if (curly != nullptr) {
        // Both curly quotes straightened in one edit, when the second is there.
        size_t ci = static_cast<size_t>(curly - line);
        size_t second_length = 0;
        const char* second = find_curly(curly + curly_length, pc->end, &second_length);
        span fix = covering(curly_length);
        char straight[160];
        const char* inside = curly + curly_length;
        size_t middle = second != nullptr && second >= inside ? static_cast<size_t>(second - inside) : 0;
        if (second != nullptr && second >= inside && middle + 3 < sizeof straight &&
            quiet_after(pc, static_cast<size_t>(second - line) + second_length)) {
            (void)snprintf(straight, sizeof straight, "\"%.*s\"", static_cast<int>(middle), inside);
            fix = replacing(curly_length, ci,
                            static_cast<size_t>(second - curly) + second_length, straight);
        }
        add_finding_at(&cx->store, pc->sl, ci, fix, ZB_NO_STRING, "write straight double quotes: \"...\"",
                       "this line sets the %s with curly quotes (%s), which are not the double "
                       "quote \": the %s becomes empty",
                       what, shown(seen, sizeof seen, curly, curly_length, 3), what);
    } else {
        char quoted[160];
        add_finding_at(&cx->store, pc->sl, at_index, quoting_edit(cx, pc, at_index, written, quoted), ZB_NO_STRING,
                       "write the string between double quotes",
                       "this line sets the %s but holds no double quote: the %s becomes empty", what,
                       what);
    }
}

// ZB007 for a double quote that the engine sees no second one for.
void report_unclosed(context* cx, const piece* pc, const char* open, const char* what)
{
    char number[24];
    char seen[128];
    const zb_scanner_line* sl = pc->sl;
    size_t open_index = static_cast<size_t>(open - pc->line);
    size_t after_length = 0;
    const char* curly_after = find_curly(open + 1, pc->end, &after_length);
    const char* next_quote = pc->next ? first_quote(pc->next) : nullptr;
    // The engine's search ends at a NUL: a double quote behind it closes nothing.
    size_t nul = static_cast<size_t>(pc->end - pc->line);
    const void* hidden = nul < sl->length ? memchr(sl->bytes + nul, '"', sl->length - nul) : nullptr;
    if (hidden != nullptr) {
        size_t quote = static_cast<size_t>(static_cast<const char*>(hidden) - sl->bytes);
        char kept[160];
        int named = what[0] == 'c' ? HOLDS_TITLE : HOLDS_TEXT;
        span s = nuls_removed_keep(pc, nul, quote, named) ? without_nuls(sl, 1, nul, quote, kept) : covering(1);
        add_finding_at(&cx->store, sl, nul, s, ZB_NO_STRING, "remove the NUL bytes",
                       "the %s's closing double quote (column %s) stands behind this NUL byte, where "
                       "the engine's search ends: the %s becomes empty",
                       what, zb_u64_text(number, column_of(sl, quote)), what);
    } else if (next_quote != nullptr) {
        add_finding_at(&cx->store, sl, open_index, covering(1), ZB_NO_STRING,
                       "keep the directive and its string within one 511-byte piece",
                       "this double quote is closed only past the 511-byte border (column %s), in "
                       "another scanner piece: the %s becomes empty",
                       zb_u64_text(number,
                                   column_of(pc->next, static_cast<size_t>(next_quote - pc->next->bytes))),
                       what);
    } else if (curly_after != nullptr) {
        size_t ci = static_cast<size_t>(curly_after - pc->line);
        span s = quiet_after(pc, ci + after_length) ? replacing(1, ci, after_length, "\"") : covering(1);
        add_finding_at(&cx->store, sl, open_index, s, ZB_NO_STRING,
                       "write straight double quotes: \"...\"",
                       "this double quote is closed by a curly quote (%s), which is not the double "
                       "quote \": the %s becomes empty",
                       shown(seen, sizeof seen, curly_after, after_length, 3), what);
    } else {
        // The quote goes at the end of the line's text, unless the line
        // goes on in another piece or the string would give a finding of
        // its own (more than 255 bytes, UTF-8).
        size_t end = text_end(pc);
        bool plain = end > open_index && end - open_index - 1 <= 255;
        for (size_t j = open_index + 1; plain && j < end; ++j)
            plain = utf8_multibyte(reinterpret_cast<const unsigned char*>(pc->line + j), end - j) == 0;
        span s = pc->next == nullptr && plain ? replacing(1, end, 0, "\"") : covering(1);
        add_finding_at(&cx->store, sl, open_index, s, ZB_NO_STRING, "close the quote on this line",
                       "this double quote is not closed within its scanner line: the %s becomes empty",
                       what);
    }
}

// ZB008 and ZB009: more than 255 bytes, perhaps cut inside a character.
void report_long(context* cx, const piece* pc, const char* open, size_t n, const char* what)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(open + 1);
    size_t kept = 255;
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
    size_t cut_index = static_cast<size_t>(open + 1 - pc->line) + 255;
    if (cut_character)
        add_finding_at(&cx->store, pc->sl, cut_index, covering(n - 255), ZB_CUT_CHARACTER, "shorten the string",
                       "the %s is cut after 255 of its %d bytes, inside a UTF-8 character", what,
                       static_cast<int>(n));
    else
        add_finding_at(&cx->store, pc->sl, cut_index, covering(n - 255), ZB_LONG_STRING, "shorten the string",
                       "the %s has %d bytes: the engine keeps the first 255", what, static_cast<int>(n));
}

// ZB014: a string that is UTF-8 text. A string with a byte that cannot
// stand in UTF-8 was saved in the ANSI code page and shows as written.
void report_utf8(context* cx, const piece* pc, const char* open, size_t n, const char* what)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(open + 1);
    size_t first = n;
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        size_t m = utf8_multibyte(s + i, n - i);
        if (m == 0)
            return;
        if (first == n)
            first = i;
        i += m;
    }
    if (first == n)
        return;
    add_finding_at(&cx->store, pc->sl, static_cast<size_t>(open + 1 - pc->line) + first,
                   covering(utf8_multibyte(s + first, n - first)), ZB_NON_ASCII, nullptr,
                   "the %s holds UTF-8 bytes: the engine shows them in the ANSI code page, as other "
                   "characters",
                   what);
}

// The fix of ZB019: the double quotes meant inside the string become single
// quotes, from the one that ends it early (with its backslash) to the line's
// last double quote, the end the writer meant. No edit where another double
// quote stands between, or where the longer string would give a finding of
// its own (more than 255 bytes, UTF-8).
span unescape_edit(const piece* pc, const char* open, size_t length, size_t from,
                   char (&text)[160])
{
    const char* last = strrchr(pc->line, '"');
    size_t k = 0;
    for (const char* p = pc->line + from; p < last; ++p) {
        if (k + 2 >= sizeof text || static_cast<unsigned char>(*p) >= 0x80)
            return covering(length);
        // A pair whose second quote is the last would leave the rest of the
        // line out of quoted text: no edit then (the bare quote below).
        if ((p[0] == '\\' || p[0] == '"') && p[1] == '"' && p + 1 < last) {
            text[k++] = '\'';
            ++p;
            continue;
        }
        if (p[0] == '"')
            return covering(length);
        text[k++] = *p;
    }
    text[k] = '\0';
    if (static_cast<size_t>(pc->line + from - open - 1) + k > 255)
        return covering(length);
    return replacing(length, from, static_cast<size_t>(last - pc->line) - from, text);
}

// ZB019: an escape the engine does not know ends the string early.
void report_escape(context* cx, const piece* pc, const char* open, const char* close,
                   const char* what)
{
    char seen[128];
    char text[160];
    size_t close_index = static_cast<size_t>(close - pc->line);
    // close points at a double quote after open, so close + 1 is at most the
    // line's NUL and close - 1 is within the line.
    // NOLINTNEXTLINE(clang-analyzer-alpha.security.ArrayBoundV2)
    if (close[1] == '"') {
        add_finding_at(&cx->store, pc->sl, close_index, unescape_edit(pc, open, 2, close_index, text), ZB_BACKSLASH,
                       "use single quotes inside a caption or text",
                       "the %s ends at this double quote: a doubled double quote does not escape it, "
                       "and the %s becomes \"%s\"",
                       what, what,
                       shown(seen, sizeof seen, open + 1, static_cast<size_t>(close - open - 1), 40));
        return;
    }
    // NOLINTNEXTLINE(clang-analyzer-alpha.security.ArrayBoundV2)
    if (close - 1 > open && close[-1] == '\\' && strchr(close + 1, '"') != nullptr)
        add_finding_at(&cx->store, pc->sl, close_index, unescape_edit(pc, open, 1, close_index - 1, text),
                       ZB_BACKSLASH, "use single quotes inside a caption or text",
                       "the %s ends at this double quote: a backslash does not escape it", what);
}

}  // namespace

namespace {
void check_write_at_each(context* cx, const piece* pc, size_t at_index, size_t written,
                         const char* directive, const char* what, bool near_miss, const char* open,
                         const char* close);
}  // namespace

// The checks of one string that a line writes: the caption (what "caption")
// or the text; at_index is where its directive stands, as written bytes
// long (a near miss checked as if it were right: then the string need not
// follow it, as the near miss's own fix sees to that).
void check_write_at(context* cx, const piece* pc, size_t at_index, size_t written,
                    const char* directive, const char* what, bool near_miss)
{
    const char* line = pc->line;
    const char* open = strchr(line, '"');
    const char* close = open ? strchr(open + 1, '"') : nullptr;
    // A line that sets the other string too gives both the one string: an
    // edit of it would change the other as well, which its finding does not
    // name (a caption checked as if its window were right included).
    bool caption = what[0] == 'c';
    bool other_set = caption ? (pc->found & HOLDS_TEXT) != 0
                             : (pc->found & (HOLDS_WINDOW | HOLDS_TITLE)) == (HOLDS_WINDOW | HOLDS_TITLE);
    if (other_set) {
        zb_report* r = cx->store.report;
        size_t before = r->count;
        check_write_at_each(cx, pc, at_index, written, directive, what, near_miss, open, close);
        for (size_t i = before; i < r->count; ++i)
            r->diagnostics[i].has_edit = 0;
        return;
    }
    check_write_at_each(cx, pc, at_index, written, directive, what, near_miss, open, close);
}

namespace {

void check_write_at_each(context* cx, const piece* pc, size_t at_index, size_t written,
                         const char* directive, const char* what, bool near_miss, const char* open,
                         const char* close)
{
    const char* line = pc->line;
    if (open == nullptr) {
        report_no_quote(cx, pc, at_index, written, what);
        return;
    }
    if (close == nullptr) {
        report_unclosed(cx, pc, open, what);
        return;
    }
    size_t n = static_cast<size_t>(close - open - 1);
    if (open < line + at_index) {
        if (near_miss)
            return;
        report_other_string(cx, pc, at_index, written, directive, what, open, n);
    }
    if (n > 255)
        report_long(cx, pc, open, n, what);
    report_utf8(cx, pc, open, n, what);
    report_escape(cx, pc, open, close, what);
}

}  // namespace

void check_write(context* cx, const piece* pc, const char* directive, const char* what)
{
    check_write_at(cx, pc, directive_index(pc, directive), strlen(directive), directive, what, false);
}

}  // namespace zbc
