// The address of each code's documentation (links.h).
#include "links.h"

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
#define ZEMBRA_VERSION "0"
#endif

namespace zbt {

namespace {

// The folder of the running program, with "/" as separator; empty when it
// cannot be had.
std::string program_folder()
{
    std::string path;
#ifdef _WIN32
    wchar_t wide[4096];
    DWORD n = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof *wide);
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
    if (ZEMBRA_HOME_URL[0] != '\0')
        return std::string(ZEMBRA_HOME_URL) + "/blob/v" ZEMBRA_VERSION "/docs/checks.md#" + anchor;
    const std::string& docs = shipped_docs();
    return docs.empty() ? docs : docs + "#" + anchor;
}

std::string home_url()
{
    if (ZEMBRA_HOME_URL[0] != '\0')
        return ZEMBRA_HOME_URL;
    return shipped_docs();
}

}  // namespace zbt
