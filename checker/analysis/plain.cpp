// Plain pieces: most lines of a long script hold no quote, "=", comment
// mark or directive, and for them every check but the near misses of
// "func ..." has nothing to find. They take this short path, which gives
// what check_line gives them (the tests check scripts both ways).
#include <cstddef>

#include "internal.h"

namespace zbc {

namespace {

[[gnu::always_inline]] inline bool special8(const unsigned char* u)
{
    const unsigned char* of = k_byte_classes.of;
    return ((of[u[0]] | of[u[1]] | of[u[2]] | of[u[3]] | of[u[4]] | of[u[5]] | of[u[6]] | of[u[7]]) &
            BYTE_SPECIAL) != 0;
}

}  // namespace

bool plain_piece(const context* cx, const piece* pc, size_t head_cut)
{
    size_t n = static_cast<size_t>(pc->end - pc->line);
    if (n < 2 || n != pc->sl->length || pc->line[n - 1] != '\n' ||
        (pc->found | pc->first | pc->continued) != 0 || pc->next != nullptr || head_cut != 0 ||
        !cx->plain_pieces || cx->utf16 || cx->carry.mark != nullptr)
        return false;
    // The bytes before the LF, eight a look (the last eight overlapping).
    const unsigned char* u = reinterpret_cast<const unsigned char*>(pc->line);
    size_t m = n - 1;
    if (m >= 8) {
        for (size_t i = 0; i + 8 < m; i += 8)
            if (special8(u + i))
                return false;
        if (special8(u + m - 8))
            return false;
    } else {
        for (size_t i = 0; i < m; ++i)
            if (k_byte_classes.of[u[i]] & BYTE_SPECIAL)
                return false;
    }
    // "rem" begins a comment only at the line's start.
    size_t s = 0;
    while (pc->line[s] == ' ' || pc->line[s] == '\t')
        ++s;
    return pc->line[s] != 'r' && pc->line[s] != 'R';
}

namespace {

// A directive is meant at the line's first word and at each word that
// follows a near miss and blanks (intended_at); without quotes, marks or
// directives nothing else makes one meant.
void plain_near_misses(context* cx, const piece* pc)
{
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
        note_miss(&cx->misses, i, after);
        i = after;
    }
}

}  // namespace

void check_plain(context* cx, const piece* pc)
{
    check_misses(cx, pc, plain_near_misses);
}

}  // namespace zbc
