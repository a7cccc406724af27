// Opening a file of the run, and whether the engine could take its name.
#include <cstring>

#include "files.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef _WIN32

FILE* open_input(const input_file& f)
{
    return _wfopen(f.wide.c_str(), L"rb");
}

bool name_fits_ansi(const input_file& f)
{
    if (GetACP() == CP_UTF8)
        return true;
    BOOL lost = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, f.wide.c_str(), -1, nullptr, 0, nullptr, &lost);
    return n > 0 && !lost;
}

#else

FILE* open_input(const input_file& f)
{
    return fopen(f.name.c_str(), "rb");
}

namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9f (0: none).
const unsigned short k_1252_high[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178,
};

bool in_1252(unsigned long c)
{
    if (c < 0x80 || (c >= 0xa0 && c <= 0xff))
        return true;
    for (unsigned short h : k_1252_high)
        if (h != 0 && h == c)
            return true;
    return false;
}

}  // namespace

bool name_fits_ansi(const input_file& f)
{
    // A name that is not UTF-8 is bytes the native program cannot judge.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(f.name.c_str());
    while (*p) {
        unsigned long c = *p;
        size_t n = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
        if (n == 0)
            return true;
        if (n > 1)
            c &= 0x3fu >> (n - 1);
        for (size_t k = 1; k < n; ++k) {
            if ((p[k] & 0xc0) != 0x80)
                return true;
            c = (c << 6) | (p[k] & 0x3f);
        }
        if (!in_1252(c))
            return false;
        p += n;
    }
    return true;
}

#endif
