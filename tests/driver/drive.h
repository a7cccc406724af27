// zembra_drive: the Windows-side test driver for end-to-end tests.
//
// A test program links this library and runs under Wine in the same prefix
// (same wineserver) as the program under test, so it sees that program's
// processes, windows, message boxes, consoles and registry.
//
// Conventions:
// - Every function that can fail returns bool (or an empty/nullptr result)
//   and leaves one readable sentence in drive::last_error(). Use it as the
//   failure message:  ASSERT_TRUE(drive::start(s, &p)) << drive::last_error();
// - Timeouts are in milliseconds.
// - Paths are Windows paths as the program under test sees them
//   (e.g. "Z:\\tmp\\x\\a.zb" or "C:\\users\\...").
// - Text is UTF-8: every path, command line and environment entry the
//   driver takes, and every name it returns (process images and command
//   lines, console rows in ConsoleScreen::shown, folder names). The driver
//   converts to UTF-16 and calls the W functions, so names that the ANSI
//   code page cannot carry (a fullwidth T, U+FF34, or Japanese) reach
//   the program under test unchanged. ASCII is the same in both. Exceptions,
//   marked where they are: the arguments that zbtrace logs for ANSI functions
//   are the program's own bytes, and ConsoleScreen::rows are the console's
//   code page bytes.
// - Nothing here throws; no GoogleTest dependency.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace drive {

// The message of the last failed call (empty after a success is not
// guaranteed: read it only after a failure).
const std::string& last_error();

// ---------------------------------------------------------------- processes

struct Process {
    HANDLE handle = nullptr;  // process handle, owned: release with close()
    DWORD pid = 0;
};

struct Start {
    // All strings UTF-8; started with CreateProcessW (CreateProcessAsUserW),
    // so the program's GetCommandLineW is exactly command_line.
    // lpApplicationName; empty: taken from the command line's first word.
    std::string program;
    // The whole command line, argv[0] included. Build it with quote().
    std::string command_line;
    // Working directory; empty: the test's own.
    std::string directory;
    // "NAME=value" entries added to (or replacing in) the test's environment.
    std::vector<std::string> environment;
    // Start with the limited (non-elevated) token: TokenLinkedToken of the
    // test's own elevated token, DuplicateTokenEx, CreateProcessAsUserW.
    bool limited = false;
    // Share the test's console. By default the program starts detached
    // (DETACHED_PROCESS), as from the shell, so its AllocConsole gets a
    // console window of its own.
    bool inherit_console = false;
    // Give the program NUL as its standard input, output and error. On
    // Windows a GUI program's C runtime (msvcrt.dll) keeps descriptors 0-2
    // for its standard streams even without handles, so freopen() on them
    // works; Wine's msvcrt marks them -2 and its freopen() then fails. NUL
    // handles give the program under Wine the streams it has on Windows.
    bool null_std_handles = false;
    // Start the program with no standard handles at all, as the shell
    // starts a GUI program: STARTF_USESTDHANDLES with three null handles,
    // nothing inherited. Excludes null_std_handles. Without either, the
    // program gets whatever CreateProcessW gives a detached child.
    bool no_std_handles = false;
};

// Wraps an argument in double quotes (for command lines with blanks).
std::string quote(const std::string& argument);

// A path of the Linux file system (as CMake passes build paths) as Wine names
// it: through drive Z:, with backslashes.
std::string windows_path(const char* unix_path);

// Starts the program; out gets its handle and pid.
bool start(const Start& what, Process* out);

// Waits for the process to end; exit_code may be nullptr.
bool wait_exit(const Process& process, DWORD timeout_ms, DWORD* exit_code);

// Terminates the process if it still runs (exit code 99) and closes the
// handle. Safe on an empty Process. Use it in test tear-down.
void close(Process* process);

// Terminates a process by pid (for copies the test did not start itself).
bool kill_pid(DWORD pid);

// Is the process (by pid) still running?
bool is_running(DWORD pid);

// Elevation of a running process: 1 elevated, 0 not, -1 unknown.
int is_elevated(DWORD pid);

struct ProcessEntry {
    DWORD pid = 0;
    DWORD parent_pid = 0;
    std::string image;         // e.g. "Zembra.exe" (toolhelp szExeFile)
    std::string command_line;  // read from the process; empty if unreadable
};

// All running processes whose image name equals image (case-insensitive).
std::vector<ProcessEntry> processes_named(const std::string& image);

// Every running process, one per line ("pid N parent N image"), for a
// failure message that must say what was there instead.
std::string describe_processes();

// ------------------------------------------------------------------- tracing
//
// start_traced() runs the program under the tracer helper zbtrace.exe (Win32
// debug API, children included). The tracer sets breakpoints on the listed
// exports and writes one record per call and per process start/exit to the
// log file, flushed line by line (read it while the program runs). The
// tracer ends when every traced process has ended; its exit code is the
// first program's exit code, so wait_exit() on the returned Process works as
// for start(). The pid of the program itself is in the first "start" record.

// Functions traced when Trace::functions is empty: everything the three
// programs call that tests care about.
extern const char* const default_traced_functions[];

struct Trace {
    std::string log_path;  // Windows path of the log file (overwritten)
    // "module.Function" names, e.g. "user32.MessageBoxA". Empty: defaults.
    std::vector<std::string> functions;
};

// Starts what under the tracer. what.limited gives the tracer (and so the
// target and its children) the limited token. The tracer starts the target
// with CreateProcessW from the same wide command line, program, directory
// and standard-handle choice (no_std_handles included) as start() would.
bool start_traced(const Start& what, const Trace& trace, Process* tracer);

// One line of the log.
//   kind "call":  pid, name "user32.MessageBoxA", args by field name, and
//                 "caller": the module the call came from ("Zembra.exe";
//                 other modules' names mean the system called it itself).
//   kind "start": pid, name = image path, args "command_line" (empty when
//                 unreadable) and "elevated" ("1", "0", "-1" unknown).
//                 Image path and command line are UTF-8 (read as UTF-16).
//                 Every process the target starts is traced too (conhost
//                 included), so filter by image.
//   kind "exit":  pid, arg "code".
//   kind "error": the tracer's own failure, arg "message".
struct Record {
    std::string kind;
    DWORD pid = 0;
    std::string name;
    // Decoded field values. Strings arrive unescaped; numbers as "0x..."
    // hex text. The strings of ANSI calls are the bytes the program passed
    // (ANSI code page), not UTF-8.
    // A null string pointer is the literal text NULL with is_null() true.
    std::map<std::string, std::string> args;
    std::map<std::string, bool> null_args;

    bool has(const std::string& field) const;
    bool is_null(const std::string& field) const;
    std::string str(const std::string& field) const;         // "" if absent
    std::uint64_t num(const std::string& field) const;       // 0 if absent
};

// Reads and parses the whole log. False if it cannot be read.
bool read_trace(const std::string& log_path, std::vector<Record>* records);

// Just the records of one kind ("call", "start", "exit") and, for calls,
// one function name (e.g. "user32.MessageBoxA"; empty: all).
std::vector<Record> select(const std::vector<Record>& records, const std::string& kind,
                           const std::string& name = "");

// The log as text, for failure messages.
std::string trace_text(const std::string& log_path);

// Fields logged per function (x64 arguments; strings read from the target):
//   user32.MessageBoxA          hwnd text caption type
//   user32.RegisterClassExA     cbSize style lpfnWndProc cbClsExtra cbWndExtra
//                               hInstance hIcon hCursor hbrBackground
//                               lpszMenuName lpszClassName hIconSm
//   user32.CreateWindowExA      exstyle class caption style x y width height
//                               parent menu instance param
//   gdi32.CreateFontA           height width escapement orientation weight
//                               italic underline strikeout charset
//                               outprecision clipprecision quality
//                               pitchandfamily face
//   gdi32.TextOutA              hdc x y text count
//   shell32.ShellExecuteExA     cbSize fMask hwnd lpVerb lpFile lpParameters
//                               lpDirectory nShow
//   shell32.ShellExecuteA       hwnd verb file parameters directory show
//   shell32.SHChangeNotify      event flags item1 item2
//   shell32.SHBrowseForFolderA  lpszTitle ulFlags hwndOwner
//   kernel32.AllocConsole       (none)
//   advapi32.RegCreateKeyExA    hkey subkey reserved class options sam
//                               security disposition
//   advapi32.RegSetValueExA     hkey value type data (strings as text,
//                               REG_DWORD as number) size
//   advapi32.RegDeleteKeyA      hkey subkey
//   kernel32.DeleteFileA        path
//   advapi32.SetNamedSecurityInfoA  object type info owner group dacl sacl;
//                               dacl "rev2(0x0;0x3;0x1f01ff;S-1-5-18)...":
//                               the list's revision, then per entry type,
//                               flags, mask and SID
//   msvcrt.fopen                path mode
//   kernel32.CreateProcessA     application command_line directory flags
// Any other function: a0..a3 (rcx, rdx, r8, r9) as numbers.

// ------------------------------------------------------------------- windows

// First visible top-level window matching all given filters (nullptr / 0
// means any): window class, exact caption, owning process.
HWND find_window(const char* window_class, const char* caption, DWORD pid);

// Polls find_window until it finds one or the timeout ends.
HWND wait_window(const char* window_class, const char* caption, DWORD pid,
                 DWORD timeout_ms);

// Waits until the window is gone (destroyed).
bool wait_window_gone(HWND window, DWORD timeout_ms);

std::string window_caption(HWND window);
// Every visible top-level window, one per line ("pid N class \"...\" caption
// \"...\""), for a failure message.
std::string describe_windows();
std::string window_class(HWND window);
DWORD window_pid(HWND window);
RECT window_rect(HWND window);  // GetWindowRect: outer frame, screen coords

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> data;  // row-major, 0x00BBGGRR as RGB() gives

    COLORREF at(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

// Brings the window to the top, waits until it has handled its paint, and
// copies its client area from the screen. The screen may show the paint a
// moment later: capture again until the picture a test needs is there.
bool capture_client(HWND window, Pixels* out);

// Saves a capture as a 24-bit BMP (for failure diagnosis).
bool save_bmp(const Pixels& pixels, const std::string& path);

// WM_CLOSE (posted).
bool close_window(HWND window);
// WM_SYSCOMMAND SC_CLOSE (posted): as the close box does.
bool sys_close_window(HWND window);

// ------------------------------------------------------------ message boxes

struct MessageBoxInfo {
    HWND box = nullptr;
    DWORD pid = 0;  // owning process
    std::string caption;
    std::string text;  // the static with id 65535
    // Buttons present (visible child with that id).
    bool ok = false, cancel = false, yes = false, no = false;
    // Icon as far as it can be told from the screen (its pixels against
    // the system icons): MB_ICONERROR (0x10), MB_ICONQUESTION (0x20),
    // MB_ICONWARNING (0x30), MB_ICONINFORMATION (0x40), or 0 when none
    // matches. The trace gives the exact flags.
    unsigned icon = 0;
};

// Waits for a #32770 box with this caption (nullptr: any) owned by pid
// (0: any) and reads it.
bool wait_message_box(const char* caption, DWORD pid, DWORD timeout_ms, MessageBoxInfo* out);

// Presses a button: IDOK, IDCANCEL, IDYES, IDNO.
bool answer(HWND box, int button);

// ------------------------------------------------------------------ consoles
//
// Through the helper zbconsole.exe, which attaches to the target's console,
// so the test's own standard streams stay untouched.

struct ConsoleScreen {
    // Visible rows, trailing blanks removed; trailing empty rows removed.
    // rows: read with ReadConsoleOutputCharacterA, so bytes of the console's
    // output code page; a cell showing U+0398 in an OEM (437) console reads as
    // byte 0xE9, as would a U+00E9 in a 1252 console.
    std::vector<std::string> rows;
    // shown: the same rows read with ReadConsoleOutputCharacterW, as UTF-8:
    // the characters a person sees, whatever the code page (U+00E9 is
    // "\xC3\xA9" here). Same trimming; equal to rows where all is ASCII.
    std::vector<std::string> shown;
    int cursor_x = 0, cursor_y = 0; // cursor, relative to the first row
    std::string title;
};

// Reads the console of the process pid.
bool read_console(DWORD pid, ConsoleScreen* out);

// Polls read_console until some row of shown contains text (UTF-8), or
// the timeout ends.
bool wait_console_text(DWORD pid, const std::string& text, DWORD timeout_ms, ConsoleScreen* out);

// Types keys into the console of pid. Each char is one key press; '\r' or
// '\n' is Enter, '\x1a' is Ctrl+Z.
bool type_console(DWORD pid, const std::string& keys);

// Joins rows with '\n' (for failure messages).
std::string join(const std::vector<std::string>& rows);

// ------------------------------------------------------------ folder picker

// Waits for the "Browse for Folder" dialog (of pid, 0: any).
HWND wait_folder_picker(DWORD pid, DWORD timeout_ms);

// Waits until the dialog's tree view item count is stable (filled).
bool wait_picker_filled(HWND picker, DWORD timeout_ms);

// Selects a path (UTF-8): writes it in UTF-16 into the dialog's process,
// sends BFFM_SETSELECTIONW with wParam TRUE, and waits (up to 5 s) until
// the tree shows the path's last folder selected.
bool picker_select(HWND picker, const std::string& path);

// The caption/title text shown in the picker (its static above the tree).
std::string picker_title(HWND picker);

bool picker_ok(HWND picker);
bool picker_cancel(HWND picker);

// ------------------------------------------------------------------ registry
//
// Keys are given as root + subkey path; the 64-bit view is always used.

struct RegValue {
    DWORD type = REG_NONE;
    // The bytes stored, as RegQueryValueExA gives them and counts them: a
    // string stored without its NUL comes without it. But RegSetValueExA
    // (under Wine, as on Windows NT) stores the NUL even when the size it
    // is given leaves it out, if a NUL follows the data in memory: the size
    // that a program passed shows only in its traced call.
    std::string data;

    std::string text() const;  // REG_SZ/REG_EXPAND_SZ without trailing NUL
    DWORD dword() const;       // REG_DWORD
};

bool reg_key_exists(HKEY root, const std::string& key);
bool reg_read(HKEY root, const std::string& key, const std::string& name, RegValue* out);
bool reg_value_names(HKEY root, const std::string& key, std::vector<std::string>* names);
bool reg_subkeys(HKEY root, const std::string& key, std::vector<std::string>* names);
bool reg_write_sz(HKEY root, const std::string& key, const std::string& name,
                  const std::string& value);
// Deletes the key with all its subkeys; true also when it did not exist.
bool reg_delete_tree(HKEY root, const std::string& key);

// Gives the key the DACL D:(D;;KA;;;WD)(A;;KR;;;WD) (writes refused) and
// returns the previous security descriptor (SDDL) in saved.
bool reg_deny_writes(HKEY root, const std::string& key, std::string* saved);
// Gives the key the DACL D:(D;;KR;;;WD)(A;;KA;;;WD) (reads refused:
// RegOpenKeyExA with KEY_QUERY_VALUE fails with 5) and returns the previous
// security descriptor (SDDL) in saved.
bool reg_deny_reads(HKEY root, const std::string& key, std::string* saved);
// Puts a descriptor saved by reg_deny_writes or reg_deny_reads back.
bool reg_restore_security(HKEY root, const std::string& key, const std::string& saved);

// --------------------------------------------------------------------- files
//
// Paths in UTF-8, through the W functions (_wfopen, CreateDirectoryW, ...).

// UTF-8 <-> UTF-16. Malformed UTF-8 turns into U+FFFD.
std::wstring utf16(const std::string& utf8);
std::string utf8(const std::wstring& wide);

// A fresh empty folder under %TEMP% (Windows path, no trailing backslash).
std::string make_temp_folder(const std::string& prefix);
// Creates one folder (its parent must exist); true also when it exists.
bool make_folder(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);
bool read_file(const std::string& path, std::string* bytes);
bool file_exists(const std::string& path);
// Deletes a folder tree; true also when it did not exist.
bool delete_tree(const std::string& path);

// Sleeps in small steps until pred() is true or the timeout ends.
template <typename Pred>
bool wait_until(Pred pred, DWORD timeout_ms)
{
    DWORD begin = GetTickCount();
    for (;;) {
        if (pred())
            return true;
        if (GetTickCount() - begin >= timeout_ms)
            return false;
        Sleep(20);
    }
}

}  // namespace drive
