// The UTF-16 reading of a script's raw bytes: whether the text is UTF-16,
// and which directives its writer meant (ZB012).
#include <cstring>

#include "internal.h"

namespace zbc {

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

}  // namespace zbc
