// Raw bytes as Unicode text (text.h).
#include "text.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef __wasi__
#include "wasi.h"
#endif

#include "check.h"

// The project's home, set by a release that has one; none by default, as
// no address is linked that the project does not control.
#ifndef ZEMBRA_HOME_URL
#define ZEMBRA_HOME_URL ""
#endif
#ifndef ZEMBRA_VERSION
// Pasted between string literals in code_href, so a value from the build must carry its quotes.
#define ZEMBRA_VERSION "0"
#endif

namespace zbt {

namespace {

// U+0080 to U+009F in Windows-1252; 0 where the code page has nothing.
const unsigned short k_cp1252_high[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178,
};

}  // namespace

// Length of the sequence at p, 1 to 4, or 0 when it is ill-formed or cut off by n. p[0] is read
// unchecked, so n must be at least 1.
size_t utf8_length(const unsigned char* p, size_t n)
{
    unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // C0 and C1 are left out because they could only encode ASCII in two bytes.
    if (c >= 0xc2 && c <= 0xdf)
        return n >= 2 && (p[1] & 0xc0) == 0x80 ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // be a surrogate.
        unsigned char lo = c == 0xe0 ? 0xa0 : 0x80;
        unsigned char hi = c == 0xed ? 0x9f : 0xbf;
        return n >= 3 && p[1] >= lo && p[1] <= hi && (p[2] & 0xc0) == 0x80 ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        // F0 needs 90 or more to avoid an overlong form; F4 stops at 8F because U+10FFFF is the
        // last code point.
        unsigned char lo = c == 0xf0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xf4 ? 0x8f : 0xbf;
        return n >= 4 && p[1] >= lo && p[1] <= hi && (p[2] & 0xc0) == 0x80 && (p[3] & 0xc0) == 0x80
                   ? 4
                   : 0;
    }
    return 0;
}

// True for empty input.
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

// Total, one character for each byte: 0x80 gives U+20AC, while 0x81, which the code page leaves
// empty, gives U+0081.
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
    // The table's 0 entries cannot match here, since a cp of 0 has already returned above.
    for (int i = 0; i < 32; ++i)
        if (k_cp1252_high[i] == cp)
            return 0x80 + i;
    return -1;
}

// cp is not checked: it has to be a code point that is no surrogate. U+20AC takes the three-byte
// branch and gives E2 82 AC.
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

// All or nothing: one ill-formed byte makes the whole text read as Windows-1252, its valid
// sequences included. C3 A9 alone is one character; C3 A9 FF becomes three.
std::string as_unicode(const unsigned char* p, size_t n)
{
    if (is_utf8(p, n))
        return std::string(reinterpret_cast<const char*>(p), n);
    std::string out;
    for (size_t i = 0; i < n; ++i)
        append_utf8(out, cp1252_char(p[i]));
    return out;
}

zb_u64 utf16_units(const unsigned char* p, size_t n, bool utf8)
{
    // Every Windows-1252 character lies below U+10000, so each byte is one unit.
    if (!utf8)
        return n;
    zb_u64 units = 0;
    for (size_t i = 0; i < n;) {
        size_t k = utf8_length(p + i, n - i);
        // A sequence cut off by n counts a unit for each byte; the step of 1 also keeps the loop
        // moving.
        if (k == 0)
            k = 1;
        // Four-byte sequences lie above U+FFFF and take a surrogate pair.
        units += k == 4 ? 2 : 1;
        i += k;
    }
    return units;
}

namespace {

// The folder of the running program, with "/" as separator; empty when it
// cannot be had.
std::string program_folder()
{
    std::string path;
#ifdef _WIN32
    wchar_t wide[4096];
    DWORD n = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof *wide);
    // A result equal to the buffer size means that the path was truncated.
    if (n == 0 || n >= sizeof wide / sizeof *wide)
        return path;
    char utf8[16384];
    int k = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), utf8, sizeof utf8, nullptr, nullptr);
    if (k <= 0)
        return path;
    path.assign(utf8, static_cast<size_t>(k));
    for (char& c : path)
        if (c == '\\')
            c = '/';
#elif defined(__wasi__)
    return wasi_program_folder();
#else
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink truncates silently and adds no NUL, so a full buffer is taken as cut, and the
    // length is passed to assign.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return path;
    path.assign(buffer, static_cast<size_t>(n));
#endif
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool regular_file(const std::string& path)
{
#ifdef _WIN32
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return false;
    // n counts the terminating NUL, because the length given was -1.
    std::wstring wide(static_cast<size_t>(n), L'\0');
    (void)MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    struct _stat64 st;
    return _wstat64(wide.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// The documentation that ships with the program, as a file: URI: checks.md
// beside it (the Linux archive, and the build, which copies it there), or
// in docs/ beside it (the Windows archive). Empty when there is none.
const std::string& shipped_docs()
{
    // The search runs once, and a failure is remembered as well. The returned reference stays
    // valid because uri is static.
    static bool looked = false;
    static std::string uri;
    if (looked)
        return uri;
    looked = true;
    std::string folder = program_folder();
    if (folder.empty())
        return uri;
    for (const char* rest : {"/checks.md", "/docs/checks.md"}) {
        std::string path = folder + rest;
        if (!regular_file(path))
            continue;
        // "a/b/../../docs" as "docs": a URI holds no dot segments.
        std::string plain;
        // Works on the text alone: "/opt/zb/../docs/checks.md" grows to "/opt/zb", is cut back to
        // "/opt" by the "..", and ends as "/opt/docs/checks.md". The empty part at 0 keeps the
        // leading "/".
        for (size_t at = 0; at <= path.size();) {
            size_t end = path.find('/', at);
            if (end == std::string::npos)
                end = path.size();
            std::string part = path.substr(at, end - at);
            if (part == "..") {
                size_t cut = plain.rfind('/');
                plain.erase(cut == std::string::npos ? 0 : cut);
            } else if (part != "." && (!part.empty() || at == 0)) {
                plain += (at == 0 ? "" : "/") + part;
            }
            at = end + 1;
        }
        path = plain;
        uri = "file://";
        if (path[0] != '/')
            uri += '/';  // C:/...
        for (unsigned char c : path) {
            // ":" stays for the drive letter; a blank becomes %20, and bytes outside ASCII are
            // encoded one by one.
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                strchr("-._~/:", c) != nullptr) {
                uri += static_cast<char>(c);
            } else {
                char hex[4];
                (void)snprintf(hex, sizeof hex, "%%%02X", c);
                uri += hex;
            }
        }
        break;
    }
    return uri;
}

}  // namespace

// The heading built here must match the one in checks.md, or the anchor leads nowhere. A note with
// code 7 and the title "Two words" gives "zb007-note-two-words".
std::string code_href(int code)
{
    // The heading's anchor as GitHub makes it: lower case, blanks as "-",
    // other punctuation dropped.
    char heading[200];
    const zb_code_info* info = zb_code(code);
    bool note = info != nullptr && info->severity == ZB_NOTE;
    (void)snprintf(heading, sizeof heading, "ZB%03d%s %s", code, note ? " (note):" : ":",
                   info ? info->title : "");
    std::string anchor;
    for (const char* p = heading; *p; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            anchor += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            anchor += c;
        else if (c == ' ')
            anchor += '-';
    }
    // A set home wins over the shipped copy and links to the tag of this very version.
    if (ZEMBRA_HOME_URL[0] != '\0')
        return std::string(ZEMBRA_HOME_URL) + "/blob/v" ZEMBRA_VERSION "/docs/checks.md#" + anchor;
    const std::string& docs = shipped_docs();
    // No anchor is added to an empty address, so callers can test for empty.
    return docs.empty() ? docs : docs + "#" + anchor;
}

std::string home_url()
{
    if (ZEMBRA_HOME_URL[0] != '\0')
        return ZEMBRA_HOME_URL;
    return shipped_docs();
}

}  // namespace zbt
