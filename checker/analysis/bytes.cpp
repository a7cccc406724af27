// Words and bytes: the small tests over a line's bytes that every check uses.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "scan.h"

namespace zbc {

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

// Length of the blank at p (within end): what an editor draws as a blank
// or as nothing. A space, a tab, any other Unicode space separator in UTF-8
// (U+00A0, U+1680, U+2000 to U+200A, U+202F, U+205F, U+3000, as keyboards
// and input methods type them), the characters drawn as nothing (U+00AD,
// U+180E, U+200B to U+200D, U+2060 to U+2064, U+FEFF) and the fillers drawn
// as a blank (U+115F, U+1160, U+2800, U+3164, U+FFA0); in Windows-1252 0xA0
// and 0xAD, the only ones it has. 0 when there is none.
size_t blank_at(const char* p, const char* end)
{
    if (p >= end)
        return 0;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    unsigned char c = u[0];
    if (c == ' ' || c == '\t' || c == 0xa0 || c == 0xad)
        return 1;
    if (c < 0xc2 || c > 0xef)
        return 0;
    size_t left = static_cast<size_t>(end - p);
    if (c == 0xc2)
        return left >= 2 && (u[1] == 0xa0 || u[1] == 0xad) ? 2 : 0;
    if (left < 3)
        return 0;
    unsigned b = static_cast<unsigned>(u[1]) << 8 | u[2];
    bool space = false;
    switch (c) {
    case 0xe1:
        space = b == 0x9a80 || b == 0xa08e || b == 0x859f || b == 0x85a0;
        break;
    case 0xe2:
        space = (b >= 0x8080 && b <= 0x808d) || b == 0x80af || b == 0x819f || (b >= 0x81a0 && b <= 0x81a4) ||
                b == 0xa080;
        break;
    case 0xe3:
        space = b == 0x8080 || b == 0x85a4;
        break;
    case 0xef:
        space = b == 0xbbbf || b == 0xbea0;
        break;
    default:
        break;
    }
    return space ? 3 : 0;
}

// skip_blanks past its ASCII blanks.
size_t skip_blanks_at(const char* p, size_t from, size_t n)
{
    size_t i = from;
    for (;;) {
        while (i < n && (p[i] == ' ' || p[i] == '\t'))
            ++i;
        size_t b = i < n && static_cast<unsigned char>(p[i]) >= 0x80 ? blank_at(p + i, p + n) : 0;
        if (b == 0)
            return i;
        i += b;
    }
}

// blank_before for a byte that is not ASCII.
size_t wide_blank_before(const char* p, size_t i)
{
    // The longest first: the A0 of a UTF-8 no-break space, C2 A0, is one.
    for (size_t k = i < 3 ? i : 3; k > 0; --k)
        if (blank_at(p + i - k, p + i) == k)
            return k;
    return 0;
}

// blank_run past its two common cases: any run of any blanks.
size_t blank_run_at(const char* p, const char* end, bool* one_space)
{
    size_t n = 0;
    size_t count = 0;
    for (;;) {
        // Spaces and tabs, most blanks, without a call each, and eight
        // spaces at once.
        while (end - (p + n) >= 8 && memcmp(p + n, "        ", 8) == 0) {
            n += 8;
            count += 8;
        }
        while (p + n < end && (p[n] == ' ' || p[n] == '\t')) {
            ++n;
            ++count;
        }
        size_t b = blank_at(p + n, end);
        if (b == 0)
            break;
        n += b;
        ++count;
    }
    *one_space = count == 1 && p[0] == ' ';
    return n;
}

// A word begins at p: "title =" inside "subtitle =" is no near miss.
bool word_start(const char* line, const char* p)
{
    // p lies within the line, so p[-1] does when p is not its start.
    return p == line || !word_char(p[-1]);  // NOLINT(clang-analyzer-alpha.security.ArrayBoundV2)
}

// The token at p, at most k_token_max + 1 bytes: no name is longer, and a
// line of dashes or dotted words must not be walked again at each of its
// word starts.
const size_t k_token_max = 24;

size_t token_at(const char* p, const char* end)
{
    size_t n = 0;
    while (p + n < end && n <= k_token_max && token_char(p[n]))
        ++n;
    return n;
}

// A name as the writer may have typed it: a token in which a comma,
// semicolon, slash or colon between two letters stands for the dot
// ("window,new").
size_t name_at(const char* p, const char* end)
{
    if (p >= end)
        return 0;
    size_t left = static_cast<size_t>(end - p);
    size_t most = left < k_token_max + 1 ? left : k_token_max + 1;
    size_t n = 0;
    while (n < most) {
        char c = p[n];
        if (token_char(c)) {
            ++n;
            continue;
        }
        bool stand_in = (c == ',' || c == ';' || c == '/' || c == ':') && n > 0 &&
                        word_char(p[n - 1]) && n + 1 < left && word_char(p[n + 1]);
        if (!stand_in)
            break;
        ++n;
    }
    return n;
}

// Optimal string alignment distance, letter case ignored; cap (at most 4)
// or more is reported as cap. Past their common start and end, the bytes
// the words share bound it from below first. Then only the cells within
// cap - 1 of the diagonal can hold less than cap, so only they are
// computed, each capped, and the walk ends once two rows in a row hold
// nothing less: the near-miss search asks this of every word where a
// directive is meant, with the cap just past the distance it accepts.
namespace {

// The distance of what is left once the common ends are gone (both words
// not empty, their first and their last bytes differing), in a frame of its
// own: the quick answers need none of its tables.
[[gnu::noinline]] int distance_within(const char* a, size_t na, const char* b, size_t nb, int cap)
{
    const size_t band = static_cast<size_t>(cap - 1);
    char la[16];
    char lb[16];
    // Each edit takes at most one byte off what either word holds beyond the
    // bytes they share: more than cap - 1 such bytes are too many edits. The
    // bytes are counted by their low 6 bits; bytes that share them count as
    // shared, which only makes the bound lower. First by which bytes occur
    // at all (a byte that the other word lacks takes an edit of its own),
    // without a table to clear: most words asked about fail there.
    zb_u64 in_a = 0;
    zb_u64 in_b = 0;
    for (size_t i = 0; i < na; ++i) {
        la[i] = lower(a[i]);
        in_a |= 1ull << (la[i] & 63);
    }
    for (size_t j = 0; j < nb; ++j) {
        lb[j] = lower(b[j]);
        in_b |= 1ull << (lb[j] & 63);
    }
    size_t lacking_a = 0;
    size_t lacking_b = 0;
    for (size_t i = 0; i < na; ++i)
        lacking_a += (in_b >> (la[i] & 63) & 1) == 0;
    for (size_t j = 0; j < nb; ++j)
        lacking_b += (in_a >> (lb[j] & 63) & 1) == 0;
    if (lacking_a > band || lacking_b > band)
        return cap;
    unsigned char held[64] = {};
    for (size_t i = 0; i < na; ++i)
        ++held[la[i] & 63];
    size_t shared = 0;
    for (size_t j = 0; j < nb; ++j) {
        unsigned char& h = held[lb[j] & 63];
        if (h != 0) {
            --h;
            ++shared;
        }
    }
    if (na - shared > band || nb - shared > band)
        return cap;
    int d[17][17];
    for (size_t j = 0; j <= nb; ++j)
        d[0][j] = j < band + 1 ? static_cast<int>(j) : cap;
    bool low_before = true;  // the row before holds a cell under cap
    for (size_t i = 1; i <= na; ++i) {
        size_t from = i > band ? i - band : 1;
        size_t to = i + band < nb ? i + band : nb;
        // The cells just outside the band, as the band's neighbours read them.
        d[i][from - 1] = from - 1 == 0 ? (i < band + 1 ? static_cast<int>(i) : cap) : cap;
        if (to < nb)
            d[i][to + 1] = cap;
        bool low = d[i][from - 1] < cap;
        for (size_t j = from; j <= to; ++j) {
            int cost = la[i - 1] == lb[j - 1] ? 0 : 1;
            int best = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < best)
                best = d[i][j - 1] + 1;
            if (d[i - 1][j - 1] + cost < best)
                best = d[i - 1][j - 1] + cost;
            if (i > 1 && j > 1 && la[i - 1] == lb[j - 2] && la[i - 2] == lb[j - 1] &&
                d[i - 2][j - 2] + 1 < best)
                best = d[i - 2][j - 2] + 1;
            d[i][j] = best < cap ? best : cap;
            low = low || best < cap;
        }
        if (!low && !low_before)
            return cap;
        low_before = low;
    }
    return d[na][nb];
}

}  // namespace

int distance(const char* a, size_t na, const char* b, size_t nb, int cap)
{
    const size_t band = static_cast<size_t>(cap - 1);
    if (na > 16 || nb > 16 || (na > nb ? na - nb : nb - na) > band)
        return cap;
    // A common start and end take no edit.
    while (na > 0 && nb > 0 && lower(a[0]) == lower(b[0])) {
        ++a, ++b;
        --na, --nb;
    }
    while (na > 0 && nb > 0 && lower(a[na - 1]) == lower(b[nb - 1]))
        --na, --nb;
    if (na == 0 || nb == 0)
        return static_cast<int>(na + nb);  // at most cap - 1: their lengths differ by that
    // One or two bytes each, first and last differing: one edit for one
    // byte each or two swapped ("fucn"), else two.
    if (na <= 2 && nb <= 2) {
        int d = na == 1 && nb == 1 ? 1
                : na == 2 && nb == 2 && lower(a[0]) == lower(b[1]) && lower(a[1]) == lower(b[0]) ? 1
                                                                                              : 2;
        return d < cap ? d : cap;
    }
    return distance_within(a, na, b, nb, cap);
}

// Whether two tokens written apart are the name, with or without its dot:
// "admin lock", "window new", "window. new".
bool joined_is(const char* a, size_t na, const char* b, size_t nb, const char* name, size_t length,
               const char* dotless)
{
    size_t n = na + nb;
    auto spells = [&](const char* text) {
        return same_ignoring_case(a, text, na) && same_ignoring_case(b, text + na, nb);
    };
    return (n == length && spells(name)) || (dotless != nullptr && n + 1 == length && spells(dotless));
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
}  // namespace zbc
