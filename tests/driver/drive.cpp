// The test driver (see drive.h): its failure messages, paths and files.
// Processes and tracing, windows and boxes, consoles and the registry
// have rooms of their own (drive_*.cpp).

#include "drive.h"
#include "drive_internal.h"

#include <cstdarg>
#include <cstdio>

namespace drive {

namespace {

// Shared by the whole driver: fail() is the only writer in this file and last_error() hands out a
// reference to it. A success leaves the old text in place.
std::string g_error;

}  // namespace

// Formats into a local buffer first, so an argument may point into the current last_error() text.
// Messages longer than 2047 characters are cut. The constant false lets callers write "return
// fail(...)".
bool fail(const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_error = text;
    return false;
}

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through untouched and the
// locale has no influence.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::wstring lower(std::wstring s)
{
    for (wchar_t& c : s)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

// "/tmp/a" becomes "Z:\tmp\a". A relative path gets no drive, only its slashes turned.
std::string windows_path(const char* unix_path)
{
    std::string path = unix_path;
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

const std::string& last_error()
{
    return g_error;
}

// --------------------------------------------------------------------- files

std::wstring utf16(const std::string& utf8_text)
{
    // The conversion call rejects a length of 0, so empty text is answered here.
    if (utf8_text.empty())
        return std::wstring();
    // The first call only measures. As the length is passed explicitly, n counts no terminating
    // NUL and embedded NULs survive.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()),
                                nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()),
                        wide.data(), n);
    return wide;
}

std::string utf8(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    // Measures, then converts, as utf16() does: the single unit U+00E9 gives n = 2 (C3 A9).
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string narrow(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), n,
                        nullptr, nullptr);
    return narrow;
}

std::string make_temp_folder(const std::string& prefix)
{
    // Keeps counting across calls, so one process does not try the same name twice; the process id
    // in the name separates test programs running side by side.
    static int counter = 0;
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    std::string base = utf8(temp);
    while (!base.empty() && base.back() == '\\')
        base.pop_back();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = base + "\\" + prefix + std::to_string(GetCurrentProcessId()) + "_" +
                           std::to_string(++counter);
        // Creation fails on a name that exists, so success proves the folder is new. Otherwise the
        // next number is tried.
        if (CreateDirectoryW(utf16(path).c_str(), nullptr))
            return path;
    }
    fail("cannot create a temp folder under %s", base.c_str());
    return "";
}

bool make_folder(const std::string& path)
{
    std::wstring wide = utf16(path);
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    // Must be read before GetFileAttributesW, which can overwrite the error code.
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // A plain file of that name gives the same error code, hence the check for the directory
    // attribute.
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    return fail("cannot create folder %s, error %lu", path.c_str(), error);
}

bool write_file(const std::string& path, const std::string& bytes)
{
    FILE* file = _wfopen(utf16(path).c_str(), L"wb");
    if (!file)
        return fail("cannot write %s", path.c_str());
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes
    // buffered bytes, so a full disk may show only here.
    ok = fclose(file) == 0 && ok;
    return ok ? true : fail("short write to %s", path.c_str());
}

bool read_file(const std::string& path, std::string* bytes)
{
    // Cleared before opening, so a failed call leaves no old content behind.
    bytes->clear();
    FILE* file = _wfopen(utf16(path).c_str(), L"rb");
    if (!file)
        return fail("cannot read %s", path.c_str());
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->append(buffer, n);
    fclose(file);
    return true;
}

// True for folders as well as files.
bool file_exists(const std::string& path)
{
    return GetFileAttributesW(utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool delete_tree(const std::string& path)
{
    std::wstring wide = utf16(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // DeleteFileW refuses read-only files, so the attribute is cleared first.
        SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
        return DeleteFileW(wide.c_str()) ? true : fail("cannot delete %s", path.c_str());
    }
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((wide + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            // Following these two entries would recurse into the folder itself and its parent.
            if (name != L"." && name != L"..")
                delete_tree(path + "\\" + utf8(name));
        } while (FindNextFileW(find, &entry));
        // The search handle is closed before the removal, since an open one can keep the folder in
        // use.
        FindClose(find);
    }
    // Succeeds only on an empty folder, so a child that could not be deleted is reported here.
    return RemoveDirectoryW(wide.c_str()) ? true : fail("cannot remove folder %s", path.c_str());
}

}  // namespace drive
