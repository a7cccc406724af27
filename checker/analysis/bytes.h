// Words and bytes: the byte searches, copies and tests of every hot loop,
// inline so that each file can use them without a call, and the small
// tests over a line's bytes that bytes.cpp holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "check.h"

namespace zbc {

// --- Copies

// memcpy for the short copies of every line: the C runtime's own (Wine's
// msvcrt) moves a few bytes with the slow string instructions, and a line
// is copied several times over.
inline void copy_bytes(void* to, const void* from, size_t n)
{
    unsigned char* d = static_cast<unsigned char*>(to);
    const unsigned char* s = static_cast<const unsigned char*>(from);
    if (n > 64) {
        memcpy(d, s, n);
        return;
    }
    uint64_t x = 0;
    uint32_t y = 0;
    if (n >= 8) {
        // Eight bytes at a time, the last eight overlapping.
        for (size_t i = 0; i + 8 < n; i += 8) {
            memcpy(&x, s + i, 8);
            memcpy(d + i, &x, 8);
        }
        memcpy(&x, s + n - 8, 8);
        memcpy(d + n - 8, &x, 8);
    } else if (n >= 4) {
        memcpy(&y, s, 4);
        uint32_t z = 0;
        memcpy(&z, s + n - 4, 4);
        memcpy(d, &y, 4);
        memcpy(d + n - 4, &z, 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            d[i] = s[i];
    }
}

// --- Searches, classes and tests

const char* shown(char* out, size_t out_size, const char* bytes, size_t n, size_t max);
// The byte searches, inline: each is asked several times a line.
constexpr zb_u64 k_ones = 0x0101010101010101ull;
constexpr zb_u64 k_highs = 0x8080808080808080ull;

// The bytes of x equal to c, each as its high bit. A false mark can only
// stand above a true one, so the lowest mark is always right.
inline zb_u64 marks(zb_u64 x, unsigned char c)
{
    zb_u64 v = x ^ (k_ones * c);
    return (v - k_ones) & ~v & k_highs;
}

// The index of the first byte of p[0..n) that is a, b or c, n when none is:
// eight bytes at a time, as memchr would not be (the C runtime's own, Wine's
// msvcrt, looks at one byte per step), for the searches of every line.
inline size_t find_any(const unsigned char* p, size_t n, unsigned char a, unsigned char b,
                       unsigned char c)
{
    size_t i = 0;
    if (n < 8) {
        while (i < n && p[i] != a && p[i] != b && p[i] != c)
            ++i;
        return i;
    }
    zb_u64 x = 0;
    for (; n - i > 8; i += 8) {
        memcpy(&x, p + i, 8);
        zb_u64 m = marks(x, a) | marks(x, b) | marks(x, c);
        if (m != 0)
            return i + (__builtin_ctzll(m) >> 3);
    }
    // The last eight bytes, overlapping those already seen: none of them
    // holds a, b or c, so no false mark stands among them either.
    i = n - 8;
    memcpy(&x, p + i, 8);
    zb_u64 m = marks(x, a) | marks(x, b) | marks(x, c);
    return m != 0 ? i + (__builtin_ctzll(m) >> 3) : n;
}

// memchr.
inline const unsigned char* find_byte(const void* from, size_t n, unsigned char c)
{
    const unsigned char* p = static_cast<const unsigned char*>(from);
    size_t i = find_any(p, n, c, c, c);
    return i < n ? p + i : nullptr;
}

inline size_t find_either(const unsigned char* p, size_t n, unsigned char a, unsigned char b)
{
    return find_any(p, n, a, b, b);
}

// The first CR, LF or Ctrl+Z byte of p[0..n), n when none.
inline size_t ordinary_run(const unsigned char* p, size_t n)
{
    return find_any(p, n, '\r', '\n', 0x1a);
}

// The byte tests of every hot loop, here so that each file can inline them.
constexpr char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A table of what each byte is to a word, so that the tests above the
// tightest loops take one look each.
// BYTE_SPECIAL: a byte after which a piece is no plain one (plain_piece).
// BYTE_REST: a byte that a directive holds past its first four, where the
// part of one split over two lines can begin (check_split).
enum { BYTE_WORD = 1, BYTE_TOKEN = 2, BYTE_LETTER = 4, BYTE_SPECIAL = 8, BYTE_REST = 16 };
struct byte_classes {
    unsigned char of[256];
    unsigned char lower[256];  // lower() of each byte
};
constexpr byte_classes make_byte_classes()
{
    byte_classes t{};
    for (int c = 0; c < 256; ++c) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Quotes, silencing comments, "=", comment marks, control bytes
        // and all that is not ASCII: what only the full checks handle.
        bool special = c == '"' || c == 'z' || c == '=' || c == '/' || c == '#' || c == '-' ||
                       c == ';' || c == '\'' || c == ':' ||
                       (c < 0x20 && c != '\t') || c >= 0x7f;
        t.of[c] = static_cast<unsigned char>((word ? BYTE_WORD | BYTE_TOKEN : 0) |
                                             (c == '.' || c == '-' ? BYTE_TOKEN : 0) |
                                             (letter ? BYTE_LETTER : 0) | (special ? BYTE_SPECIAL : 0));
        t.lower[c] = static_cast<unsigned char>(lower(static_cast<char>(c)));
    }
    const char* const texts[] = {"func adminlock", "func console", "func window.new", "Title =",
                                 "window.text ="};
    for (const char* text : texts)
        for (const char* r = text + 4; *r != '\0'; ++r)
            if (*r != ' ')
                t.of[static_cast<unsigned char>(*r)] |= BYTE_REST;
    return t;
}
inline constexpr byte_classes k_byte_classes = make_byte_classes();

inline bool same_ignoring_case(const char* a, const char* b, size_t n)
{
    const unsigned char* lo = k_byte_classes.lower;
    for (size_t i = 0; i < n; ++i)
        if (lo[static_cast<unsigned char>(a[i])] != lo[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

// memcmp(a, b, n) == 0 for the few bytes of a name, without a call into the
// C runtime.
inline bool same_bytes(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

inline bool word_char(char c)
{
    return (k_byte_classes.of[static_cast<unsigned char>(c)] & BYTE_WORD) != 0;
}

inline bool token_char(char c)
{
    return (k_byte_classes.of[static_cast<unsigned char>(c)] & BYTE_TOKEN) != 0;
}

inline bool letter(char c)
{
    return (k_byte_classes.of[static_cast<unsigned char>(c)] & BYTE_LETTER) != 0;
}

// The bytes a word holds, letter case ignored, each as bit (byte & 63), as
// distance compares them. A name has at least as many bytes that a word
// lacks as the bits of its set that the word's set lacks, and each takes an
// edit: a name too many edits away is told by one look, before distance.
constexpr zb_u64 byte_set(const char* p, size_t n)
{
    zb_u64 set = 0;
    for (size_t i = 0; i < n; ++i)
        set |= 1ull << (lower(p[i]) & 63);
    return set;
}

inline bool may_be_within(zb_u64 word_set, zb_u64 name_set, int limit)
{
    zb_u64 lacking = name_set & ~word_set;
    for (int i = 0; i < limit && lacking != 0; ++i)
        lacking &= lacking - 1;
    return lacking == 0;
}

size_t blank_at(const char* p, const char* end);
// Past the blanks of p[from..n), any that blank_at knows; and the length of
// the blank that ends right before p[i], 0 when none. Inline for ASCII.
size_t skip_blanks_at(const char* p, size_t from, size_t n);
size_t wide_blank_before(const char* p, size_t i);
inline size_t skip_blanks(const char* p, size_t from, size_t n)
{
    size_t i = from;
    while (i < n && (p[i] == ' ' || p[i] == '\t'))
        ++i;
    return i < n && static_cast<unsigned char>(p[i]) >= 0x80 ? skip_blanks_at(p, i, n) : i;
}
inline size_t blank_before(const char* p, size_t i)
{
    if (i == 0)
        return 0;
    unsigned char c = static_cast<unsigned char>(p[i - 1]);
    if (c < 0x80)
        return c == ' ' || c == '\t' ? 1 : 0;
    return wide_blank_before(p, i);
}
size_t blank_run_at(const char* p, const char* end, bool* one_space);
// The run of blanks at p: its length, and whether it is exactly one space.
// Inline for the two cases of most words: none, and one space.
inline size_t blank_run(const char* p, const char* end, bool* one_space)
{
    if (p < end) {
        unsigned char c = static_cast<unsigned char>(p[0]);
        if (c < 0x80 && c != ' ' && c != '\t') {
            *one_space = false;
            return 0;
        }
        unsigned char after = p + 1 < end ? static_cast<unsigned char>(p[1]) : 0;
        if (c == ' ' && (p + 1 == end || (after < 0x80 && after != ' ' && after != '\t'))) {
            *one_space = true;
            return 1;
        }
    }
    return blank_run_at(p, end, one_space);
}
bool word_start(const char* line, const char* p);
size_t token_at(const char* p, const char* end);
size_t name_at(const char* p, const char* end);
int distance(const char* a, size_t na, const char* b, size_t nb, int cap = 4);
// Whether two tokens written apart are the name (length bytes), with or
// without its dot (dotless, or null for a name without one): "admin lock",
// "window new", "window. new".
bool joined_is(const char* a, size_t na, const char* b, size_t nb, const char* name, size_t length,
               const char* dotless);
size_t utf8_multibyte(const unsigned char* s, size_t n);
size_t curly_at(const char* p, const char* end);
const char* find_curly(const char* from, const char* end, size_t* length);

}  // namespace zbc
