// What the end-to-end tests of the setup and removal programs share (see
// setup_support.h). The programs run under the driver's tracer, so the
// exact arguments of their message boxes, registry calls and process starts
// are checked too. Every test starts from a registry without Zembra's keys
// and uses folders of its own.

#include "setup_support.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

namespace setup_e2e {

// --------------------------------------------------------------- the build

using drive::windows_path;

const std::string g_installer = windows_path(INSTALLER_EXE);
const std::string g_engine_exe = windows_path(ENGINE_EXE);
const std::string g_uninstaller_exe = windows_path(UNINSTALLER_EXE);
const std::string g_file_ico = windows_path(FILE_ICO);
const std::string g_setup_ico = windows_path(SETUP_ICO);
const std::string g_manifest = windows_path(MANIFEST_FILE);
const std::string g_timeout_standin = windows_path(TIMEOUT_EXE);
const std::string g_planted_timeout = windows_path(PLANTED_TIMEOUT_EXE);

// Bytes of the built files, read once.
std::string g_engine_bytes, g_uninstaller_bytes, g_file_ico_bytes, g_setup_ico_bytes,
    g_manifest_bytes;

// Where this run's folders and trace logs go: a folder with blanks on C:.
const std::string g_root = "C:\\Zembra e2e";
std::string g_logs;

const std::string kHklmPrefix = "HKEY_LOCAL_MACHINE\\";

const std::uint64_t kHklm = reinterpret_cast<std::uint64_t>(HKEY_LOCAL_MACHINE);

std::string read_bytes(const std::string& path)
{
    std::string bytes;
    if (!drive::read_file(path, &bytes))
        ADD_FAILURE() << drive::last_error();
    return bytes;
}

namespace {

class SetupEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_engine_bytes = read_bytes(g_engine_exe);
        g_uninstaller_bytes = read_bytes(g_uninstaller_exe);
        g_file_ico_bytes = read_bytes(g_file_ico);
        g_setup_ico_bytes = read_bytes(g_setup_ico);
        g_manifest_bytes = read_bytes(g_manifest);
        drive::delete_tree(g_root);
        CreateDirectoryA(g_root.c_str(), nullptr);
        g_logs = g_root + "\\logs";
        CreateDirectoryA(g_logs.c_str(), nullptr);
        // Wine has no "timeout"; the self-deletion command needs its pause.
        char system[MAX_PATH] = "";
        GetSystemDirectoryA(system, sizeof system);
        std::string timeout = std::string(system) + "\\timeout.exe";
        if (!drive::file_exists(timeout) && !CopyFileA(g_timeout_standin.c_str(), timeout.c_str(), TRUE))
            ADD_FAILURE() << "cannot put the timeout stand-in into " << timeout;
    }

    void TearDown() override { drive::delete_tree(g_root); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SetupEnvironment);

}  // namespace

// ---------------------------------------------------------------- registry

void delete_zembra_keys()
{
    for (const char* key : {zembra::kExtensionKey, zembra::kClassKey, zembra::kUninstallKey})
        EXPECT_TRUE(drive::reg_delete_tree(HKEY_LOCAL_MACHINE, key)) << drive::last_error();
}

bool any_zembra_key()
{
    for (const char* key : zembra::kDeletedKeys)
        if (drive::reg_key_exists(HKEY_LOCAL_MACHINE, key))
            return true;
    return false;
}

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> value_names(const char* key)
{
    std::vector<std::string> names;
    EXPECT_TRUE(drive::reg_value_names(HKEY_LOCAL_MACHINE, key, &names)) << drive::last_error();
    return sorted(names);
}

std::vector<std::string> subkeys(const char* key)
{
    std::vector<std::string> names;
    EXPECT_TRUE(drive::reg_subkeys(HKEY_LOCAL_MACHINE, key, &names)) << drive::last_error();
    return sorted(names);
}

std::vector<ExpectedValue> expected_values(const std::string& folder)
{
    std::string engine = folder + "\\Zembra.exe";
    return {
        {"Software\\Classes\\.zb", "", "ZembraFile"},
        {"Software\\Classes\\ZembraFile", "", "Zembra Source File"},
        {"Software\\Classes\\ZembraFile\\DefaultIcon", "", folder + "\\file.ico"},
        {"Software\\Classes\\ZembraFile\\shell\\open\\command", "",
         "\"" + engine + "\" \"%1\" %*"},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra", "DisplayName",
         "Zembra"},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra", "UninstallString",
         "\"" + folder + "\\uninstaller.exe\""},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra", "DisplayIcon",
         engine},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra", "Publisher",
         "Zembra"},
    };
}

// The eight values with their type and stored data, NUL included, and no
// other value or key in the schema. The size each write passed is held by
// the traced calls only: RegSetValueExA stores the NUL that follows the data
// even when the size leaves it out.
void expect_registered(const std::string& folder)
{
    for (const ExpectedValue& v : expected_values(folder)) {
        drive::RegValue value;
        ASSERT_TRUE(drive::reg_read(HKEY_LOCAL_MACHINE, v.key, v.name, &value))
            << drive::last_error();
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ)) << v.key << " " << v.name;
        EXPECT_EQ(value.data, v.data + '\0') << v.key << " " << v.name;
    }
    using names = std::vector<std::string>;
    EXPECT_EQ(value_names("Software\\Classes\\.zb"), names{""});
    EXPECT_EQ(value_names("Software\\Classes\\ZembraFile"), names{""});
    EXPECT_EQ(subkeys("Software\\Classes\\ZembraFile"), (names{"DefaultIcon", "shell"}));
    EXPECT_EQ(value_names("Software\\Classes\\ZembraFile\\DefaultIcon"), names{""});
    EXPECT_EQ(value_names("Software\\Classes\\ZembraFile\\shell"), names{});
    EXPECT_EQ(subkeys("Software\\Classes\\ZembraFile\\shell"), names{"open"});
    EXPECT_EQ(value_names("Software\\Classes\\ZembraFile\\shell\\open"), names{});
    EXPECT_EQ(subkeys("Software\\Classes\\ZembraFile\\shell\\open"), names{"command"});
    EXPECT_EQ(value_names("Software\\Classes\\ZembraFile\\shell\\open\\command"), names{""});
    EXPECT_EQ(value_names(zembra::kUninstallKey),
              sorted({"DisplayIcon", "DisplayName", "Publisher", "UninstallString"}));
    EXPECT_EQ(subkeys(zembra::kUninstallKey), names{});
}

// ------------------------------------------------------------------- files

// Install folders are direct children of C:, where the picker finds them
// at once (it does not always reach deeper folders under Wine). The name is
// UTF-8.
std::string make_folder(const std::string& name)
{
    std::string folder = "C:\\" + name;
    drive::delete_tree(folder);
    EXPECT_TRUE(drive::make_folder(folder)) << drive::last_error();
    return folder;
}

void expect_file(const std::string& path, const std::string& bytes)
{
    std::string actual;
    ASSERT_TRUE(drive::read_file(path, &actual)) << drive::last_error();
    EXPECT_EQ(actual.size(), bytes.size()) << path;
    EXPECT_TRUE(actual == bytes) << path << " differs from its package resource";
}

void expect_installed_files(const std::string& folder)
{
    expect_file(folder + "\\Zembra.exe", g_engine_bytes);
    expect_file(folder + "\\file.ico", g_file_ico_bytes);
    expect_file(folder + "\\uninstaller.exe", g_uninstaller_bytes);
}

// The names in a folder (UTF-8, read through the W calls).
std::vector<std::string> folder_entries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(drive::utf16(folder + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = drive::utf8(entry.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return sorted(names);
}

// ------------------------------------------------------------------- trace

std::vector<std::string> traced_functions()
{
    std::vector<std::string> functions;
    for (const char* const* f = drive::default_traced_functions; *f; ++f)
        functions.push_back(*f);
    functions.push_back("kernel32.CreateDirectoryA");
    functions.push_back("user32.MessageBoxW");
    functions.push_back("advapi32.SetNamedSecurityInfoA");
    functions.push_back("advapi32.AdjustTokenPrivileges");
    functions.push_back("kernel32.CreateFileA");
    functions.push_back("kernel32.SetFileInformationByHandle");
    return functions;
}

namespace {
int g_run_number = 0;
}  // namespace

// Starts program under the tracer with its working directory in the logs
// folder (unless given), so that it is never the working directory of a
// folder to remove. The tracer has that working directory too.
void start_traced(const std::string& program, drive::Process* tracer, std::string* log,
                  bool traced, const std::string& directory,
                  const std::vector<std::string>& environment)
{
    drive::Start start;
    start.program = program;
    start.command_line = drive::quote(program);
    start.directory = directory.empty() ? g_logs : directory;
    start.environment = environment;
    log->clear();
    if (!traced) {
        ASSERT_TRUE(drive::start(start, tracer)) << drive::last_error();
        return;
    }
    drive::Trace trace;
    *log = g_logs + "\\trace" + std::to_string(++g_run_number) + ".log";
    trace.log_path = *log;
    trace.functions = traced_functions();
    ASSERT_TRUE(drive::start_traced(start, trace, tracer)) << drive::last_error();
}

void finish_trace(drive::Process* tracer, Traced* out)
{
    ASSERT_TRUE(drive::wait_exit(*tracer, 30000, &out->exit_code)) << drive::last_error();
    drive::close(tracer);
    if (out->log.empty())
        return;  // not traced
    ASSERT_TRUE(drive::read_trace(out->log, &out->records)) << drive::last_error();
    std::vector<drive::Record> starts = drive::select(out->records, "start");
    ASSERT_FALSE(starts.empty()) << drive::trace_text(out->log);
    out->pid = starts.front().pid;
}

// ---------------------------------------------------------- folder picker

namespace {
BOOL CALLBACK find_tree(HWND child, LPARAM found)
{
    char name[64] = "";
    GetClassNameA(child, name, sizeof name);
    if (strcmp(name, "SysTreeView32") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}
}  // namespace

// The text of the item selected in the picker's tree (UTF-8), read in its
// process.
std::string picker_selection(HWND picker)
{
    HWND tree = nullptr;
    EnumChildWindows(picker, find_tree, reinterpret_cast<LPARAM>(&tree));
    if (!tree)
        return "";
    DWORD_PTR item = 0;
    SendMessageTimeoutW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0, SMTO_ABORTIFHUNG, 2000, &item);
    if (!item)
        return "";
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ, FALSE,
                                 drive::window_pid(picker));
    if (!process)
        return "";
    std::string text;
    const size_t text_chars = 520;
    char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr,
                                                     sizeof(TVITEMW) + text_chars * sizeof(wchar_t),
                                                     MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (remote) {
        TVITEMW request = {};
        request.mask = TVIF_TEXT;
        request.hItem = reinterpret_cast<HTREEITEM>(item);
        request.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
        request.cchTextMax = static_cast<int>(text_chars);
        SIZE_T done = 0;
        DWORD_PTR ok = 0;
        wchar_t buffer[520] = L"";
        if (WriteProcessMemory(process, remote, &request, sizeof request, &done) &&
            SendMessageTimeoutW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote),
                                SMTO_ABORTIFHUNG, 2000, &ok) &&
            ok &&
            ReadProcessMemory(process, remote + sizeof(TVITEMW), buffer,
                              sizeof buffer - sizeof(wchar_t), &done))
            text = drive::utf8(buffer);
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

// Selects the folder and checks that the picker shows it selected: a
// selection sent while the tree is still being filled can be lost.
void select_folder(HWND picker, const std::string& folder)
{
    std::string name = folder.substr(folder.rfind('\\') + 1);
    std::string shown;
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_TRUE(drive::picker_select(picker, folder)) << drive::last_error();
        shown = picker_selection(picker);
        if (shown == name)
            return;
        Sleep(200);
    }
    FAIL() << "the picker does not select " << folder << " (it shows \"" << shown << "\")";
}

// --------------------------------------------------------- the setup program

// What the bench holds when a window does not come: whether the tracer
// still waits, every process and every window.
namespace {
std::string what_runs(const drive::Process& tracer)
{
    DWORD code = 0;
    std::string state = drive::wait_exit(tracer, 0, &code)
                            ? "the tracer has ended, exit code " + std::to_string(code)
                            : "the tracer is still running";
    return state + "\nprocesses:\n" + drive::describe_processes() + "windows:\n" +
           drive::describe_windows();
}
}  // namespace

// Runs the setup program: picks folder in the picker (empty: cancels it),
// reads the one box at the end and dismisses it.
void run_setup(const std::string& folder, SetupRun* run, bool traced,
               const std::vector<std::string>& environment, const std::string& program)
{
    drive::Process tracer;
    TracerGuard guard{&tracer};
    ASSERT_NO_FATAL_FAILURE(start_traced(program, &tracer, &run->log, traced, "", environment));

    HWND picker = drive::wait_folder_picker(0, 30000);
    ASSERT_NE(picker, nullptr) << drive::last_error() << "\n"
                               << drive::trace_text(run->log) << "\n"
                               << what_runs(tracer);
    ASSERT_TRUE(drive::wait_picker_filled(picker, 15000)) << drive::last_error();
    run->picker_title = drive::picker_title(picker);
    if (folder.empty()) {
        ASSERT_TRUE(drive::picker_cancel(picker)) << drive::last_error();
    } else {
        ASSERT_NO_FATAL_FAILURE(select_folder(picker, folder));
        ASSERT_TRUE(drive::picker_ok(picker)) << drive::last_error();
    }
    ASSERT_TRUE(drive::wait_window_gone(picker, 10000)) << "the picker stays open";

    const char* caption = nullptr;
    bool shown = drive::wait_until(
        [&] {
            for (const char* c : {zembra::kSetupCaption, zembra::kSetupErrorCaption})
                if (drive::find_window("#32770", c, 0))
                    caption = c;
            return caption != nullptr;
        },
        30000);
    ASSERT_TRUE(shown) << "no box from the setup program\n" << drive::trace_text(run->log);
    ASSERT_TRUE(drive::wait_message_box(caption, 0, 5000, &run->box)) << drive::last_error();
    wchar_t text[4096] = L"";
    GetDlgItemTextW(run->box.box, 0xFFFF, text, 4096);
    run->box_shown = drive::utf8(text);
    ASSERT_TRUE(drive::answer(run->box.box, IDOK)) << drive::last_error();
    ASSERT_NO_FATAL_FAILURE(finish_trace(&tracer, run));
}

// The one message box of a run, from the trace: hwnd, text, caption, type.
void expect_one_box(const Traced& run, const std::string& caption, const std::string& text,
                    unsigned type)
{
    std::vector<drive::Record> boxes = run.calls("user32.MessageBoxA");
    ASSERT_EQ(boxes.size(), 1u) << drive::trace_text(run.log);
    EXPECT_EQ(boxes[0].num("hwnd"), 0u);
    EXPECT_EQ(boxes[0].str("caption"), caption);
    EXPECT_EQ(boxes[0].str("text"), text);
    EXPECT_EQ(boxes[0].num("type"), type);
}

std::string success_text(const std::string& folder)
{
    return "Zembra has been successfully installed!\n\nLocation: " + folder +
           "\\\n\nYou can now double-click any .zb file on your computer to run it instantly!";
}

std::string write_error_text(const std::string& file, const std::string& folder)
{
    return "Error: Could not write " + file + " to:\n" + folder +
           "\n\nMake sure the directory is writable and not in use.";
}

// A complete installation into folder, checked from its box (the trace is
// checked where the installation itself is under test).
void install(const std::string& folder)
{
    SetupRun run;
    ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run, false));
    ASSERT_EQ(run.exit_code, 0u) << run.box.text;
    ASSERT_EQ(run.box.text, success_text(folder));
}

// ------------------------------------------------------ the removal program

void run_removal(const std::string& path, bool yes, RemovalRun* run)
{
    run_removal(path, yes, run, [] {});
}

// After a removal that kept its own file: it is still there a while after
// the program ended, and so is the folder.
void expect_kept(const std::string& folder, const RemovalRun& run)
{
    EXPECT_TRUE(run.calls("shell32.ShellExecuteA").empty()) << drive::trace_text(run.log);
    Sleep(1500);
    EXPECT_TRUE(drive::file_exists(folder + "\\uninstaller.exe"));
    EXPECT_TRUE(drive::file_exists(folder));
}

std::string system_folder()
{
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof system);
    return system;
}

}  // namespace setup_e2e
