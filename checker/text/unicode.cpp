// Raw bytes as Unicode text (unicode.h).
#include "unicode.h"

namespace zbt {

namespace {

// U+0080 to U+009F in Windows-1252; 0 where the code page has nothing.
const unsigned short k_cp1252_high[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178,
};

}  // namespace

// Reads p[0] before looking at n, so n must be at least 1; the loops here call it only while bytes
// remain. A sequence cut off by n gives 0, like a malformed one.
size_t utf8_length(const unsigned char* p, size_t n)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (c >= 0xc2 && c <= 0xdf)
        return n >= 2 && (p[1] & 0xc0) == 0x80 ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        // The second byte's range narrows for two leads: after 0xE0 anything below 0xA0 would be
        // overlong, and after 0xED anything above 0x9F would encode a surrogate.
        unsigned char lo = c == 0xe0 ? 0xa0 : 0x80;
        unsigned char hi = c == 0xed ? 0x9f : 0xbf;
        return n >= 3 && p[1] >= lo && p[1] <= hi && (p[2] & 0xc0) == 0x80 ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF.
        unsigned char lo = c == 0xf0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xf4 ? 0x8f : 0xbf;
        return n >= 4 && p[1] >= lo && p[1] <= hi && (p[2] & 0xc0) == 0x80 && (p[3] & 0xc0) == 0x80
                   ? 4
                   : 0;
    }
    return 0;
}

bool is_utf8(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n;) {
        size_t k = utf8_length(p + i, n - i);
        if (k == 0)
            return false;
        i += k;
    }
    return true;
}

unsigned cp1252_char(unsigned char b)
{
    if (b >= 0x80 && b < 0xa0 && k_cp1252_high[b - 0x80] != 0)
        return k_cp1252_high[b - 0x80];
    return b;
}

int cp1252_byte(unsigned cp)
{
    if (cp < 0x100)
        return static_cast<int>(cp);  // Latin-1 reads 0x80 to 0x9F so
    for (int i = 0; i < 32; ++i)
        if (k_cp1252_high[i] == cp)
            return 0x80 + i;
    return -1;
}

void append_utf8(std::string& out, unsigned cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

unsigned utf8_code_point(const unsigned char* p, size_t k)
{
    // The mask below would be 0x3f for k = 1 and turn "A" (0x41) into 1.
    if (k == 1)
        return p[0];
    // The mask keeps the lead's payload bits. For E2 82 AC, k = 3 gives mask 0x0f and cp 2; the
    // next bytes make it 0x82, then 0x20AC.
    unsigned cp = p[0] & (0x7f >> k);
    for (size_t j = 1; j < k; ++j)
        cp = (cp << 6) | (p[j] & 0x3f);
    return cp;
}

std::string from_cp1252(const unsigned char* p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        append_utf8(out, cp1252_char(p[i]));
    return out;
}

std::string as_unicode(const unsigned char* p, size_t n)
{
    // The choice covers the whole range: one malformed byte sends every byte through Windows-1252,
    // even those that form valid sequences. Empty input counts as UTF-8.
    if (is_utf8(p, n))
        return std::string(reinterpret_cast<const char*>(p), n);
    return from_cp1252(p, n);
}

zb_u64 utf16_units(const unsigned char* p, size_t n, bool utf8)
{
    if (!utf8)
        return n;
    zb_u64 units = 0;
    for (size_t i = 0; i < n;) {
        size_t k = utf8_length(p + i, n - i);
        // A stray byte counts one unit and the scan resumes at the next byte; a step of 0 would
        // loop forever.
        if (k == 0)
            k = 1;
        units += utf16_units_of(k);
        i += k;
    }
    return units;
}

}  // namespace zbt
