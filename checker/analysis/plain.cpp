// Plain pieces: most lines of a long script hold no quote, "=", comment
// mark or directive, and for them every check but the near misses of
// "func ..." has nothing to find. They take this short path, which gives
// what check_line gives them (the tests check scripts both ways).
#include <cstddef>

#include "internal.h"

int zb_plain_pieces = 1;

namespace zbc {

bool plain_piece(const context* cx, const piece* pc, size_t head_cut)
{
    const zb_scanner_line* sl = pc->sl;
    size_t n = static_cast<size_t>(pc->end - pc->line);
    if (!zb_plain_pieces || pc->first || pc->continued || pc->next != nullptr || pc->found != 0 || head_cut != 0 ||
        cx->utf16 || cx->carry_mark != nullptr || n != sl->length || n == 0 || pc->line[n - 1] != '\n')
        return false;
    // Eight bytes a look, the line end left out.
    const unsigned char* u = reinterpret_cast<const unsigned char*>(pc->line);
    const unsigned char* of = k_byte_classes.of;
    size_t i = 0;
    for (; i + 9 <= n; i += 8)
        if ((of[u[i]] | of[u[i + 1]] | of[u[i + 2]] | of[u[i + 3]] | of[u[i + 4]] | of[u[i + 5]] |
             of[u[i + 6]] | of[u[i + 7]]) & BYTE_SPECIAL)
            return false;
    for (; i + 1 < n; ++i)
        if (of[u[i]] & BYTE_SPECIAL)
            return false;
    // "rem" begins a comment only at the line's start.
    size_t s = 0;
    while (pc->line[s] == ' ' || pc->line[s] == '\t')
        ++s;
    return pc->line[s] != 'r' && pc->line[s] != 'R';
}

void check_plain(context* cx, const piece* pc)
{
    cx->miss_ends = 0;
    cx->window_meant = 0;
    bool unmeant = false;
    cx->split_from = check_split(cx, pc, &unmeant);
    // A directive is meant at the line's first word and at each word that
    // follows a near miss and blanks (intended_at); without quotes, marks
    // or directives nothing else makes one meant.
    const char* m = pc->masked;
    size_t n = static_cast<size_t>(pc->end - pc->line);
    size_t i = 0;
    for (;;) {
        while (i < n && (m[i] == ' ' || m[i] == '\t'))
            ++i;
        if (i >= n || !letter(m[i]) || !word_start_in(pc, i))
            break;
        size_t after = try_func(cx, pc, i);
        if (after == 0)
            break;
        note_miss(cx, i, after);
        i = after;
    }
    if (cx->split_from == SIZE_MAX && cx->miss_ends > 0 && unmeant)
        check_split(cx, pc, &unmeant);
    if (cx->window_meant)
        cx->window_missed = 1;
}

}  // namespace zbc
