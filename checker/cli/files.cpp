#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

typedef std::pair<unsigned long long, unsigned long long> folder_identity;

struct entry {
    input_file file;
    std::string leaf;  // the name within its folder
    bool folder = false;
    // The file itself, so that one reached again through a link is taken
    // once; {0, 0} where it is not known (Windows).
    folder_identity id = {0, 0};
};

#ifdef _WIN32

const char k_separator = '\\';

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

std::string utf8_of(const wchar_t* w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(strlen(s.c_str()));
    return s;
}

std::wstring wide_of(const std::string& s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(wcslen(w.c_str()));
    return w;
}

input_file joined(const input_file& folder, const std::string& leaf, char separator)
{
    input_file f;
    bool bare = folder.name.empty() || is_separator(folder.name.back());
    f.name = bare ? folder.name + leaf : folder.name + separator + leaf;
    std::wstring w = wide_of(leaf);
    f.wide = bare ? folder.wide + w : folder.wide + static_cast<wchar_t>(separator) + w;
    return f;
}

const wchar_t* wide_name(const input_file& f)
{
    return f.wide.empty() ? L"." : f.wide.c_str();
}

// 0 when it does not exist; 1 a file, 2 a folder.
int kind_of(const input_file& f)
{
    DWORD a = GetFileAttributesW(wide_name(f));
    if (a == INVALID_FILE_ATTRIBUTES)
        return 0;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? 2 : 1;
}

bool identity_of(const input_file& folder, folder_identity* id)
{
    HANDLE h = CreateFileW(wide_name(folder), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    *id = {info.dwVolumeSerialNumber, (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                                          info.nFileIndexLow};
    return ok;
}

int list_folder(const input_file& folder, char separator, std::vector<entry>* out)
{
    std::wstring pattern = folder.wide;
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : ENOENT;
    do {
        entry e;
        e.leaf = utf8_of(found.cFileName);
        if (e.leaf == "." || e.leaf == "..")
            continue;
        e.file = joined(folder, e.leaf, separator);
        e.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        out->push_back(std::move(e));
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return 0;
}

bool same_letter(unsigned char a, unsigned char b)
{
    return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
}

#else

const char k_separator = '/';

bool is_separator(char c)
{
    return c == '/';
}

input_file joined(const input_file& folder, const std::string& leaf, char separator)
{
    input_file f;
    bool bare = folder.name.empty() || is_separator(folder.name.back());
    f.name = bare ? folder.name + leaf : folder.name + separator + leaf;
    return f;
}

const char* path_of(const input_file& f)
{
    return f.name.empty() ? "." : f.name.c_str();
}

int kind_of(const input_file& f)
{
    struct stat st;
    if (stat(path_of(f), &st) != 0)
        return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

bool identity_of(const input_file& folder, folder_identity* id)
{
    struct stat st;
    if (stat(path_of(folder), &st) != 0)
        return false;
    *id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    return true;
}

// errno when the folder cannot be listed, else 0. A link is followed: what
// it names decides whether the entry is a folder.
int list_folder(const input_file& folder, char separator, std::vector<entry>* out)
{
    DIR* dir = opendir(path_of(folder));
    if (dir == nullptr)
        return errno;
    struct stat here;
    unsigned long long device = fstat(dirfd(dir), &here) == 0 ? static_cast<unsigned long long>(here.st_dev) : 0;
    while (const dirent* d = readdir(dir)) {
        entry e;
        e.leaf = d->d_name;
        if (e.leaf == "." || e.leaf == "..")
            continue;
        e.file = joined(folder, e.leaf, separator);
        e.folder = d->d_type == DT_DIR;
        e.id = {device, static_cast<unsigned long long>(d->d_ino)};
        struct stat st;
        if ((d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) && stat(e.file.name.c_str(), &st) == 0) {
            e.folder = S_ISDIR(st.st_mode);
            e.id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
        }
        out->push_back(std::move(e));
    }
    closedir(dir);
    return 0;
}

bool same_letter(unsigned char a, unsigned char b)
{
    return a == b;
}

#endif

bool is_pattern(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

// A name ending in ".zb" in any case: one in capitals is found, so that its
// finding (the engine takes only ".zb") is seen.
bool is_script(const std::string& leaf)
{
    size_t n = leaf.size();
    return n > 3 && leaf[n - 3] == '.' && (leaf[n - 2] | 0x20) == 'z' && (leaf[n - 1] | 0x20) == 'b';
}

// A pattern's component against a name: * any run of bytes, ? one
// character (a UTF-8 sequence counts as one); a leading dot only by a dot.
bool matches(const char* p, const char* s)
{
    if (*s == '.' && *p != '.')
        return false;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = ++p;
            resume = s;
        } else if (*p == '?' || (*p != '\0' && same_letter(static_cast<unsigned char>(*p),
                                                           static_cast<unsigned char>(*s)))) {
            bool any = *p == '?';
            ++p;
            ++s;
            while (any && (static_cast<unsigned char>(*s) & 0xc0) == 0x80)
                ++s;
        } else if (star != nullptr) {
            p = star;
            s = ++resume;
            while ((static_cast<unsigned char>(*s) & 0xc0) == 0x80)
                s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == '\0';
}

struct walk {
    std::vector<input_file>* out;
    std::set<folder_identity> entered;  // so that no link leads round in a loop
    std::set<std::string> taken;        // a pattern's matches, each once
    std::set<folder_identity> files;    // and each file once, whatever the name
    char separator;
};

bool enter(std::set<folder_identity>* entered, const input_file& folder)
{
    folder_identity id;
    return identity_of(folder, &id) && entered->insert(id).second;
}

// The folders that hold folder, so that a link up to one of them, which
// leads round a loop, is not followed: those its path names, then, for a
// relative path, the current folder's own (its "..", again and again).
void enter_above(std::set<folder_identity>* entered, const input_file& folder)
{
    auto take = [entered](const std::string& name) {
        input_file above;
        above.name = name;
#ifdef _WIN32
        above.wide = wide_of(name);
#endif
        folder_identity id;
        bool ok = identity_of(above, &id);
        if (ok)
            entered->insert(id);
        return ok ? id : folder_identity(0, 0);
    };
    std::string p = folder.name;
    while (!p.empty()) {
        while (p.size() > 1 && is_separator(p.back()))
            p.pop_back();
        size_t cut = p.size();
        while (cut > 0 && !is_separator(p[cut - 1]))
            --cut;
        if (cut == 0) {
            p.clear();
            break;
        }
        if (cut == p.size() || (cut == 3 && p[1] == ':'))
            break;  // a root: "/" or "C:\"
        p.resize(cut == 1 || (cut == 3 && p[1] == ':') ? cut : cut - 1);
        take(p);
    }
    if (!p.empty())
        return;  // an absolute path: its folders are all taken
    std::string up;
    folder_identity last = take(".");
    for (int depth = 0; depth < 256; ++depth) {
        up += depth ? std::string(1, k_separator) + ".." : "..";
        folder_identity id = take(up);
        if (id == last || id == folder_identity(0, 0))
            return;
        last = id;
    }
}

void add(walk* w, const input_file& f, folder_identity id = {0, 0})
{
    if (id != folder_identity(0, 0) && !w->files.insert(id).second)
        return;
    if (w->taken.insert(f.name).second)
        w->out->push_back(f);
}

// Every script under folder, depth first in byte order of the names at
// each level. entered: the folders of this walk so far.
void walk_folder(walk* w, const input_file& folder, std::set<folder_identity>* entered)
{
    // What is still to be taken, the next last: folders to list, scripts.
    std::vector<entry> pending(1);
    pending[0].file = folder;
    pending[0].folder = true;
    while (!pending.empty()) {
        entry next = std::move(pending.back());
        pending.pop_back();
        if (!next.folder) {
            add(w, next.file, next.id);
            continue;
        }
        if (!enter(entered, next.file))
            continue;
        std::vector<entry> entries;
        int error = list_folder(next.file, w->separator, &entries);
        if (error != 0) {
            next.file.error = error;
            w->out->push_back(next.file);
            continue;
        }
        std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.leaf > b.leaf; });
        for (entry& e : entries)
            if ((e.folder && e.leaf != ".git") || (!e.folder && is_script(e.leaf)))
                pending.push_back(std::move(e));
    }
}

// What a pattern's components parts[at..] match below each base;
// expand_files sorts what they give.
void walk_pattern(walk* w, const input_file& start, const std::vector<std::string>& parts)
{
    std::vector<std::pair<input_file, size_t>> pending = {{start, 0}};
    while (!pending.empty()) {
        input_file base = std::move(pending.back().first);
        size_t at = pending.back().second;
        pending.pop_back();
        if (at == parts.size()) {
            int kind = kind_of(base);
            if (kind == 2) {
                std::set<folder_identity> entered;
                enter_above(&entered, base);
                walk_folder(w, base, &entered);
            } else if (kind == 1) {
                add(w, base);
            }
            continue;
        }
        const std::string& part = parts[at];
        if (!is_pattern(part)) {
            pending.push_back({joined(base, part, w->separator), at + 1});
            continue;
        }
        if (part == "**" && at + 1 == parts.size()) {
            pending.push_back({base, at + 1});  // last, it is every script below
            continue;
        }
        std::vector<entry> entries;
        if (list_folder(base, w->separator, &entries) != 0)
            continue;
        if (part == "**") {
            // Any depth of folders, none included; never into .git or round
            // a loop.
            if (w->entered.empty())
                enter_above(&w->entered, base);
            if (!enter(&w->entered, base))
                continue;
            // Depth first in byte order, as a folder is walked: which name
            // reaches a folder first is the one it is taken by.
            std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.leaf > b.leaf; });
            for (const entry& e : entries)
                if (e.folder && e.leaf != ".git")
                    pending.push_back({e.file, at});
            pending.push_back({base, at + 1});
            continue;
        }
        for (const entry& e : entries) {
            if (!matches(part.c_str(), e.leaf.c_str()))
                continue;
            if (at + 1 == parts.size() && !e.folder)
                add(w, e.file, e.id);
            else if (e.folder)
                pending.push_back({e.file, at + 1});
        }
    }
}

void expand_pattern(walk* w, const input_file& given)
{
    // The part before the component with the first wildcard is taken as it
    // stands (a drive, a share, a root).
    const std::string& s = given.name;
    size_t first = s.find_first_of("*?");
    size_t cut = first;
    while (cut > 0 && !is_separator(s[cut - 1]))
        --cut;
    input_file base;
    base.name = s.substr(0, cut);
    // Joined with the separator the pattern writes, else the system's.
    size_t written = s.find_first_of(k_separator == '/' ? "/" : "/\\");
    w->separator = written != std::string::npos ? s[written] : k_separator;
#ifdef _WIN32
    base.wide = wide_of(base.name);
#endif
    std::vector<std::string> parts;
    size_t from = cut;
    for (size_t i = cut; i <= s.size(); ++i) {
        if (i == s.size() || is_separator(s[i])) {
            if (i > from)
                parts.push_back(s.substr(from, i - from));
            from = i + 1;
        }
    }
    walk_pattern(w, base, parts);
}

}  // namespace

void expand_files(const program_arguments* a, const int* files, const int* stdin_flags, int count,
                  std::vector<input_file>* out)
{
    for (int f = 0; f < count; ++f) {
        input_file given;
        given.name = a->text[files[f]];
#ifdef _WIN32
        given.wide = static_cast<const wchar_t*>(a->wide[files[f]]);
#endif
        given.from_stdin = stdin_flags[f] != 0;
        // Only a name with a wildcard costs a look before it is read: a
        // folder shows itself when it is read (expand_folder).
        if (given.from_stdin || !is_pattern(given.name) || kind_of(given) != 0) {
            out->push_back(given);
            continue;
        }
        size_t before = out->size();
        walk w{out, {}, {}, {}, k_separator};
        expand_pattern(&w, given);
        // In byte order of the whole paths, whatever the levels matched.
        std::sort(out->begin() + static_cast<long>(before), out->end(),
                  [](const input_file& x, const input_file& y) { return x.name < y.name; });
        if (out->size() == before) {
            given.error = k_no_match;
            out->push_back(given);
        }
    }
}

bool is_folder(const input_file& f)
{
    return !f.from_stdin && kind_of(f) == 2;
}

void expand_folder(const input_file& folder, std::vector<input_file>* out)
{
    size_t before = out->size();
    walk w{out, {}, {}, {}, k_separator};
    // Joined as the argument writes its separators.
    for (char c : folder.name)
        if (is_separator(c))
            w.separator = c;
    enter_above(&w.entered, folder);
    walk_folder(&w, folder, &w.entered);
    if (out->size() == before) {
        input_file none = folder;
        none.error = k_no_script;
        out->push_back(none);
    }
}
