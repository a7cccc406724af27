// Finding and reading a configuration file (config.h). Names are UTF-8; on
// Windows they are made whole by the system (GetFullPathNameW: either slash,
// drive roots, shares) and looked at wide, as the ANSI interfaces lose
// characters.
#include "config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

std::wstring wide(const std::string& s)
{
    // The length is passed, so no terminating NUL is needed or counted and n is the exact size of
    // w. An empty s gives 0 and so an empty result.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0)
        (void)MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w)
{
    // The length -1 takes w up to and including its NUL, so n counts it: 1 for an empty name, 0
    // for a failure. Both come back as an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    // The call wrote the NUL as an ordinary character of s. Left in, it would stand in the middle
    // of every name joined to this one.
    s.pop_back();
    return s;
}

bool separator(char c)
{
    return c == '\\' || c == '/';
}

std::string absolute(const std::string& path)
{
    std::wstring w = wide(path.empty() ? std::string(".") : path);
    // With no buffer the call returns the room needed, NUL included; the second call returns the
    // length without it, and full is cut to that.
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return narrow(full.c_str());
}

// The length of the root: "C:\" 3, "\\server\share\" to its end, else 0.
size_t root_length(const std::string& p)
{
    if (p.size() >= 3 && p[1] == ':' && separator(p[2]))
        return 3;
    if (p.size() >= 2 && separator(p[0]) && separator(p[1])) {
        // For "\\server\share\x" the separators are found at 8 and 14, so the root is 15 long, its
        // last backslash included. A name that stops short of that is all root, and so has no
        // parent.
        size_t server = p.find_first_of("\\/", 2);
        if (server == std::string::npos)
            return p.size();
        size_t share = p.find_first_of("\\/", server + 1);
        return share == std::string::npos ? p.size() : share + 1;
    }
    return separator(p[0]) ? 1 : 0;
}

// Attributes of a name, or INVALID_FILE_ATTRIBUTES.
DWORD attributes(const std::string& path)
{
    return GetFileAttributesW(wide(path).c_str());
}

bool is_file(const std::string& path)
{
    DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A folder counts as well as a file, since .git is a folder in a plain clone but a file in a
// linked worktree or a submodule.
bool exists(const std::string& path)
{
    return attributes(path) != INVALID_FILE_ATTRIBUTES;
}

std::string home()
{
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    return profile != nullptr && *profile ? absolute(narrow(profile)) : std::string();
}

// Folders compare as Windows does: letter case and either slash alike.
bool same_folder(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // Only A to Z are folded; any other byte of the UTF-8 names has to be equal.
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (separator(x) && separator(y))
            continue;
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

FILE* open_bytes(const std::string& path)
{
    return _wfopen(wide(path).c_str(), L"rb");
}

const char k_separator = '\\';

#else

bool separator(char c)
{
    return c == '/';
}

// Absolute, with "." and ".." taken away by name: a link is not followed,
// as the user sees the folders the name goes through.
std::string absolute(const std::string& path)
{
    std::string whole = path;
    if (path.empty() || path[0] != '/') {
        char folder[4096];
        if (getcwd(folder, sizeof folder) == nullptr)
            return path;
        whole = std::string(folder) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t at = 0;
    // The name is cut at each slash, so "/a/b/../c" gives a, b, drops b, then takes c: "/a/c".
    // Doubled and trailing slashes yield empty parts, which are skipped.
    while (at <= whole.size()) {
        size_t end = whole.find('/', at);
        if (end == std::string::npos)
            end = whole.size();
        std::string part = whole.substr(at, end - at);
        if (part == "..") {
            // At the root ".." has nothing to take away and stays there, as in the file system.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

size_t root_length(const std::string& p)
{
    return !p.empty() && p[0] == '/' ? 1 : 0;
}

bool is_file(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link to a configuration file counts, while a dangling one does not.
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Made absolute like the folders of the walk, because same_folder compares text: "/home/u/" has to
// become "/home/u" to match. An unset or empty HOME gives an empty string, and then home sets no
// limit.
std::string home()
{
    const char* h = getenv("HOME");
    return h != nullptr && *h ? absolute(h) : std::string();
}

bool same_folder(const std::string& a, const std::string& b)
{
    return a == b;
}

FILE* open_bytes(const std::string& path)
{
    return fopen(path.c_str(), "rb");
}

const char k_separator = '/';

#endif

std::string joined(const std::string& folder, const char* name)
{
    // A root already ends in its separator: "/" gives "/.zbcheckrc", not "//.zbcheckrc".
    if (!folder.empty() && separator(folder.back()))
        return folder + name;
    return folder + k_separator + name;
}

// The folder above, or empty at a root.
std::string parent(const std::string& folder)
{
    size_t root = root_length(folder);
    if (folder.size() <= root)
        return std::string();
    // First the last name goes, then the separators before it, but never part of the root: "/a/b"
    // gives "/a", "/a" gives "/", and "/" gives the empty string that ends the walk in
    // zb_config_find.
    size_t cut = folder.size();
    while (cut > root && !separator(folder[cut - 1]))
        --cut;
    while (cut > root && separator(folder[cut - 1]))
        --cut;
    return folder.substr(0, cut > root ? cut : root);
}

}  // namespace

std::string zb_config_absolute(const std::string& path)
{
    return absolute(path);
}

std::string zb_config_find(const std::string& path, std::map<std::string, std::string>* cache)
{
    // The folder as the name gives it first: many scripts of one folder
    // take one lookup, and the current folder does not change in a run.
    size_t cut = path.size();
    while (cut > 0 && !separator(path[cut - 1]))
        --cut;
    // The \x01 keeps folders as given apart from the absolute ones in the same map. "sub/x" is
    // kept under \x01 and "sub/", a bare "x" under \x01 alone.
    std::string given = std::string(1, '\x01') + path.substr(0, cut);
    auto same = cache->find(given);
    // An empty value is an answer too: it says that an earlier search found nothing.
    if (same != cache->end())
        return same->second;
    std::string top = home();
    std::vector<std::string> walked{given};
    std::string found;
    std::string whole = absolute(path);
    std::string start = parent(whole);
    // A name that has no parent is itself taken as the first folder. The walk ends because parent
    // shortens the name at each step.
    for (std::string folder = start.empty() ? whole : start; !folder.empty(); folder = parent(folder)) {
        auto known = cache->find(folder);
        // An earlier walk has settled this folder and what lies above it, so its answer, even an
        // empty one, holds for the folders below walked so far.
        if (known != cache->end()) {
            found = known->second;
            break;
        }
        walked.push_back(folder);
        std::string candidate = joined(folder, k_config_name);
        // Looked for before the test for .git and home, so that a configuration in the last folder
        // itself still counts.
        if (is_file(candidate)) {
            found = candidate;
            break;
        }
        // A project's root, or the user's home: nothing above it speaks
        // for the scripts under it.
        if (exists(joined(folder, ".git")) || (!top.empty() && same_folder(folder, top)))
            break;
    }
    // Every folder walked gets the same answer, as none below the last had a file of its own. With
    // only /p/.zbcheckrc, a script in /p/a/b settles /p/a/b, /p/a and /p.
    for (const std::string& folder : walked)
        (*cache)[folder] = found;
    return found;
}

bool zb_config_read(const std::string& path, zb_config* out)
{
    *out = zb_config();
    out->path = path;
    FILE* f = open_bytes(path);
    if (f == nullptr) {
        out->broken = 1;
        out->error = std::string("cannot be read: ") + strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t n = 0;
    // A file of exactly 1 MiB passes; one byte more ends the loop, so a huge file is never held
    // whole.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= ZB_CONFIG_MAX)
        text.append(buffer, n);
    // Asked before fclose, after which f may no longer be used. fread returns 0 both at the end
    // and on an error, and only ferror tells them apart.
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed || text.size() > ZB_CONFIG_MAX) {
        out->broken = 1;
        out->error = failed ? "cannot be read" : "is larger than 1 MiB: not a configuration";
        return false;
    }
    return zb_config_parse(path, text, out);
}
