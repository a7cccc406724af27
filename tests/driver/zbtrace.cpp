// zbtrace.exe: runs a program under the Win32 debug API (its children too),
// puts int3 breakpoints on chosen exports and logs each call with decoded
// arguments, plus every process start and exit, one line per event.
//
// Input comes from the environment, read as UTF-16, so that the target's
// command line and program name pass through untouched, also where the ANSI
// code page cannot carry them (they are removed again before the target
// starts; the target is started with CreateProcessW):
//   ZBTRACE_LOG   log file path (required)
//   ZBTRACE_FUNCS "module.Function;module.Function;..." (required)
//   ZBTRACE_APP   lpApplicationName for CreateProcessW (optional)
//   ZBTRACE_CMD   the full command line (required)
//   ZBTRACE_DIR   working directory (optional)
//   ZBTRACE_DETACHED  "1": start the target without a console (as the
//                 shell does), so that its AllocConsole makes a new one
//   ZBTRACE_NO_STD    "1": start the target with no standard handles at
//                 all (STARTF_USESTDHANDLES, three null handles), as the
//                 shell starts a GUI program
//   ZBTRACE_FAIL  "module.Function=code/error*count;...": the first count
//                 calls (every call without "*count") that the program's own
//                 image makes of the function do not run; the call returns
//                 code at once (-1 for INVALID_HANDLE_VALUE), and with
//                 "/error" the thread's last error is set to error. Calls
//                 from DLLs run as ever: the folder picker lists folders with
//                 the calls that the program lists its own with. Without
//                 "/error", for functions that return their error code, such
//                 as SetNamedSecurityInfoA, the last error is not set. The
//                 function is traced even when ZBTRACE_FUNCS does not name
//                 it. The call's record says injected=code (and error=error).
//   ZBTRACE_DELAY "module.Function=ms*count;...": the first count calls
//                 (every call without "*count") of the function wait that
//                 long before they run, with the whole process held: a slow
//                 step, for a test that must wait for its end. The function
//                 is traced even when ZBTRACE_FUNCS does not name it. The
//                 call's record says delayed=ms.
// Otherwise the target gets the tracer's own standard handles (see drive.h,
// Start::null_std_handles).
// Exit code: the first process's exit code; 250 when it cannot start. The
// tracer runs until every traced process has ended.
//
// Log line: kind pid=N name=... field=value ...; values are 0x-hex numbers,
// NULL, or "quoted" strings with \\ \" \n \r \t \xNN escapes. Strings of
// ANSI calls are the target's bytes; image paths and command lines of
// "start" records are UTF-8.

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <sddl.h>
#include <winternl.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

FILE* g_log = nullptr;

struct Breakpoint {
    std::string name;      // "user32.MessageBoxA" as asked for
    unsigned char original = 0;
    bool armed = false;
};

struct Module {
    std::string name;  // lower case, without ".dll"
    ULONG_PTR base = 0;
    ULONG_PTR size = 0;
};

struct Traced {
    HANDLE process = nullptr;
    DWORD pid = 0;
    std::vector<Module> modules;
    std::map<ULONG_PTR, Breakpoint> breakpoints;
    // Thread id -> breakpoint address to re-arm after its single step.
    std::map<DWORD, ULONG_PTR> rearm;
    bool seen_loader_breakpoint = false;
};

std::map<DWORD, Traced> g_processes;

// Calls made to fail (ZBTRACE_FAIL: code returned) or slow (ZBTRACE_DELAY:
// milliseconds), by name as asked for.
struct Injection {
    ULONG_PTR code = 0;
    bool sets_error = false;
    DWORD error = 0;
    long remaining = -1;  // -1: every call
};
std::map<std::string, Injection> g_injections;
std::map<std::string, Injection> g_delays;

// Whether this call is one of those asked for; counts it.
bool take(Injection* injection)
{
    if (injection->remaining == 0)
        return false;
    if (injection->remaining > 0)
        --injection->remaining;
    return true;
}
// Wanted functions: module (lower case) -> function names.
std::map<std::string, std::vector<std::string>> g_wanted;
// Forwarded exports not yet resolvable: target module -> (function, shown name).
std::vector<std::pair<std::string, std::pair<std::string, std::string>>> g_forwards;

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string module_key(std::string name)
{
    name = lower(name);
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.resize(name.size() - 4);
    return name;
}

std::string escaped(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string hex(ULONG_PTR value)
{
    char text[32];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

bool read(HANDLE process, ULONG_PTR address, void* out, size_t size)
{
    SIZE_T done = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), out, size, &done) &&
           done == size;
}

// A string of the target, NULL for a null pointer. Atoms (values below
// 0x10000, as class names may be) are shown as numbers.
std::string target_string(HANDLE process, ULONG_PTR address)
{
    if (address == 0)
        return "NULL";
    if (address < 0x10000)
        return hex(address);
    std::string s;
    char chunk[64];
    while (s.size() < 4096) {
        // Read byte-wise at page ends to stay inside mapped memory.
        size_t room = 0x1000 - ((address + s.size()) & 0xFFF);
        size_t want = room < sizeof chunk ? room : sizeof chunk;
        if (!read(process, address + s.size(), chunk, want))
            return s.empty() ? "<unreadable " + hex(address) + ">" : escaped(s);
        size_t n = strnlen(chunk, want);
        s.append(chunk, n);
        if (n < want)
            break;
    }
    return escaped(s);
}

void log_line(const std::string& line)
{
    fputs(line.c_str(), g_log);
    fputc('\n', g_log);
    fflush(g_log);
}

std::string utf8(const std::wstring& wide)
{
    if (wide.empty())
        return "";
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string narrow(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), n,
                        nullptr, nullptr);
    return narrow;
}

std::string image_of(HANDLE process)
{
    wchar_t path[MAX_PATH * 2] = L"";
    DWORD size = MAX_PATH * 2;
    if (QueryFullProcessImageNameW(process, 0, path, &size))
        return utf8(std::wstring(path, size));
    return "";
}

// The process command line, read from its PEB.
std::string command_line_of(HANDLE process)
{
    typedef LONG(WINAPI * query_fn)(HANDLE, int, PVOID, ULONG, PULONG);
    static query_fn query = reinterpret_cast<query_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    struct BasicInformation {
        PVOID reserved1;
        PVOID peb;
        PVOID reserved2[2];
        ULONG_PTR pid;
        PVOID reserved3;
    } info = {};
    if (!query || query(process, 0, &info, sizeof info, nullptr) != 0 || !info.peb)
        return "";
    ULONG_PTR parameters = 0;
    if (!read(process, reinterpret_cast<ULONG_PTR>(info.peb) + 0x20, &parameters, sizeof parameters))
        return "";
    struct { USHORT length, maximum; ULONG pad; ULONG_PTR buffer; } text = {};
    if (!read(process, parameters + 0x70, &text, sizeof text) || text.length == 0)
        return "";
    std::wstring wide(text.length / 2, L'\0');
    if (!read(process, text.buffer, wide.data(), text.length))
        return "";
    return utf8(wide);
}

bool write_byte(HANDLE process, ULONG_PTR address, unsigned char value)
{
    DWORD old = 0;
    VirtualProtectEx(process, reinterpret_cast<LPVOID>(address), 1, PAGE_EXECUTE_READWRITE, &old);
    SIZE_T done = 0;
    BOOL ok = WriteProcessMemory(process, reinterpret_cast<LPVOID>(address), &value, 1, &done);
    VirtualProtectEx(process, reinterpret_cast<LPVOID>(address), 1, old, &old);
    FlushInstructionCache(process, reinterpret_cast<LPCVOID>(address), 1);
    return ok && done == 1;
}

void arm(Traced& traced, ULONG_PTR address, const std::string& name)
{
    if (traced.breakpoints.count(address))
        return;
    Breakpoint point;
    point.name = name;
    if (!read(traced.process, address, &point.original, 1) || !write_byte(traced.process, address, 0xCC)) {
        log_line("error pid=" + std::to_string(traced.pid) + " name=" + name +
                 " message=\"cannot set breakpoint\"");
        return;
    }
    point.armed = true;
    traced.breakpoints[address] = point;
}

struct Exports {
    std::string dll;  // module key from the export directory
    std::map<std::string, ULONG_PTR> functions;  // name -> address (0: forwarded)
    std::map<std::string, std::string> forwarded;  // name -> "module.Function"
};

bool read_exports(HANDLE process, ULONG_PTR base, Exports* out)
{
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS64 nt;
    if (!read(process, base, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !read(process, base + dos.e_lfanew, &nt, sizeof nt))
        return false;
    IMAGE_DATA_DIRECTORY dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0)
        return false;
    IMAGE_EXPORT_DIRECTORY exports;
    if (!read(process, base + dir.VirtualAddress, &exports, sizeof exports))
        return false;
    std::string name = target_string(process, base + exports.Name);
    out->dll = module_key(name.size() >= 2 ? name.substr(1, name.size() - 2) : name);
    std::vector<DWORD> names(exports.NumberOfNames), functions(exports.NumberOfFunctions);
    std::vector<WORD> ordinals(exports.NumberOfNames);
    if (!read(process, base + exports.AddressOfNames, names.data(), names.size() * 4) ||
        !read(process, base + exports.AddressOfNameOrdinals, ordinals.data(), ordinals.size() * 2) ||
        !read(process, base + exports.AddressOfFunctions, functions.data(), functions.size() * 4))
        return false;
    auto wanted = g_wanted.find(out->dll);
    bool any_forward = false;
    for (auto& f : g_forwards)
        if (f.first == out->dll)
            any_forward = true;
    if (wanted == g_wanted.end() && !any_forward)
        return true;
    for (size_t i = 0; i < names.size(); ++i) {
        char function[128] = "";
        if (!read(process, base + names[i], function, sizeof function - 1)) {
            // Near the end of a mapping: read byte by byte.
            for (size_t k = 0; k + 1 < sizeof function; ++k)
                if (!read(process, base + names[i] + k, &function[k], 1) || function[k] == 0)
                    break;
        }
        function[sizeof function - 1] = 0;
        DWORD rva = functions[ordinals[i]];
        if (rva >= dir.VirtualAddress && rva < dir.VirtualAddress + dir.Size) {
            char target[128] = "";
            read(process, base + rva, target, sizeof target - 1);
            target[sizeof target - 1] = 0;
            out->forwarded[function] = target;
        } else {
            out->functions[function] = base + rva;
        }
    }
    return true;
}

void on_module(Traced& traced, ULONG_PTR base)
{
    Exports exports;
    if (!read_exports(traced.process, base, &exports))
        return;
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS64 nt;
    if (read(traced.process, base, &dos, sizeof dos) && read(traced.process, base + dos.e_lfanew, &nt, sizeof nt))
        traced.modules.push_back({exports.dll, base, nt.OptionalHeader.SizeOfImage});

    auto wanted = g_wanted.find(exports.dll);
    if (wanted != g_wanted.end()) {
        for (const std::string& function : wanted->second) {
            std::string shown = exports.dll + "." + function;
            auto direct = exports.functions.find(function);
            if (direct != exports.functions.end()) {
                arm(traced, direct->second, shown);
                continue;
            }
            auto forward = exports.forwarded.find(function);
            if (forward != exports.forwarded.end()) {
                std::string target = forward->second;
                size_t dot = target.find('.');
                if (dot != std::string::npos)
                    g_forwards.push_back({module_key(target.substr(0, dot)),
                                          {target.substr(dot + 1), shown}});
            }
        }
    }
    // Forwards into this module, whether it loaded before or after the
    // module that forwards.
    for (auto& f : g_forwards) {
        if (f.first != exports.dll)
            continue;
        auto direct = exports.functions.find(f.second.first);
        if (direct != exports.functions.end())
            arm(traced, direct->second, f.second.second);
    }
}

// After a forwarding module has loaded, the target module may already be
// there: look again through the loaded modules.
void resolve_forwards(Traced& traced)
{
    for (const Module& m : std::vector<Module>(traced.modules)) {
        for (auto& f : g_forwards) {
            if (f.first != m.name)
                continue;
            Exports exports;
            if (read_exports(traced.process, m.base, &exports)) {
                auto direct = exports.functions.find(f.second.first);
                if (direct != exports.functions.end())
                    arm(traced, direct->second, f.second.second);
            }
        }
    }
}

std::string caller_module(const Traced& traced, ULONG_PTR address)
{
    for (const Module& m : traced.modules)
        if (address >= m.base && address < m.base + m.size)
            return m.name;
    return hex(address);
}

// An access list of the target as "rev2(type;flags;mask;SID)..." with hex
// numbers and the SID in its S-1-... form, NULL for a null pointer. The
// list is copied out whole and read with the system's own functions.
std::string target_acl(HANDLE process, ULONG_PTR address)
{
    if (address == 0)
        return "NULL";
    ACL header = {};
    if (!read(process, address, &header, sizeof header) || header.AclSize < sizeof header)
        return "<unreadable " + hex(address) + ">";
    // DWORD elements: the system reads the entries' masks in place.
    std::vector<DWORD> copy((header.AclSize + 3) / 4);
    if (!read(process, address, copy.data(), header.AclSize))
        return "<unreadable " + hex(address) + ">";
    ACL* list = reinterpret_cast<ACL*>(copy.data());
    if (!IsValidAcl(list))
        return "<invalid list " + hex(address) + ">";
    std::string out = "rev" + std::to_string(list->AclRevision);
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(list, i, &entry))
            return out + "<bad entry>";
        const ACE_HEADER* ace = static_cast<const ACE_HEADER*>(entry);
        // Allowed and denied entries share this layout: mask, then the SID.
        const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        std::string sid = "?";
        char* text = nullptr;
        if (ace->AceSize >= sizeof *allowed &&
            ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), &text)) {
            sid = text;
            LocalFree(text);
        }
        out += "(" + hex(ace->AceType) + ";" + hex(ace->AceFlags) + ";" + hex(allowed->Mask) +
               ";" + sid + ")";
    }
    return escaped(out);
}

// A SID of the target in its S-1-... form, NULL for a null pointer.
std::string target_sid(HANDLE process, ULONG_PTR address)
{
    if (address == 0)
        return "NULL";
    DWORD copy[2 + SID_MAX_SUB_AUTHORITIES] = {};
    if (!read(process, address, copy, 8))
        return "<unreadable " + hex(address) + ">";
    const unsigned char count = reinterpret_cast<const unsigned char*>(copy)[1];
    if (count > SID_MAX_SUB_AUTHORITIES || !read(process, address, copy, 8 + 4 * count) ||
        !IsValidSid(copy))
        return "<invalid SID " + hex(address) + ">";
    char* text = nullptr;
    if (!ConvertSidToStringSidA(copy, &text))
        return "?";
    std::string out = text;
    LocalFree(text);
    return escaped(out);
}

// The privileges of a TOKEN_PRIVILEGES of the target, as "name:attributes"
// separated by commas (the privilege's LUID is the same in every process).
std::string target_privileges(HANDLE process, ULONG_PTR address)
{
    if (address == 0)
        return "NULL";
    DWORD count = 0;
    if (!read(process, address, &count, sizeof count) || count > 64)
        return "<unreadable " + hex(address) + ">";
    std::string out;
    for (DWORD i = 0; i < count; ++i) {
        LUID_AND_ATTRIBUTES entry = {};
        if (!read(process, address + offsetof(TOKEN_PRIVILEGES, Privileges) + i * sizeof entry,
                  &entry, sizeof entry))
            return "<unreadable " + hex(address) + ">";
        char name[64] = "?";
        DWORD size = sizeof name;
        if (!LookupPrivilegeNameA(nullptr, &entry.Luid, name, &size))
            snprintf(name, sizeof name, "luid%lu", static_cast<unsigned long>(entry.Luid.LowPart));
        out += std::string(i ? "," : "") + name + ":" + hex(entry.Attributes);
    }
    return escaped(out);
}

std::string field(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=" + value;
}

std::string describe_call(Traced& traced, const std::string& name, const CONTEXT& c)
{
    HANDLE p = traced.process;
    ULONG_PTR a[12] = {c.Rcx, c.Rdx, c.R8, c.R9};
    for (int i = 4; i < 12; ++i)
        read(p, c.Rsp + 0x28 + (i - 4) * 8, &a[i], 8);
    auto s = [&](ULONG_PTR v) { return target_string(p, v); };
    auto d = [&](ULONG_PTR v) { return hex(static_cast<DWORD>(v)); };
    auto i32 = [&](ULONG_PTR v) { return std::to_string(static_cast<int>(static_cast<DWORD>(v))); };
    std::string out;

    if (name == "user32.MessageBoxA") {
        out = field("hwnd", hex(a[0])) + field("text", s(a[1])) + field("caption", s(a[2])) +
              field("type", d(a[3]));
    } else if (name == "user32.RegisterClassExA") {
        WNDCLASSEXA w = {};
        if (read(p, a[0], &w, sizeof w))
            out = field("cbSize", d(w.cbSize)) + field("style", d(w.style)) +
                  field("lpfnWndProc", hex(reinterpret_cast<ULONG_PTR>(w.lpfnWndProc))) +
                  field("cbClsExtra", i32(w.cbClsExtra)) + field("cbWndExtra", i32(w.cbWndExtra)) +
                  field("hInstance", hex(reinterpret_cast<ULONG_PTR>(w.hInstance))) +
                  field("hIcon", hex(reinterpret_cast<ULONG_PTR>(w.hIcon))) +
                  field("hCursor", hex(reinterpret_cast<ULONG_PTR>(w.hCursor))) +
                  field("hbrBackground", hex(reinterpret_cast<ULONG_PTR>(w.hbrBackground))) +
                  field("lpszMenuName", s(reinterpret_cast<ULONG_PTR>(w.lpszMenuName))) +
                  field("lpszClassName", s(reinterpret_cast<ULONG_PTR>(w.lpszClassName))) +
                  field("hIconSm", hex(reinterpret_cast<ULONG_PTR>(w.hIconSm)));
    } else if (name == "user32.CreateWindowExA") {
        out = field("exstyle", d(a[0])) + field("class", s(a[1])) + field("caption", s(a[2])) +
              field("style", d(a[3])) + field("x", d(a[4])) + field("y", d(a[5])) +
              field("width", i32(a[6])) + field("height", i32(a[7])) + field("parent", hex(a[8])) +
              field("menu", hex(a[9])) + field("instance", hex(a[10])) + field("param", hex(a[11]));
    } else if (name == "gdi32.CreateFontA") {
        const char* names[] = {"height", "width", "escapement", "orientation", "weight", "italic",
                               "underline", "strikeout", "charset", "outprecision",
                               "clipprecision", "quality", "pitchandfamily"};
        ULONG_PTR more[2] = {};
        read(p, c.Rsp + 0x28 + 8 * 8, more, sizeof more);
        ULONG_PTR all[14];
        for (int i = 0; i < 12; ++i)
            all[i] = a[i];
        all[12] = more[0];
        all[13] = more[1];
        for (int i = 0; i < 13; ++i)
            out += field(names[i], i32(all[i]));
        out += field("face", s(all[13]));
    } else if (name == "gdi32.TextOutA") {
        ULONG_PTR count = a[4];
        std::string text;
        int n = static_cast<int>(static_cast<DWORD>(count));
        if (a[3] && n > 0 && n < 4096) {
            text.resize(n);
            if (!read(p, a[3], text.data(), n))
                text.clear();
        }
        out = field("hdc", hex(a[0])) + field("x", i32(a[1])) + field("y", i32(a[2])) +
              field("text", escaped(text)) + field("count", i32(count));
    } else if (name == "shell32.ShellExecuteExA") {
        SHELLEXECUTEINFOA e = {};
        if (read(p, a[0], &e, sizeof e))
            out = field("cbSize", d(e.cbSize)) + field("fMask", d(e.fMask)) +
                  field("hwnd", hex(reinterpret_cast<ULONG_PTR>(e.hwnd))) +
                  field("lpVerb", s(reinterpret_cast<ULONG_PTR>(e.lpVerb))) +
                  field("lpFile", s(reinterpret_cast<ULONG_PTR>(e.lpFile))) +
                  field("lpParameters", s(reinterpret_cast<ULONG_PTR>(e.lpParameters))) +
                  field("lpDirectory", s(reinterpret_cast<ULONG_PTR>(e.lpDirectory))) +
                  field("nShow", i32(e.nShow));
    } else if (name == "shell32.ShellExecuteA") {
        out = field("hwnd", hex(a[0])) + field("verb", s(a[1])) + field("file", s(a[2])) +
              field("parameters", s(a[3])) + field("directory", s(a[4])) + field("show", i32(a[5]));
    } else if (name == "shell32.SHChangeNotify") {
        out = field("event", d(a[0])) + field("flags", d(a[1])) + field("item1", hex(a[2])) +
              field("item2", hex(a[3]));
    } else if (name == "shell32.SHBrowseForFolderA") {
        BROWSEINFOA b = {};
        if (read(p, a[0], &b, sizeof b))
            out = field("hwndOwner", hex(reinterpret_cast<ULONG_PTR>(b.hwndOwner))) +
                  field("lpszTitle", s(reinterpret_cast<ULONG_PTR>(b.lpszTitle))) +
                  field("ulFlags", d(b.ulFlags));
    } else if (name == "advapi32.RegCreateKeyExA") {
        out = field("hkey", hex(a[0])) + field("subkey", s(a[1])) + field("reserved", d(a[2])) +
              field("class", s(a[3])) + field("options", d(a[4])) + field("sam", d(a[5])) +
              field("security", hex(a[6])) + field("disposition", hex(a[8]));
    } else if (name == "advapi32.RegSetValueExA") {
        DWORD type = static_cast<DWORD>(a[3]);
        DWORD size = static_cast<DWORD>(a[5]);
        std::string data;
        if (type == REG_DWORD && a[4]) {
            DWORD value = 0;
            read(p, a[4], &value, 4);
            data = hex(value);
        } else if (a[4] && size < 65536) {
            std::string bytes(size, '\0');
            if (read(p, a[4], bytes.data(), size))
                data = escaped(bytes);
        } else {
            data = "NULL";
        }
        out = field("hkey", hex(a[0])) + field("value", s(a[1])) + field("type", d(type)) +
              field("data", data) + field("size", d(size));
    } else if (name == "advapi32.RegDeleteKeyA") {
        out = field("hkey", hex(a[0])) + field("subkey", s(a[1]));
    } else if (name == "advapi32.SetNamedSecurityInfoA") {
        out = field("object", s(a[0])) + field("type", d(a[1])) + field("info", d(a[2])) +
              field("owner", hex(a[3])) + field("owner_sid", target_sid(p, a[3])) +
              field("group", hex(a[4])) + field("dacl", target_acl(p, a[5])) +
              field("sacl", hex(a[6]));
    } else if (name == "advapi32.AdjustTokenPrivileges") {
        out = field("token", hex(a[0])) + field("disable_all", d(a[1])) +
              field("privileges", target_privileges(p, a[2])) + field("previous", hex(a[4]));
    } else if (name == "kernel32.SetFileInformationByHandle") {
        // For FileDispositionInfo (4), "delete" is its DeleteFile flag.
        out = field("handle", hex(a[0])) + field("class", d(a[1])) + field("size", d(a[3]));
        unsigned char flag = 0;
        if (static_cast<DWORD>(a[1]) == FileDispositionInfo && read(p, a[2], &flag, 1))
            out += field("delete", hex(flag));
    } else if (name == "kernel32.CreateFileA") {
        out = field("path", s(a[0])) + field("access", d(a[1])) + field("share", d(a[2])) +
              field("security", hex(a[3])) + field("disposition", d(a[4])) +
              field("flags", d(a[5]));
    } else if (name == "msvcrt.fopen") {
        out = field("path", s(a[0])) + field("mode", s(a[1]));
    } else if (name == "kernel32.DeleteFileA") {
        out = field("path", s(a[0]));
    } else if (name == "kernel32.CreateProcessA") {
        out = field("application", s(a[0])) + field("command_line", s(a[1])) +
              field("flags", d(a[5])) + field("directory", s(a[7]));
    } else if (name != "kernel32.AllocConsole") {
        out = field("a0", hex(a[0])) + field("a1", hex(a[1])) + field("a2", hex(a[2])) +
              field("a3", hex(a[3]));
    }
    ULONG_PTR back = 0;
    read(p, c.Rsp, &back, 8);
    return out + field("caller", escaped(caller_module(traced, back)));
}

// True when the call returns into the program's image (its first module),
// not into a DLL.
bool from_own_image(const Traced& traced, ULONG_PTR back)
{
    return !traced.modules.empty() && back >= traced.modules.front().base &&
           back < traced.modules.front().base + traced.modules.front().size;
}

// Sets the last error of a stopped thread: the LastErrorValue of its TEB,
// at 0x68 on x64, is what GetLastError reads.
bool set_last_error(HANDLE process, HANDLE thread, DWORD error)
{
    struct {
        NTSTATUS exit_status;
        PVOID teb;
        CLIENT_ID client;
        ULONG_PTR affinity;
        LONG priority;
        LONG base_priority;
    } basics = {};
    if (NtQueryInformationThread(thread, ThreadBasicInformation, &basics, sizeof basics,
                                 nullptr) != 0 ||
        basics.teb == nullptr)
        return false;
    SIZE_T done = 0;
    return WriteProcessMemory(process, static_cast<char*>(basics.teb) + 0x68, &error,
                              sizeof error, &done) &&
           done == sizeof error;
}

HANDLE thread_of(DWORD tid)
{
    return OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, tid);
}

DWORD on_exception(const DEBUG_EVENT& event)
{
    auto found = g_processes.find(event.dwProcessId);
    if (found == g_processes.end())
        return DBG_EXCEPTION_NOT_HANDLED;
    Traced& traced = found->second;
    const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
    ULONG_PTR address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);

    if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
        auto point = traced.breakpoints.find(address);
        if (point == traced.breakpoints.end()) {
            // The loader breakpoint, or one the program makes itself.
            if (!traced.seen_loader_breakpoint) {
                traced.seen_loader_breakpoint = true;
                resolve_forwards(traced);
                return DBG_CONTINUE;
            }
            return event.u.Exception.dwFirstChance ? DBG_EXCEPTION_NOT_HANDLED : DBG_CONTINUE;
        }
        HANDLE thread = thread_of(event.dwThreadId);
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_FULL;
        GetThreadContext(thread, &context);
        std::string line = "call pid=" + std::to_string(traced.pid) + " name=" +
                           point->second.name + describe_call(traced, point->second.name, context);
        auto injection = g_injections.find(point->second.name);
        ULONG_PTR back = 0;
        read(traced.process, context.Rsp, &back, 8);
        if (injection != g_injections.end() && from_own_image(traced, back) &&
            take(&injection->second)) {
            // Return at once: the breakpoint stays armed for the next call.
            std::string injected = field("injected", hex(injection->second.code));
            if (injection->second.sets_error)
                injected += field("error", set_last_error(traced.process, thread,
                                                          injection->second.error)
                                               ? hex(injection->second.error)
                                               : "\"not set\"");
            log_line(line + injected);
            context.Rax = injection->second.code;
            context.Rip = back;
            context.Rsp += 8;
            SetThreadContext(thread, &context);
            CloseHandle(thread);
            return DBG_CONTINUE;
        }
        auto delay = g_delays.find(point->second.name);
        if (delay != g_delays.end() && take(&delay->second)) {
            log_line(line + field("delayed", hex(delay->second.code)));
            // The process stays stopped at its breakpoint.
            Sleep(static_cast<DWORD>(delay->second.code));
        } else {
            log_line(line);
        }
        write_byte(traced.process, address, point->second.original);
        point->second.armed = false;
        context.Rip = address;
        context.EFlags |= 0x100;  // single step, then re-arm
        SetThreadContext(thread, &context);
        CloseHandle(thread);
        traced.rearm[event.dwThreadId] = address;
        return DBG_CONTINUE;
    }
    if (record.ExceptionCode == EXCEPTION_SINGLE_STEP) {
        auto pending = traced.rearm.find(event.dwThreadId);
        if (pending != traced.rearm.end()) {
            auto point = traced.breakpoints.find(pending->second);
            if (point != traced.breakpoints.end() && !point->second.armed) {
                write_byte(traced.process, pending->second, 0xCC);
                point->second.armed = true;
            }
            traced.rearm.erase(pending);
            return DBG_CONTINUE;
        }
    }
    return DBG_EXCEPTION_NOT_HANDLED;
}

// Traces "module.Function".
void want(const std::string& item)
{
    size_t dot = item.find('.');
    if (dot == std::string::npos)
        return;
    std::vector<std::string>& names = g_wanted[lower(item.substr(0, dot))];
    std::string name = item.substr(dot + 1);
    for (const std::string& n : names)
        if (n == name)
            return;
    names.push_back(name);
}

// "value", "value/error", each optionally followed by "*count".
Injection injection(const std::string& text)
{
    Injection made;
    char* rest = nullptr;
    made.code = strtoull(text.c_str(), &rest, 0);
    if (*rest == '/') {
        made.sets_error = true;
        made.error = strtoul(rest + 1, &rest, 0);
    }
    if (*rest == '*')
        made.remaining = strtol(rest + 1, nullptr, 0);
    return made;
}

// The items of "a;b;c".
std::vector<std::string> items(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// "name=value;name=value" as pairs; an item without '=' is skipped.
std::vector<std::pair<std::string, std::string>> settings(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& item : items(text)) {
        size_t equals = item.find('=');
        if (equals != std::string::npos)
            pairs.emplace_back(item.substr(0, equals), item.substr(equals + 1));
    }
    return pairs;
}

std::wstring take_env(const wchar_t* name)
{
    static wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    SetEnvironmentVariableW(name, nullptr);
    if (n == 0 || n >= 32768)
        return L"";
    return std::wstring(buffer, n);
}

}  // namespace

int main()
{
    std::wstring log_path = take_env(L"ZBTRACE_LOG");
    std::string functions = utf8(take_env(L"ZBTRACE_FUNCS"));
    std::wstring application = take_env(L"ZBTRACE_APP");
    std::wstring command = take_env(L"ZBTRACE_CMD");
    std::wstring directory = take_env(L"ZBTRACE_DIR");
    DWORD detached = take_env(L"ZBTRACE_DETACHED") == L"1" ? DETACHED_PROCESS : 0;
    bool no_std = take_env(L"ZBTRACE_NO_STD") == L"1";
    if (log_path.empty() || command.empty()) {
        fprintf(stderr, "zbtrace: ZBTRACE_LOG and ZBTRACE_CMD are required\n");
        return 251;
    }
    g_log = _wfopen(log_path.c_str(), L"wbN");  // N: not inherited by the target
    if (!g_log) {
        fprintf(stderr, "zbtrace: cannot write %s\n", utf8(log_path).c_str());
        return 252;
    }
    for (const std::string& item : items(functions))
        want(item);
    for (const auto& [name, value] : settings(utf8(take_env(L"ZBTRACE_FAIL")))) {
        g_injections[name] = injection(value);
        want(name);
    }
    for (const auto& [name, value] : settings(utf8(take_env(L"ZBTRACE_DELAY")))) {
        g_delays[name] = injection(value);
        want(name);
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    BOOL pass_handles = FALSE;
    if (no_std) {
        startup.dwFlags |= STARTF_USESTDHANDLES;  // all three stay null
    } else {
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        pass_handles = startup.hStdInput || startup.hStdOutput || startup.hStdError;
        if (pass_handles)
            startup.dwFlags |= STARTF_USESTDHANDLES;
    }
    PROCESS_INFORMATION info = {};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr,
                        nullptr, pass_handles, DEBUG_PROCESS | detached, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
        log_line("error pid=0 name=CreateProcessW message=" +
                 escaped("cannot start, error " + std::to_string(GetLastError())));
        fclose(g_log);
        return 250;
    }
    DWORD first_pid = info.dwProcessId;
    DWORD first_exit = 250;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    DEBUG_EVENT event;
    while (WaitForDebugEvent(&event, INFINITE)) {
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            Traced& traced = g_processes[event.dwProcessId];
            traced.pid = event.dwProcessId;
            traced.process = event.u.CreateProcessInfo.hProcess;
            DWORD parent = 0;
            // The parent is a traced process that started it (toolhelp
            // would race with the parent's end); tests mostly need the pid.
            (void)parent;
            std::string image = image_of(traced.process);
            log_line("start pid=" + std::to_string(traced.pid) + " name=" + escaped(image) +
                     " command_line=" + escaped(command_line_of(traced.process)) +
                     " elevated=" + [&] {
                         HANDLE token = nullptr;
                         TOKEN_ELEVATION e = {};
                         DWORD size = 0;
                         std::string r = "-1";
                         if (OpenProcessToken(traced.process, TOKEN_QUERY, &token)) {
                             if (GetTokenInformation(token, TokenElevation, &e, sizeof e, &size))
                                 r = e.TokenIsElevated ? "1" : "0";
                             CloseHandle(token);
                         }
                         return r;
                     }());
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            ULONG_PTR base = reinterpret_cast<ULONG_PTR>(event.u.CreateProcessInfo.lpBaseOfImage);
            IMAGE_DOS_HEADER dos;
            IMAGE_NT_HEADERS64 nt;
            if (read(traced.process, base, &dos, sizeof dos) &&
                read(traced.process, base + dos.e_lfanew, &nt, sizeof nt)) {
                std::string exe = image;
                size_t slash = exe.find_last_of("\\/");
                if (slash != std::string::npos)
                    exe = exe.substr(slash + 1);
                traced.modules.push_back({exe, base, nt.OptionalHeader.SizeOfImage});
            }
            break;
        }
        case LOAD_DLL_DEBUG_EVENT: {
            auto found = g_processes.find(event.dwProcessId);
            if (found != g_processes.end())
                on_module(found->second, reinterpret_cast<ULONG_PTR>(event.u.LoadDll.lpBaseOfDll));
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            status = on_exception(event);
            break;
        case EXIT_PROCESS_DEBUG_EVENT: {
            DWORD code = event.u.ExitProcess.dwExitCode;
            log_line("exit pid=" + std::to_string(event.dwProcessId) + " code=" + hex(code));
            if (event.dwProcessId == first_pid)
                first_exit = code;
            g_processes.erase(event.dwProcessId);
            break;
        }
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT && g_processes.empty())
            break;
    }
    fclose(g_log);
    return static_cast<int>(first_exit);
}
