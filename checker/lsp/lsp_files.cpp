// The language server's files (lsp_files.h).
#include "lsp_files.h"

#include <cstdio>

#include <sys/stat.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "unicode.h"

namespace {

// Takes over f and closes it whether or not the reading succeeds, so callers must not use it
// afterwards.
bool read_all(FILE* f, size_t max, std::string* out)
{
    char buffer[4096];
    out->clear();
    for (;;) {
        size_t n = fread(buffer, 1, sizeof buffer, f);
        out->append(buffer, n);
        // A short read means the end or an error, which ferror tells apart below. The size is
        // tested here as well as by the callers, because a file can grow after its stat; at most
        // one buffer is read beyond max.
        if (n < sizeof buffer || out->size() > max)
            break;
    }
    bool good = ferror(f) == 0 && out->size() <= max;
    fclose(f);
    return good;
}

}  // namespace

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& s)
{
    // The first call only measures. A name that is empty or not valid UTF-8 gives an empty result,
    // which the callers test for.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                                nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    (void)MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                              w.data(), n);
    return w;
}

}  // namespace

bool lsp_read_file(const std::string& path, size_t max, std::string* out)
{
    std::wstring w = wide(path);
    struct _stat64 st;
    if (w.empty() || _wstat64(w.c_str(), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG ||
        static_cast<unsigned long long>(st.st_size) > max)
        return false;
    FILE* f = _wfopen(w.c_str(), L"rb");
    return f != nullptr && read_all(f, max, out);
}

bool lsp_name_fits_ansi(const std::string& path)
{
    if (GetACP() == CP_UTF8)
        return true;
    std::wstring w = wide(path);
    if (w.empty())
        return true;  // not UTF-8: nothing to judge
    BOOL lost = FALSE;
    // Nothing is written: the call only measures and sets lost when a character has no
    // counterpart. Without WC_NO_BEST_FIT_CHARS a lookalike would count as a fit.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.c_str(), -1, nullptr, 0, nullptr, &lost);
    return n > 0 && !lost;
}

#else

bool lsp_read_file(const std::string& path, size_t max, std::string* out)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > max)
        return false;
    FILE* f = fopen(path.c_str(), "rb");
    return f != nullptr && read_all(f, max, out);
}

bool lsp_name_fits_ansi(const std::string& path)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(path.data());
    size_t n = path.size();
    // The loop below has no guard against a length of 0, so it relies on this test.
    if (!zbt::is_utf8(p, n))
        return true;
    for (size_t i = 0; i < n;) {
        size_t k = zbt::utf8_length(p + i, n - i);
        unsigned cp = zbt::utf8_code_point(p + i, k);
        // Windows-1252 has no byte for the five holes of 0x80 to 0x9F
        // either, nor for the C1 controls.
        int b = zbt::cp1252_byte(cp);
        // The euro sign, U+20AC, has byte 0x80 but lies above 0xFF, so it passes; U+0081 does not.
        if (b < 0 || (b >= 0x80 && b < 0xa0 && cp < 0x100))
            return false;
        i += k;
    }
    return true;
}

#endif
