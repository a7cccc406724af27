// The string a line writes: ZB006, ZB007, ZB008, ZB009, ZB014, ZB019.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "scan.h"

namespace zbc {

namespace {

// The first double quote of a scanner line up to its first NUL, as an index.
const char* first_quote(const zb_scanner_line* sl)
{
    return strchr(sl->bytes, '"');
}


}  // namespace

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
}  // namespace zbc
