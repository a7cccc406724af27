// Codes by name, as comments, --ignore and the configuration write them
// (suppress.h).
#include "suppress.h"

// Only "ZB" in either letter case and exactly three digits pass, so "zb025" gives 25; 0 can mean
// failure because the table numbers its codes from 1.
int zb_code_named(const char* name, size_t length)
{
    if (length != 5 || (name[0] != 'Z' && name[0] != 'z') || (name[1] != 'B' && name[1] != 'b'))
        return 0;
    int code = 0;
    for (size_t i = 2; i < 5; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        code = code * 10 + (name[i] - '0');
    }
    return zb_code_title(code) != nullptr ? code : 0;
}

int zb_parse_code_list(const char* text, int* out, int max, const char** bad)
{
    int n = 0;
    const char* p = text;
    for (;;) {
        const char* end = p;
        while (*end != '\0' && *end != ',')
            ++end;
        int code = zb_code_named(p, static_cast<size_t>(end - p));
        // An empty item fails too, so "ZB001," is refused with bad at its end; max - 1 keeps a
        // slot for the closing 0, which a failed parse never writes.
        if (code == 0 || n >= max - 1) {
            *bad = p;
            return 0;
        }
        out[n++] = code;
        if (*end == '\0')
            break;
        p = end + 1;
    }
    out[n] = 0;
    return 1;
}
