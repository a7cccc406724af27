// The test driver (see drive.h): processes and the tracer.

#include "drive.h"
#include "drive_internal.h"

#include <sddl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace drive {

namespace {

// The environment block of this process with the given entries (UTF-8)
// added or replaced (names compared without letter case, as Windows does).
// Wide, so that values the ANSI code page cannot carry pass unchanged.
std::vector<wchar_t> environment_with(const std::vector<std::string>& additions)
{
    // Entries are taken over first and then merged in the order of the additions, so of two
    // additions with one name the later wins. A block with "Path=a" and "TEMP=b" plus the addition
    // "PATH=c" gives "PATH=c" and "TEMP=b": the whole entry is replaced, the spelling of its name
    // included.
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
    // The block ends at an empty string, so one more null follows the null of the last entry:
    // "A=1" and "B=2" become A=1, null, B=2, null, null. Without it the reader would run on past
    // the vector.
    out.push_back(L'\0');
    return out;
}

// Returns the token that Windows links to this process's own token, as a primary token, or null
// after reporting the failure. The caller owns the handle; start() closes it once the process is
// created.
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
    // CreateProcessAsUserW takes only a primary token, hence the copy. The linked token is a
    // handle of its own and is closed whether or not the copy succeeds.
    ok = DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation,
                          TokenPrimary, &primary);
    CloseHandle(linked.LinkedToken);
    if (!ok) {
        fail("DuplicateTokenEx failed, error %lu", GetLastError());
        return nullptr;
    }
    return primary;
}

// A partial read counts as a failure, so a caller that gets true can use all size bytes of out.
bool read_memory(HANDLE process, ULONG_PTR address, void* out, size_t size)
{
    SIZE_T done = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), out, size, &done) &&
           done == size;
}

// Follows a chain through the other process's memory: its PEB, the parameter block the PEB points
// to, the length and address of the command line there, then the text itself. An empty string
// means that some step failed or that the text is empty. The offsets and the 8-byte pointer read
// fit 64-bit processes.
std::string command_line_of(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return "";
    // The function is looked up in ntdll.dll at run time. The static keeps the result, so the
    // lookup happens on the first call only; a null result is caught by the test of query below.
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
    // The length counts bytes, not characters: 20 means 10 wide characters. The buffer is an
    // address in the other process, so it can only be passed to read_memory, never dereferenced
    // here. The pad puts it at offset 8.
    struct {
        USHORT length, maximum;
        ULONG pad;
        ULONG_PTR buffer;
    } text = {};
    // The order of the conditions matters: each one uses what the one before it has filled in, and
    // the first failure leaves result empty.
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

// On entry *pos is the index of the opening quote, on return the index just after the closing one.
// Text without a closing quote is taken to the end of the line and leaves *pos beyond it, which
// ends the loop in parse_record.
std::string unescape(const std::string& quoted, size_t* pos)
{
    std::string out;
    size_t i = *pos + 1;  // after the opening quote
    while (i < quoted.size() && quoted[i] != '"') {
        char c = quoted[i++];
        // A backslash that is the very last character has nothing to escape and is kept as it is.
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
            // Up to two characters after the x are read as hexadecimal and both are skipped, so
            // \x0a1 is a line feed followed by the digit 1.
            out += static_cast<char>(strtol(quoted.substr(i, 2).c_str(), nullptr, 16));
            i += 2;
            break;
        // An escaped quote or backslash stands for itself, which is how a value can contain a
        // quote without ending there.
        default: out += e;
        }
    }
    *pos = i + 1;
    return out;
}

// A line is a kind followed by key=value fields. From: call pid=42 name=f text="a b" p=NULL the
// kind is "call", pid is 42, name is "f", and args holds text as "a b" and p as "NULL", with p
// marked null. Only a line that is empty or starts with a space is refused.
bool parse_record(const std::string& line, Record* out)
{
    size_t space = line.find(' ');
    out->kind = line.substr(0, space);
    if (out->kind.empty())
        return false;
    size_t i = space == std::string::npos ? line.size() : space + 1;
    while (i < line.size()) {
        size_t eq = line.find('=', i);
        // A rest without '=' is dropped, but the fields read before it stay and the record still
        // counts.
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
            // Only the bare word is a null pointer. A quoted "NULL" takes the branch above and
            // stays ordinary text.
            is_null = value == "NULL";
            pos = end;
        }
        if (key == "pid")
            out->pid = static_cast<DWORD>(strtoul(value.c_str(), nullptr, 10));
        else if (key == "name")
            out->name = value;
        else {
            // The pid and name fields never get here, so Record::has("pid") is false. When a key
            // occurs twice, the last value and its null mark replace the first.
            out->args[key] = value;
            out->null_args[key] = is_null;
        }
        i = pos;
        while (i < line.size() && line[i] == ' ')
            ++i;
    }
    return true;
}

}  // namespace

// Runs a helper program with its standard output on a pipe and returns
// what it wrote and its exit code.
bool run_helper(const std::string& command_line, DWORD flags, std::string* output, DWORD* code)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return fail("CreatePipe failed, error %lu", GetLastError());
    // The pipe was made with both ends inheritable. The helper needs the write end only, so the
    // read end is kept out of what it inherits.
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
    // Saved at once, because the CloseHandle calls below may change the last error before it is
    // reported.
    DWORD error = GetLastError();
    // This process must drop its own write end before reading. ReadFile reports the end of the
    // pipe only when the last write handle is closed, so the loop below would otherwise never
    // finish.
    CloseHandle(write_end);
    if (!ok) {
        CloseHandle(read_end);
        return fail("cannot start helper %s, error %lu", command_line.c_str(), error);
    }
    output->clear();
    char buffer[4096];
    DWORD n = 0;
    // The output is drained before the wait: a helper that writes more than the pipe holds blocks
    // until someone reads, and waiting for its exit first would stall both sides. The ten seconds
    // below therefore count from the end of the output.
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

// ---------------------------------------------------------------- processes

std::string quote(const std::string& argument)
{
    return "\"" + argument + "\"";
}

// Clears out first, so after a failure it holds no process, which wait_exit and close both handle.
// On success the caller owns the handle and gives it back through close(), which also ends a
// process that still runs.
bool start(const Start& what, Process* out)
{
    *out = Process();
    if (what.null_std_handles && what.no_std_handles)
        return fail("start: null_std_handles and no_std_handles exclude each other");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::wstring wide_line = utf16(what.command_line);
    // CreateProcessW may write into the command line it is given, so it gets a writable,
    // null-terminated copy.
    std::vector<wchar_t> line(wide_line.begin(), wide_line.end());
    line.push_back(L'\0');
    std::wstring wide_program = utf16(what.program), wide_directory = utf16(what.directory);
    std::vector<wchar_t> environment;
    if (!what.environment.empty())
        environment = environment_with(what.environment);
    // A null program makes Windows take the program from the first word of the command line. A
    // null directory or environment makes the child use this process's own.
    const wchar_t* program = what.program.empty() ? nullptr : wide_program.c_str();
    const wchar_t* directory = what.directory.empty() ? nullptr : wide_directory.c_str();
    void* env = environment.empty() ? nullptr : environment.data();
    // The block from environment_with is wide. Without CREATE_UNICODE_ENVIRONMENT Windows would
    // read it as ANSI text and stop after the first character or so.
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
        // The NUL handles mean something in the child only if it inherits them. In the other cases
        // nothing is inherited.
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
        // CloseHandle may change the last error, so the value is carried around it to the common
        // GetLastError below, which serves both ways of creating the process.
        DWORD error = GetLastError();
        CloseHandle(token);
        SetLastError(error);
    } else {
        ok = CreateProcessW(program, line.data(), nullptr, nullptr, inherit, flags, env, directory,
                            &startup, &info);
    }
    DWORD error = GetLastError();
    // The child has its own inherited copies by now, so these can go whether or not it started.
    if (null_in)
        CloseHandle(null_in);
    if (null_out)
        CloseHandle(null_out);
    if (!ok) {
        fail("cannot start [%s] (program %s), error %lu", what.command_line.c_str(),
             what.program.empty() ? "from command line" : what.program.c_str(), error);
        SetLastError(error);
        return false;
    }
    CloseHandle(info.hThread);
    out->handle = info.hProcess;
    out->pid = info.dwProcessId;
    return true;
}

// On a timeout the process is left running and exit_code is not written. The handle stays open in
// either case. Callers that don't need the code may pass null.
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

// A wait of zero only asks whether the process still runs. Termination is asynchronous, so the
// second wait gives it up to five seconds to be gone. The reset at the end makes a second call, or
// one on an empty Process, do nothing.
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
    // SYNCHRONIZE is asked for besides PROCESS_TERMINATE because the wait below needs it.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process)
        return fail("cannot open process %lu, error %lu", pid, GetLastError());
    BOOL ok = TerminateProcess(process, 99);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
    return ok ? true : fail("cannot terminate process %lu", pid);
}

// Opening the pid is not proof enough: an exited process can still be opened while someone holds a
// handle to it, so its signalled state decides. A process that cannot be opened counts as not
// running.
bool is_running(DWORD pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Returns 1 for elevated, 0 for not elevated and -1 when the process or its token cannot be
// queried, so the result must not be used as a plain truth value.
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

namespace {
// Every running process (pid, parent, image), as toolhelp lists them; false
// when there is no snapshot.
bool all_processes(std::vector<ProcessEntry>* out)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        ProcessEntry e;
        e.pid = entry.th32ProcessID;
        e.parent_pid = entry.th32ParentProcessID;
        e.image = utf8(entry.szExeFile);
        out->push_back(e);
    }
    CloseHandle(snapshot);
    return true;
}
}  // namespace

// Compares the whole image name without letter case: "App.exe" finds "app.exe", but "app" does
// not. Command lines are read for the matches only, as each takes opening the process, and stay
// empty where that fails. No snapshot gives an empty list.
std::vector<ProcessEntry> processes_named(const std::string& image)
{
    std::vector<ProcessEntry> all, found;
    all_processes(&all);
    for (ProcessEntry& e : all) {
        if (lower(e.image) != lower(image))
            continue;
        e.command_line = command_line_of(e.pid);
        found.push_back(e);
    }
    return found;
}

std::string describe_processes()
{
    std::vector<ProcessEntry> all;
    if (!all_processes(&all))
        return "(no process snapshot, error " + std::to_string(GetLastError()) + ")\n";
    std::string text;
    for (const ProcessEntry& e : all)
        text += "pid " + std::to_string(e.pid) + " parent " + std::to_string(e.parent_pid) + " " +
                e.image + "\n";
    return text;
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

// Starts zbtrace.exe in place of the program in what and hands it the program, command line and
// directory through environment variables. The Process returned is the tracer, so waiting for it
// or closing it acts on the tracer and not on the traced program.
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
    // Records of an earlier run must not be taken for those of this one by read_trace.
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
    // These come after the caller's entries, and environment_with lets the later of two equal
    // names win, so the caller's environment cannot override them.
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

// False for a missing field as well as for one that is there and not null; has() tells the two
// apart.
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

// Base 0 lets the prefix choose: "0x10" and "16" both give 16, while "010" is octal and gives 8. A
// missing field and text that is no number both give 0.
std::uint64_t Record::num(const std::string& field) const
{
    auto found = args.find(field);
    return found == args.end() ? 0 : strtoull(found->second.c_str(), nullptr, 0);
}

// Reads the whole log each time and replaces the records, so it can be called again while the
// tracer still writes. From the text "a x=1", line feed, "b x=" it returns one record; the second
// appears once its line feed is written.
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

// Returns copies in the order of the log. An empty name matches every record of the kind.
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

}  // namespace drive
