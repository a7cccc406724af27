// The test driver: see drive.h.

#include "drive.h"

#include <shlobj.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace drive {

namespace {

std::string g_error;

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

// The environment block of this process with the given entries (UTF-8)
// added or replaced (names compared without letter case, as Windows does).
// Wide, so that values the ANSI code page cannot carry pass unchanged.
std::vector<wchar_t> environment_with(const std::vector<std::string>& additions)
{
    std::vector<std::wstring> entries;
    wchar_t* block = GetEnvironmentStringsW();
    for (wchar_t* p = block; *p; p += wcslen(p) + 1)
        entries.push_back(p);
    FreeEnvironmentStringsW(block);
    for (const std::string& narrow : additions) {
        std::wstring add = utf16(narrow);
        std::wstring name = lower(add.substr(0, add.find(L'=')));
        bool replaced = false;
        for (std::wstring& e : entries) {
            // Entries such as "=C:=C:\" start with '=': never a match.
            if (e.size() > 0 && e[0] != L'=' && lower(e.substr(0, e.find(L'='))) == name) {
                e = add;
                replaced = true;
            }
        }
        if (!replaced)
            entries.push_back(add);
    }
    std::vector<wchar_t> out;
    for (const std::wstring& e : entries) {
        out.insert(out.end(), e.begin(), e.end());
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
}

HANDLE limited_token()
{
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &own)) {
        fail("OpenProcessToken failed, error %lu", GetLastError());
        return nullptr;
    }
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    BOOL ok = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
    CloseHandle(own);
    if (!ok) {
        fail("GetTokenInformation(TokenLinkedToken) failed, error %lu", GetLastError());
        return nullptr;
    }
    HANDLE primary = nullptr;
    ok = DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                          TokenPrimary, &primary);
    CloseHandle(linked.LinkedToken);
    if (!ok) {
        fail("DuplicateTokenEx failed, error %lu", GetLastError());
        return nullptr;
    }
    return primary;
}

bool read_memory(HANDLE process, ULONG_PTR address, void* out, size_t size)
{
    SIZE_T done = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), out, size, &done) &&
           done == size;
}

std::string command_line_of(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return "";
    typedef LONG(WINAPI * query_fn)(HANDLE, int, PVOID, ULONG, PULONG);
    static query_fn query = reinterpret_cast<query_fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    struct {
        PVOID reserved1;
        PVOID peb;
        PVOID reserved2[2];
        ULONG_PTR pid;
        PVOID reserved3;
    } info = {};
    std::string result;
    ULONG_PTR parameters = 0;
    struct {
        USHORT length, maximum;
        ULONG pad;
        ULONG_PTR buffer;
    } text = {};
    if (query && query(process, 0, &info, sizeof info, nullptr) == 0 && info.peb &&
        read_memory(process, reinterpret_cast<ULONG_PTR>(info.peb) + 0x20, &parameters, 8) &&
        read_memory(process, parameters + 0x70, &text, sizeof text) && text.length > 0) {
        std::wstring wide(text.length / 2, L'\0');
        if (read_memory(process, text.buffer, wide.data(), text.length))
            result = utf8(wide);
    }
    CloseHandle(process);
    return result;
}

// Runs a helper program with its standard output on a pipe and returns
// what it wrote and its exit code.
bool run_helper(const std::string& command_line, DWORD flags, std::string* output, DWORD* code)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return fail("CreatePipe failed, error %lu", GetLastError());
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION info = {};
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                             &startup, &info);
    CloseHandle(write_end);
    if (!ok) {
        CloseHandle(read_end);
        return fail("cannot start helper %s, error %lu", command_line.c_str(), GetLastError());
    }
    output->clear();
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
        output->append(buffer, n);
    CloseHandle(read_end);
    WaitForSingleObject(info.hProcess, 10000);
    DWORD exit_code = 1;
    GetExitCodeProcess(info.hProcess, &exit_code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    *code = exit_code;
    return true;
}

struct FindFilter {
    const char* window_class;
    const char* caption;
    DWORD pid;
    HWND found;
};

BOOL CALLBACK find_callback(HWND window, LPARAM param)
{
    FindFilter* filter = reinterpret_cast<FindFilter*>(param);
    if (!IsWindowVisible(window))
        return TRUE;
    if (filter->window_class && window_class(window) != filter->window_class)
        return TRUE;
    if (filter->caption && window_caption(window) != filter->caption)
        return TRUE;
    if (filter->pid && window_pid(window) != filter->pid)
        return TRUE;
    filter->found = window;
    return FALSE;
}

struct ChildSearch {
    const char* window_class;
    HWND found;
};

BOOL CALLBACK child_callback(HWND window, LPARAM param)
{
    ChildSearch* search = reinterpret_cast<ChildSearch*>(param);
    if (window_class(window) == search->window_class) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND find_child(HWND parent, const char* window_class_name)
{
    ChildSearch search = {window_class_name, nullptr};
    EnumChildWindows(parent, child_callback, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string unescape(const std::string& quoted, size_t* pos)
{
    std::string out;
    size_t i = *pos + 1;  // after the opening quote
    while (i < quoted.size() && quoted[i] != '"') {
        char c = quoted[i++];
        if (c != '\\' || i >= quoted.size()) {
            out += c;
            continue;
        }
        char e = quoted[i++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x':
            out += static_cast<char>(strtol(quoted.substr(i, 2).c_str(), nullptr, 16));
            i += 2;
            break;
        default: out += e;
        }
    }
    *pos = i + 1;
    return out;
}

bool parse_record(const std::string& line, Record* out)
{
    size_t space = line.find(' ');
    out->kind = line.substr(0, space);
    if (out->kind.empty())
        return false;
    size_t i = space == std::string::npos ? line.size() : space + 1;
    while (i < line.size()) {
        size_t eq = line.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string key = line.substr(i, eq - i);
        size_t pos = eq + 1;
        std::string value;
        bool is_null = false;
        if (pos < line.size() && line[pos] == '"') {
            value = unescape(line, &pos);
        } else {
            size_t end = line.find(' ', pos);
            if (end == std::string::npos)
                end = line.size();
            value = line.substr(pos, end - pos);
            is_null = value == "NULL";
            pos = end;
        }
        if (key == "pid")
            out->pid = static_cast<DWORD>(strtoul(value.c_str(), nullptr, 10));
        else if (key == "name")
            out->name = value;
        else {
            out->args[key] = value;
            out->null_args[key] = is_null;
        }
        i = pos;
        while (i < line.size() && line[i] == ' ')
            ++i;
    }
    return true;
}

REGSAM view(REGSAM access)
{
    return access | KEY_WOW64_64KEY;
}

// A memory device context drawing into a top-down 32-bit bitmap, whose
// pixels read as 0x00RRGGBB.
struct Canvas {
    HDC screen;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    const DWORD* bits;
    size_t count;
};

Canvas open_canvas(int width, int height)
{
    Canvas canvas = {};
    canvas.screen = GetDC(nullptr);
    canvas.dc = CreateCompatibleDC(canvas.screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    canvas.bitmap = CreateDIBSection(canvas.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    canvas.previous = SelectObject(canvas.dc, canvas.bitmap);
    canvas.bits = static_cast<const DWORD*>(bits);
    canvas.count = static_cast<size_t>(width) * height;
    return canvas;
}

void close_canvas(const Canvas& canvas)
{
    SelectObject(canvas.dc, canvas.previous);
    DeleteObject(canvas.bitmap);
    DeleteDC(canvas.dc);
    ReleaseDC(nullptr, canvas.screen);
}

// Copies a screen rectangle into 0x00RRGGBB pixels.
bool grab(int x, int y, int width, int height, std::vector<DWORD>* out)
{
    Canvas canvas = open_canvas(width, height);
    BOOL ok = BitBlt(canvas.dc, 0, 0, width, height, canvas.screen, x, y, SRCCOPY);
    GdiFlush();
    if (ok)
        out->assign(canvas.bits, canvas.bits + canvas.count);
    close_canvas(canvas);
    return ok != FALSE;
}

// Draws a system icon on a solid background into 0x00RRGGBB pixels.
std::vector<DWORD> draw_icon(HICON icon, int width, int height, COLORREF background)
{
    Canvas canvas = open_canvas(width, height);
    RECT all = {0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(canvas.dc, &all, brush);
    DeleteObject(brush);
    DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    GdiFlush();
    std::vector<DWORD> out(canvas.bits, canvas.bits + canvas.count);
    close_canvas(canvas);
    return out;
}

// Which system icon a message box shows: its icon control's pixels against
// each system icon drawn here (icon handles of another process cannot be
// compared under Wine). Only the icon's opaque pixels count: those that
// come out the same on a black and on a white background.
unsigned box_icon(HWND box)
{
    HWND control = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (window_class(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            control = child;
    if (!control)
        return 0;
    SetForegroundWindow(box);
    Sleep(100);
    RECT rect = {};
    GetWindowRect(control, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0 || width > 256 || height > 256)
        return 0;
    std::vector<DWORD> shown;
    if (!grab(rect.left, rect.top, width, height, &shown))
        return 0;
    struct {
        LPCSTR id;
        unsigned flag;
    } icons[] = {{IDI_HAND, MB_ICONERROR},
                 {IDI_QUESTION, MB_ICONQUESTION},
                 {IDI_EXCLAMATION, MB_ICONWARNING},
                 {IDI_ASTERISK, MB_ICONINFORMATION}};
    unsigned best = 0;
    double best_score = 0.9;  // below this, no icon is told
    for (auto& candidate : icons) {
        HICON icon = LoadIconA(nullptr, candidate.id);
        std::vector<DWORD> on_black = draw_icon(icon, width, height, RGB(0, 0, 0));
        std::vector<DWORD> on_white = draw_icon(icon, width, height, RGB(255, 255, 255));
        int opaque = 0, same = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            if ((on_black[i] & 0xFFFFFF) != (on_white[i] & 0xFFFFFF))
                continue;
            ++opaque;
            if ((on_black[i] & 0xFFFFFF) == (shown[i] & 0xFFFFFF))
                ++same;
        }
        double score = opaque > 50 ? static_cast<double>(same) / opaque : 0;
        if (score > best_score) {
            best_score = score;
            best = candidate.flag;
        }
    }
    return best;
}

}  // namespace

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

// ---------------------------------------------------------------- processes

std::string quote(const std::string& argument)
{
    return "\"" + argument + "\"";
}

bool start(const Start& what, Process* out)
{
    *out = Process();
    if (what.null_std_handles && what.no_std_handles)
        return fail("start: null_std_handles and no_std_handles exclude each other");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::wstring wide_line = utf16(what.command_line);
    std::vector<wchar_t> line(wide_line.begin(), wide_line.end());
    line.push_back(L'\0');
    std::wstring wide_program = utf16(what.program), wide_directory = utf16(what.directory);
    std::vector<wchar_t> environment;
    if (!what.environment.empty())
        environment = environment_with(what.environment);
    const wchar_t* program = what.program.empty() ? nullptr : wide_program.c_str();
    const wchar_t* directory = what.directory.empty() ? nullptr : wide_directory.c_str();
    void* env = environment.empty() ? nullptr : environment.data();
    DWORD flags = (what.inherit_console ? 0 : DETACHED_PROCESS) |
                  (env ? CREATE_UNICODE_ENVIRONMENT : 0);
    BOOL inherit = FALSE;
    HANDLE null_in = nullptr, null_out = nullptr;
    if (what.null_std_handles) {
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        null_in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              OPEN_EXISTING, 0, nullptr);
        null_out = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                               OPEN_EXISTING, 0, nullptr);
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = null_in;
        startup.hStdOutput = null_out;
        startup.hStdError = null_out;
        inherit = TRUE;
    }
    if (what.no_std_handles)
        startup.dwFlags |= STARTF_USESTDHANDLES;  // all three stay null
    BOOL ok;
    if (what.limited) {
        HANDLE token = limited_token();
        if (!token)
            return false;
        ok = CreateProcessAsUserW(token, program, line.data(), nullptr, nullptr, inherit, flags, env,
                                  directory, &startup, &info);
        DWORD error = GetLastError();
        CloseHandle(token);
        SetLastError(error);
    } else {
        ok = CreateProcessW(program, line.data(), nullptr, nullptr, inherit, flags, env, directory,
                            &startup, &info);
    }
    DWORD error = GetLastError();
    if (null_in)
        CloseHandle(null_in);
    if (null_out)
        CloseHandle(null_out);
    if (!ok)
        return fail("cannot start [%s] (program %s), error %lu", what.command_line.c_str(),
                    what.program.empty() ? "from command line" : what.program.c_str(), error);
    CloseHandle(info.hThread);
    out->handle = info.hProcess;
    out->pid = info.dwProcessId;
    return true;
}

bool wait_exit(const Process& process, DWORD timeout_ms, DWORD* exit_code)
{
    if (!process.handle)
        return fail("wait_exit: no process");
    DWORD waited = WaitForSingleObject(process.handle, timeout_ms);
    if (waited != WAIT_OBJECT_0)
        return fail("process %lu still runs after %lu ms", process.pid, timeout_ms);
    DWORD code = 0;
    GetExitCodeProcess(process.handle, &code);
    if (exit_code)
        *exit_code = code;
    return true;
}

void close(Process* process)
{
    if (process->handle) {
        if (WaitForSingleObject(process->handle, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process->handle, 99);
            WaitForSingleObject(process->handle, 5000);
        }
        CloseHandle(process->handle);
    }
    *process = Process();
}

bool kill_pid(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process)
        return fail("cannot open process %lu, error %lu", pid, GetLastError());
    BOOL ok = TerminateProcess(process, 99);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
    return ok ? true : fail("cannot terminate process %lu", pid);
}

bool is_running(DWORD pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

int is_elevated(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return -1;
    int result = -1;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        TOKEN_ELEVATION elevation = {};
        DWORD size = 0;
        if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
            result = elevation.TokenIsElevated ? 1 : 0;
        CloseHandle(token);
    }
    CloseHandle(process);
    return result;
}

std::vector<ProcessEntry> processes_named(const std::string& image)
{
    std::vector<ProcessEntry> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        std::string name = utf8(entry.szExeFile);
        if (lower(name) != lower(image))
            continue;
        ProcessEntry e;
        e.pid = entry.th32ProcessID;
        e.parent_pid = entry.th32ParentProcessID;
        e.image = name;
        e.command_line = command_line_of(e.pid);
        found.push_back(e);
    }
    CloseHandle(snapshot);
    return found;
}

// ------------------------------------------------------------------- tracing

const char* const default_traced_functions[] = {
    "user32.MessageBoxA",       "user32.RegisterClassExA",   "user32.CreateWindowExA",
    "gdi32.CreateFontA",        "gdi32.TextOutA",            "shell32.ShellExecuteExA",
    "shell32.ShellExecuteA",    "shell32.SHChangeNotify",    "shell32.SHBrowseForFolderA",
    "kernel32.AllocConsole",    "advapi32.RegCreateKeyExA",  "advapi32.RegSetValueExA",
    "advapi32.RegDeleteKeyA",   "kernel32.DeleteFileA",      "kernel32.CreateProcessA",
    nullptr,
};

bool start_traced(const Start& what, const Trace& trace, Process* tracer)
{
    std::string functions;
    if (trace.functions.empty()) {
        for (const char* const* f = default_traced_functions; *f; ++f)
            functions += std::string(*f) + ";";
    } else {
        for (const std::string& f : trace.functions)
            functions += f + ";";
    }
    DeleteFileW(utf16(trace.log_path).c_str());
    Start run;
    run.program = windows_path(ZBTRACE_EXE);
    run.command_line = "zbtrace.exe";
    run.directory = what.directory;
    run.limited = what.limited;
    run.inherit_console = what.inherit_console;
    run.null_std_handles = what.null_std_handles;
    run.no_std_handles = what.no_std_handles;
    run.environment = what.environment;
    run.environment.push_back("ZBTRACE_LOG=" + trace.log_path);
    run.environment.push_back("ZBTRACE_FUNCS=" + functions);
    run.environment.push_back("ZBTRACE_APP=" + what.program);
    run.environment.push_back("ZBTRACE_CMD=" + what.command_line);
    run.environment.push_back("ZBTRACE_DIR=" + what.directory);
    run.environment.push_back(std::string("ZBTRACE_DETACHED=") + (what.inherit_console ? "0" : "1"));
    run.environment.push_back(std::string("ZBTRACE_NO_STD=") + (what.no_std_handles ? "1" : "0"));
    return start(run, tracer);
}

bool Record::has(const std::string& field) const
{
    return args.count(field) != 0;
}

bool Record::is_null(const std::string& field) const
{
    auto found = null_args.find(field);
    return found != null_args.end() && found->second;
}

std::string Record::str(const std::string& field) const
{
    auto found = args.find(field);
    return found == args.end() || is_null(field) ? "" : found->second;
}

std::uint64_t Record::num(const std::string& field) const
{
    auto found = args.find(field);
    return found == args.end() ? 0 : strtoull(found->second.c_str(), nullptr, 0);
}

bool read_trace(const std::string& log_path, std::vector<Record>* records)
{
    records->clear();
    std::string text;
    if (!read_file(log_path, &text))
        return fail("cannot read trace log %s", log_path.c_str());
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            break;  // a line still being written
        Record record;
        if (parse_record(text.substr(from, end - from), &record))
            records->push_back(record);
        from = end + 1;
    }
    return true;
}

std::vector<Record> select(const std::vector<Record>& records, const std::string& kind,
                           const std::string& name)
{
    std::vector<Record> out;
    for (const Record& r : records)
        if (r.kind == kind && (name.empty() || r.name == name))
            out.push_back(r);
    return out;
}

std::string trace_text(const std::string& log_path)
{
    std::string text;
    if (!read_file(log_path, &text))
        return "(no trace log " + log_path + ")";
    return text;
}

// ------------------------------------------------------------------- windows

HWND find_window(const char* window_class_name, const char* caption, DWORD pid)
{
    FindFilter filter = {window_class_name, caption, pid, nullptr};
    EnumWindows(find_callback, reinterpret_cast<LPARAM>(&filter));
    return filter.found;
}

HWND wait_window(const char* window_class_name, const char* caption, DWORD pid, DWORD timeout_ms)
{
    HWND found = nullptr;
    wait_until([&] { return (found = find_window(window_class_name, caption, pid)) != nullptr; },
               timeout_ms);
    if (!found)
        fail("no window of class %s, caption %s%s%s, pid %lu within %lu ms",
             window_class_name ? window_class_name : "(any)", caption ? "\"" : "",
             caption ? caption : "(any)", caption ? "\"" : "", pid, timeout_ms);
    return found;
}

bool wait_window_gone(HWND window, DWORD timeout_ms)
{
    if (wait_until([&] { return !IsWindow(window); }, timeout_ms))
        return true;
    return fail("window \"%s\" still there after %lu ms", window_caption(window).c_str(), timeout_ms);
}

std::string window_caption(HWND window)
{
    char text[1024] = "";
    // WM_GETTEXT through SendMessageTimeout: a hung target must not hang
    // the test.
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 2000, &result);
    return text;
}

std::string window_class(HWND window)
{
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

DWORD window_pid(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

RECT window_rect(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

bool capture_client(HWND window, Pixels* out)
{
    if (!IsWindow(window))
        return fail("capture_client: no such window");
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(window);
    // Let the target handle its paint messages.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    Sleep(300);
    RECT client = {};
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return fail("capture_client: empty client area %dx%d", width, height);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BOOL ok = BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    if (ok) {
        out->width = width;
        out->height = height;
        out->data.resize(static_cast<size_t>(width) * height);
        const DWORD* pixel = static_cast<const DWORD*>(bits);
        for (size_t i = 0; i < out->data.size(); ++i) {
            DWORD p = pixel[i];  // 0x00RRGGBB in a DIB
            out->data[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return ok ? true : fail("capture_client: BitBlt failed, error %lu", GetLastError());
}

bool save_bmp(const Pixels& pixels, const std::string& path)
{
    int row = (pixels.width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = pixels.width;
    header.biHeight = -pixels.height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + row * pixels.height;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    for (int y = 0; y < pixels.height; ++y) {
        std::string line(row, '\0');
        for (int x = 0; x < pixels.width; ++x) {
            COLORREF c = pixels.at(x, y);
            line[x * 3] = static_cast<char>(GetBValue(c));
            line[x * 3 + 1] = static_cast<char>(GetGValue(c));
            line[x * 3 + 2] = static_cast<char>(GetRValue(c));
        }
        bytes += line;
    }
    return write_file(path, bytes);
}

bool close_window(HWND window)
{
    if (!PostMessageA(window, WM_CLOSE, 0, 0))
        return fail("cannot post WM_CLOSE, error %lu", GetLastError());
    return true;
}

bool sys_close_window(HWND window)
{
    if (!PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0))
        return fail("cannot post SC_CLOSE, error %lu", GetLastError());
    return true;
}

// ------------------------------------------------------------ message boxes

bool wait_message_box(const char* caption, DWORD pid, DWORD timeout_ms, MessageBoxInfo* out)
{
    *out = MessageBoxInfo();
    HWND box = nullptr;
    // The box is there once its text is: a box still being built has none.
    bool found = wait_until(
        [&] {
            box = find_window("#32770", caption, pid);
            return box && GetDlgItem(box, 0xFFFF) != nullptr;
        },
        timeout_ms);
    if (!found)
        return fail("no message box with caption %s%s%s within %lu ms", caption ? "\"" : "",
                    caption ? caption : "(any)", caption ? "\"" : "", timeout_ms);
    out->box = box;
    out->pid = window_pid(box);
    out->caption = window_caption(box);
    char text[4096] = "";
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    out->text = text;
    auto present = [&](int id) {
        HWND button = GetDlgItem(box, id);
        return button != nullptr && IsWindowVisible(button);
    };
    out->ok = present(IDOK);
    out->cancel = present(IDCANCEL);
    out->yes = present(IDYES);
    out->no = present(IDNO);
    out->icon = box_icon(box);
    return true;
}

bool answer(HWND box, int button)
{
    if (!IsWindow(box))
        return fail("answer: the box is gone");
    if (!PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0))
        return fail("answer: cannot post WM_COMMAND, error %lu", GetLastError());
    return true;
}

// ------------------------------------------------------------------ consoles

bool read_console(DWORD pid, ConsoleScreen* out)
{
    *out = ConsoleScreen();
    std::string output;
    DWORD code = 1;
    if (!run_helper(quote(windows_path(ZBCONSOLE_EXE)) + " read " + std::to_string(pid),
                    DETACHED_PROCESS, &output, &code))
        return false;
    if (code != 0)
        return fail("cannot read the console of process %lu: %s", pid, output.c_str());
    size_t from = 0;
    while (from < output.size()) {
        size_t end = output.find('\n', from);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(from, end - from);
        from = end + 1;
        if (line.rfind("cursor ", 0) == 0)
            sscanf(line.c_str() + 7, "%d %d", &out->cursor_x, &out->cursor_y);
        else if (line.rfind("title ", 0) == 0)
            out->title = line.substr(6);
        else if (line.rfind("|", 0) == 0)
            out->rows.push_back(line.substr(1));
        else if (line.rfind("~", 0) == 0)
            out->shown.push_back(line.substr(1));
    }
    while (!out->rows.empty() && out->rows.back().empty())
        out->rows.pop_back();
    while (!out->shown.empty() && out->shown.back().empty())
        out->shown.pop_back();
    return true;
}

bool wait_console_text(DWORD pid, const std::string& text, DWORD timeout_ms, ConsoleScreen* out)
{
    bool found = wait_until(
        [&] {
            if (!read_console(pid, out))
                return false;
            for (const std::string& row : out->shown)
                if (row.find(text) != std::string::npos)
                    return true;
            return false;
        },
        timeout_ms);
    if (!found)
        return fail("console of process %lu shows no \"%s\" within %lu ms; it shows:\n%s", pid,
                    text.c_str(), timeout_ms, join(out->shown).c_str());
    return true;
}

bool type_console(DWORD pid, const std::string& keys)
{
    std::string hex;
    for (unsigned char c : keys) {
        char two[4];
        snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    std::string output;
    DWORD code = 1;
    if (!run_helper(quote(windows_path(ZBCONSOLE_EXE)) + " type " + std::to_string(pid) + " " + hex,
                    DETACHED_PROCESS, &output, &code))
        return false;
    if (code != 0)
        return fail("cannot type into the console of process %lu: %s", pid, output.c_str());
    return true;
}

std::string join(const std::vector<std::string>& rows)
{
    std::string out;
    for (const std::string& row : rows)
        out += row + "\n";
    return out;
}

// ------------------------------------------------------------ folder picker

HWND wait_folder_picker(DWORD pid, DWORD timeout_ms)
{
    return wait_window("#32770", "Browse for Folder", pid, timeout_ms);
}

bool wait_picker_filled(HWND picker, DWORD timeout_ms)
{
    LRESULT last = -1;
    int stable = 0;
    bool filled = wait_until(
        [&] {
            HWND tree = find_child(picker, "SysTreeView32");
            if (!tree)
                return false;
            DWORD_PTR count = 0;
            SendMessageTimeoutA(tree, TVM_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count);
            if (count > 0 && static_cast<LRESULT>(count) == last)
                ++stable;
            else
                stable = 0;
            last = static_cast<LRESULT>(count);
            Sleep(100);
            return stable >= 3;
        },
        timeout_ms);
    return filled ? true : fail("the folder picker's tree is not filled within %lu ms", timeout_ms);
}

namespace {

// The text of the tree view's selected item, read through the picker's
// process (tree view messages take pointers into it).
std::string picker_selected_text(HWND picker, HANDLE process)
{
    HWND tree = find_child(picker, "SysTreeView32");
    if (!tree)
        return "";
    DWORD_PTR item = 0;
    SendMessageTimeoutA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_ABORTIFHUNG, 2000, &item);
    if (!item)
        return "";
    const size_t text_chars = 520;
    char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr,
                                                     sizeof(TVITEMW) + text_chars * sizeof(wchar_t),
                                                     MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!remote)
        return "";
    TVITEMW query = {};
    query.mask = TVIF_TEXT | TVIF_HANDLE;
    query.hItem = reinterpret_cast<HTREEITEM>(item);
    query.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
    query.cchTextMax = static_cast<int>(text_chars);
    SIZE_T done = 0;
    std::string text;
    if (WriteProcessMemory(process, remote, &query, sizeof query, &done)) {
        DWORD_PTR ok = 0;
        SendMessageTimeoutW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG,
                            2000, &ok);
        wchar_t buffer[520] = L"";
        if (ok && ReadProcessMemory(process, remote + sizeof(TVITEMW), buffer,
                                    sizeof buffer - sizeof(wchar_t), &done))
            text = utf8(buffer);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return text;
}

}  // namespace

bool picker_select(HWND picker, const std::string& path)
{
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ, FALSE,
                                 window_pid(picker));
    if (!process)
        return fail("picker_select: cannot open the picker's process, error %lu", GetLastError());
    std::wstring wide = utf16(path);
    size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T done = 0;
    if (!remote || !WriteProcessMemory(process, remote, wide.c_str(), bytes, &done)) {
        if (remote)
            VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        CloseHandle(process);
        return fail("picker_select: cannot write the path into the picker's process");
    }
    std::string leaf = path;
    while (!leaf.empty() && leaf.back() == '\\')
        leaf.pop_back();
    size_t slash = leaf.find_last_of('\\');
    if (slash != std::string::npos)
        leaf = leaf.substr(slash + 1);
    // The tree expands to the folder a moment after the message; an OK
    // pressed before that takes the old selection. A message that comes
    // while the picker still fills its tree is lost, so it is sent again
    // until the selected item is the path's last folder.
    std::string shown;
    bool selected = false;
    for (int attempt = 0; attempt < 4 && !selected; ++attempt) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote),
                            SMTO_ABORTIFHUNG, 5000, &ignored);
        selected = wait_until(
            [&] {
                shown = picker_selected_text(picker, process);
                return lower(shown) == lower(leaf) ||
                       lower(shown).find("(" + lower(leaf) + ")") != std::string::npos;
            },
            1500);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    if (!selected)
        return fail("picker_select: the picker shows \"%s\" selected, not \"%s\"", shown.c_str(),
                    leaf.c_str());
    return true;
}

std::string picker_title(HWND picker)
{
    std::string title;
    for (HWND child = GetWindow(picker, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (window_class(child) == "Static") {
            std::string text = window_caption(child);
            if (!text.empty() && title.empty())
                title = text;
        }
    }
    return title;
}

bool picker_ok(HWND picker)
{
    return answer(picker, IDOK);
}

bool picker_cancel(HWND picker)
{
    return answer(picker, IDCANCEL);
}

// ------------------------------------------------------------------ registry

std::string RegValue::text() const
{
    std::string s = data;
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

DWORD RegValue::dword() const
{
    DWORD value = 0;
    memcpy(&value, data.data(), data.size() < 4 ? data.size() : 4);
    return value;
}

bool reg_key_exists(HKEY root, const std::string& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, view(KEY_READ), &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool reg_read(HKEY root, const std::string& key, const std::string& name, RegValue* out)
{
    *out = RegValue();
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(root, key.c_str(), 0, view(KEY_READ), &handle);
    if (status != ERROR_SUCCESS)
        return fail("cannot open key %s, error %ld", key.c_str(), status);
    DWORD size = 0;
    status = RegQueryValueExA(handle, name.c_str(), nullptr, &out->type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        out->data.resize(size);
        status = RegQueryValueExA(handle, name.c_str(), nullptr, &out->type,
                                  reinterpret_cast<BYTE*>(out->data.data()), &size);
        out->data.resize(size);
    }
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return fail("no value \"%s\" in key %s, error %ld", name.c_str(), key.c_str(), status);
    return true;
}

namespace {

// The names of a key's values, or of its subkeys.
bool reg_names(HKEY root, const std::string& key, bool subkeys, std::vector<std::string>* names)
{
    names->clear();
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(root, key.c_str(), 0, view(KEY_READ), &handle);
    if (status != ERROR_SUCCESS)
        return fail("cannot open key %s, error %ld", key.c_str(), status);
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD size = sizeof name;
        LONG found = subkeys
            ? RegEnumKeyExA(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr)
            : RegEnumValueA(handle, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (found != ERROR_SUCCESS)
            break;
        names->push_back(name);
    }
    RegCloseKey(handle);
    return true;
}

}  // namespace

bool reg_value_names(HKEY root, const std::string& key, std::vector<std::string>* names)
{
    return reg_names(root, key, false, names);
}

bool reg_subkeys(HKEY root, const std::string& key, std::vector<std::string>* names)
{
    return reg_names(root, key, true, names);
}

bool reg_write_sz(HKEY root, const std::string& key, const std::string& name, const std::string& value)
{
    HKEY handle = nullptr;
    LONG status = RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, view(KEY_WRITE), nullptr,
                                  &handle, nullptr);
    if (status != ERROR_SUCCESS)
        return fail("cannot create key %s, error %ld", key.c_str(), status);
    status = RegSetValueExA(handle, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS ? true
                                   : fail("cannot write %s in %s, error %ld", name.c_str(),
                                          key.c_str(), status);
}

bool reg_delete_tree(HKEY root, const std::string& key)
{
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(root, key.c_str(), 0, view(KEY_ALL_ACCESS), &handle);
    if (status == ERROR_FILE_NOT_FOUND)
        return true;
    if (status != ERROR_SUCCESS)
        return fail("cannot open key %s for deletion, error %ld", key.c_str(), status);
    status = RegDeleteTreeA(handle, nullptr);
    RegCloseKey(handle);
    if (status == ERROR_SUCCESS)
        status = RegDeleteKeyExA(root, key.c_str(), KEY_WOW64_64KEY, 0);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        return fail("cannot delete key %s, error %ld", key.c_str(), status);
    return true;
}

namespace {

bool set_key_sddl(HKEY root, const std::string& key, const std::string& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return fail("bad security descriptor %s, error %lu", sddl.c_str(), GetLastError());
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(root, key.c_str(), 0, view(WRITE_DAC), &handle);
    if (status == ERROR_SUCCESS) {
        status = RegSetKeySecurity(handle, DACL_SECURITY_INFORMATION, descriptor);
        RegCloseKey(handle);
    }
    LocalFree(descriptor);
    return status == ERROR_SUCCESS
               ? true
               : fail("cannot set the access list of %s, error %ld", key.c_str(), status);
}

// Saves the key's access list (SDDL) in saved and gives it the one in sddl.
bool replace_security(HKEY root, const std::string& key, const char* sddl, std::string* saved)
{
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(root, key.c_str(), 0, view(READ_CONTROL), &handle);
    if (status != ERROR_SUCCESS)
        return fail("cannot open key %s, error %ld", key.c_str(), status);
    DWORD size = 0;
    RegGetKeySecurity(handle, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<char> buffer(size ? size : 1);
    status = RegGetKeySecurity(handle, DACL_SECURITY_INFORMATION, buffer.data(), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return fail("cannot read the access list of %s, error %ld", key.c_str(), status);
    char* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(buffer.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr))
        return fail("cannot convert the access list of %s", key.c_str());
    *saved = text;
    LocalFree(text);
    return set_key_sddl(root, key, sddl);
}

}  // namespace

bool reg_deny_writes(HKEY root, const std::string& key, std::string* saved)
{
    return replace_security(root, key, "D:(D;;KA;;;WD)(A;;KR;;;WD)", saved);
}

bool reg_deny_reads(HKEY root, const std::string& key, std::string* saved)
{
    return replace_security(root, key, "D:(D;;KR;;;WD)(A;;KA;;;WD)", saved);
}

bool reg_restore_security(HKEY root, const std::string& key, const std::string& saved)
{
    return set_key_sddl(root, key, saved);
}

// --------------------------------------------------------------------- files

std::wstring utf16(const std::string& utf8_text)
{
    if (utf8_text.empty())
        return std::wstring();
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
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string narrow(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), n,
                        nullptr, nullptr);
    return narrow;
}

std::string make_temp_folder(const std::string& prefix)
{
    static int counter = 0;
    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    std::string base = utf8(temp);
    while (!base.empty() && base.back() == '\\')
        base.pop_back();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = base + "\\" + prefix + std::to_string(GetCurrentProcessId()) + "_" +
                           std::to_string(++counter);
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
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(wide.c_str());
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
    ok = fclose(file) == 0 && ok;
    return ok ? true : fail("short write to %s", path.c_str());
}

bool read_file(const std::string& path, std::string* bytes)
{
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
        SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
        return DeleteFileW(wide.c_str()) ? true : fail("cannot delete %s", path.c_str());
    }
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((wide + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                delete_tree(path + "\\" + utf8(name));
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    return RemoveDirectoryW(wide.c_str()) ? true : fail("cannot remove folder %s", path.c_str());
}

}  // namespace drive
