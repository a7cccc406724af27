// End-to-end tests of the setup and removal programs under Wine: the setup
// program's package, an installation through the folder picker, the file
// association used by the shell, the removal and its self-deletion, and the
// failures that must not be reported as success.
//
// The programs run under the driver's tracer, so the exact arguments of
// their message boxes, registry calls and process starts are checked too.
// Every test starts from a registry without Zembra's keys and uses folders
// of its own.

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "drive.h"
#include "layout.h"
#include "names.h"
#include "setup_run.h"

namespace {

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

struct ExpectedValue {
    const char* key;
    const char* name;
    std::string data;
};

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

struct Traced {
    DWORD exit_code = 0;
    DWORD pid = 0;  // the traced program (not the tracer)
    std::vector<drive::Record> records;
    std::string log;

    std::vector<drive::Record> calls(const std::string& name) const
    {
        std::vector<drive::Record> out;
        for (const drive::Record& r : drive::select(records, "call", name))
            if (r.pid == pid)
                out.push_back(r);
        return out;
    }

    // The calls of the registry schema: RegCreateKeyExA on HKLM.
    std::vector<drive::Record> hklm_creates() const
    {
        std::vector<drive::Record> out;
        for (const drive::Record& r : calls("advapi32.RegCreateKeyExA"))
            if (r.num("hkey") == kHklm)
                out.push_back(r);
        return out;
    }

    // The RegSetValueExA calls.
    std::vector<drive::Record> value_writes() const { return calls("advapi32.RegSetValueExA"); }

    // Position of the first call of name in the log (records.size() if none).
    size_t position(const std::string& name) const
    {
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].kind == "call" && records[i].pid == pid && records[i].name == name)
                return i;
        return records.size();
    }
};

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

int g_run_number = 0;

// Starts program under the tracer with its working directory in the logs
// folder (unless given), so that it is never the working directory of a
// folder to remove. The tracer has that working directory too.
void start_traced(const std::string& program, drive::Process* tracer, std::string* log,
                  bool traced = true, const std::string& directory = "",
                  const std::vector<std::string>& environment = {})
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

// Closes a traced run that a failed assertion left behind.
struct TracerGuard {
    drive::Process* tracer;
    ~TracerGuard() { drive::close(tracer); }
};

// ---------------------------------------------------------- folder picker

BOOL CALLBACK find_tree(HWND child, LPARAM found)
{
    char name[64] = "";
    GetClassNameA(child, name, sizeof name);
    if (strcmp(name, "SysTreeView32") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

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

struct SetupRun : Traced {
    std::string picker_title;
    drive::MessageBoxInfo box;
    std::string box_shown;  // the box's text as shown (UTF-8), read through the W call
};

// Runs the setup program: picks folder in the picker (empty: cancels it),
// reads the one box at the end and dismisses it.
void run_setup(const std::string& folder, SetupRun* run, bool traced = true,
               const std::vector<std::string>& environment = {})
{
    drive::Process tracer;
    TracerGuard guard{&tracer};
    ASSERT_NO_FATAL_FAILURE(start_traced(g_installer, &tracer, &run->log, traced, "", environment));

    HWND picker = drive::wait_folder_picker(0, 30000);
    ASSERT_NE(picker, nullptr) << drive::last_error() << "\n" << drive::trace_text(run->log);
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

struct RemovalRun : Traced {
    drive::MessageBoxInfo question;
    drive::MessageBoxInfo report;
};

// Runs the removal program at path, answers the question, and (after Yes)
// calls at_report while the report is shown, then dismisses it. Traced
// unless traced is false; in the logs folder unless directory is given.
template <typename AtReport>
void run_removal(const std::string& path, bool yes, RemovalRun* run, AtReport at_report,
                 bool traced = true, const std::string& directory = "",
                 const std::vector<std::string>& environment = {})
{
    drive::Process tracer;
    TracerGuard guard{&tracer};
    ASSERT_NO_FATAL_FAILURE(start_traced(path, &tracer, &run->log, traced, directory, environment));
    ASSERT_TRUE(drive::wait_message_box(zembra::kUninstallCaption, 0, 30000, &run->question))
        << drive::last_error() << "\n" << drive::trace_text(run->log);
    ASSERT_TRUE(drive::answer(run->question.box, yes ? IDYES : IDNO)) << drive::last_error();
    ASSERT_TRUE(drive::wait_window_gone(run->question.box, 10000));
    if (yes) {
        ASSERT_TRUE(drive::wait_message_box(zembra::kUninstallCaption, 0, 30000, &run->report))
            << drive::last_error() << "\n" << drive::trace_text(run->log);
        at_report();
        ASSERT_TRUE(drive::answer(run->report.box, IDOK)) << drive::last_error();
    }
    ASSERT_NO_FATAL_FAILURE(finish_trace(&tracer, run));
}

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

// Ends every engine at the end of a test that starts one.
struct EngineGuard {
    ~EngineGuard()
    {
        for (const drive::ProcessEntry& p : drive::processes_named("Zembra.exe"))
            drive::kill_pid(p.pid);
    }
};

// ------------------------------------------------------------- fixtures

class Setup : public ::testing::Test {
protected:
    void SetUp() override { delete_zembra_keys(); }
    void TearDown() override { delete_zembra_keys(); }
};

// An installation into a fresh folder with blanks.
class Installed : public Setup {
protected:
    void SetUp() override
    {
        Setup::SetUp();
        folder_ = make_folder(std::string("Zembra ") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_NO_FATAL_FAILURE(install(folder_));
    }
    void TearDown() override
    {
        SetFileAttributesA((folder_ + "\\Zembra.exe").c_str(), FILE_ATTRIBUTE_NORMAL);
        drive::delete_tree(folder_);
        Setup::TearDown();
    }
    std::string uninstaller() const { return folder_ + "\\uninstaller.exe"; }

    std::string folder_;
};

// ===================================================================== tests

// --------------------------------------------------------------- package

struct ResourceId {
    ULONG_PTR type;
    ULONG_PTR name;
    WORD language;
    bool operator<(const ResourceId& o) const
    {
        return std::tie(type, name, language) < std::tie(o.type, o.name, o.language);
    }
    bool operator==(const ResourceId& o) const
    {
        return type == o.type && name == o.name && language == o.language;
    }
};

std::ostream& operator<<(std::ostream& out, const ResourceId& id)
{
    return out << "(type " << id.type << ", name " << id.name << ", language " << id.language
               << ")";
}

BOOL CALLBACK collect_language(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR list)
{
    reinterpret_cast<std::vector<ResourceId>*>(list)->push_back(
        {reinterpret_cast<ULONG_PTR>(type), reinterpret_cast<ULONG_PTR>(name), language});
    return TRUE;
}

BOOL CALLBACK collect_name(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR list)
{
    EnumResourceLanguagesA(module, type, name, collect_language, list);
    return TRUE;
}

BOOL CALLBACK collect_type(HMODULE module, LPSTR type, LONG_PTR list)
{
    EnumResourceNamesA(module, type, collect_name, list);
    return TRUE;
}

// Every resource of the file, sorted. Names and types are numeric here.
std::vector<ResourceId> resources_of(HMODULE module)
{
    std::vector<ResourceId> list;
    EnumResourceTypesA(module, collect_type, reinterpret_cast<LONG_PTR>(&list));
    std::sort(list.begin(), list.end());
    return list;
}

std::string resource_bytes(HMODULE module, ULONG_PTR type, ULONG_PTR name, WORD language)
{
    HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(name), language);
    if (!found)
        return "(missing)";
    HGLOBAL loaded = LoadResource(module, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    return std::string(data, SizeofResource(module, found));
}

struct Module {
    HMODULE handle;
    explicit Module(const std::string& path)
        : handle(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    ~Module()
    {
        if (handle)
            FreeLibrary(handle);
    }
};

template <typename T>
T read_le(const std::string& bytes, size_t offset)
{
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

TEST(SetupPackage, CarriesTheBuiltProgramsTheIconFileAndItsOwnIcon)
{
    Module installer(g_installer);
    ASSERT_NE(installer.handle, nullptr) << "cannot load " << g_installer;
    const WORD us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    ASSERT_EQ(us, 1033);

    std::vector<ResourceId> expected;
    for (ULONG_PTR i = 1; i <= 9; ++i)
        expected.push_back({3, i, us});
    for (ULONG_PTR i : {101, 102, 103})
        expected.push_back({10, i, us});
    expected.push_back({14, 1, us});
    expected.push_back({24, 1, 0});
    EXPECT_EQ(resources_of(installer.handle), expected);

    EXPECT_TRUE(resource_bytes(installer.handle, 10, 101, us) == g_engine_bytes)
        << "101 is not the built engine";
    EXPECT_TRUE(resource_bytes(installer.handle, 10, 102, us) == g_file_ico_bytes)
        << "102 is not the script-file icon file";
    EXPECT_TRUE(resource_bytes(installer.handle, 10, 103, us) == g_uninstaller_bytes)
        << "103 is not the built removal program";
    EXPECT_TRUE(resource_bytes(installer.handle, 24, 1, 0) == g_manifest_bytes);

    // The group icon names RT_ICON 1 to 9, which are the setup icon file's
    // nine images in its order.
    std::string group = resource_bytes(installer.handle, 14, 1, us);
    ASSERT_EQ(group.size(), 6u + 9 * 14);
    EXPECT_EQ(read_le<WORD>(group, 0), 0);
    EXPECT_EQ(read_le<WORD>(group, 2), 1);
    EXPECT_EQ(read_le<WORD>(group, 4), 9);
    const std::string& ico = g_setup_ico_bytes;
    ASSERT_GE(ico.size(), 6u + 9 * 16);
    ASSERT_EQ(read_le<WORD>(ico, 4), 9);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        size_t entry = 6 + 14 * i;
        size_t ico_entry = 6 + 16 * i;
        EXPECT_EQ(group.substr(entry, 12), ico.substr(ico_entry, 12));  // sizes, planes, bits, bytes
        EXPECT_EQ(read_le<WORD>(group, entry + 12), i + 1);
        DWORD size = read_le<DWORD>(ico, ico_entry + 8);
        DWORD offset = read_le<DWORD>(ico, ico_entry + 12);
        EXPECT_TRUE(resource_bytes(installer.handle, 3, i + 1, us) == ico.substr(offset, size));
    }
}

TEST(SetupPackage, EngineAndRemovalProgramCarryOnlyTheManifest)
{
    for (const std::string& path : {g_engine_exe, g_uninstaller_exe}) {
        Module program(path);
        ASSERT_NE(program.handle, nullptr) << "cannot load " << path;
        EXPECT_EQ(resources_of(program.handle), (std::vector<ResourceId>{{24, 1, 0}})) << path;
        EXPECT_TRUE(resource_bytes(program.handle, 24, 1, 0) == g_manifest_bytes) << path;
    }
}

// ----------------------------------------------------------------- setup

TEST_F(Setup, CancelledPickerWritesNothing)
{
    std::vector<std::string> before = folder_entries(g_root);
    SetupRun run;
    ASSERT_NO_FATAL_FAILURE(run_setup("", &run));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.picker_title, zembra::kPickerTitle);
    EXPECT_EQ(run.box.caption, "Zembra Setup");
    EXPECT_EQ(run.box.text, "Installation cancelled.");
    expect_one_box(run, "Zembra Setup", "Installation cancelled.", MB_ICONINFORMATION);
    EXPECT_TRUE(run.hklm_creates().empty());
    EXPECT_TRUE(run.value_writes().empty());
    EXPECT_TRUE(run.calls("shell32.SHChangeNotify").empty());
    EXPECT_EQ(run.position("kernel32.CreateDirectoryA"), run.records.size());
    EXPECT_FALSE(any_zembra_key());
    EXPECT_EQ(folder_entries(g_root), before);
}

TEST_F(Setup, InstallsIntoAFolderWithBlanks)
{
    std::string folder = make_folder("My Zembra Apps");
    SetupRun run;
    ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.box.text, success_text(folder));
    EXPECT_TRUE(run.box.ok && !run.box.cancel && !run.box.yes && !run.box.no);
    expect_one_box(run, "Zembra Setup", success_text(folder), MB_ICONINFORMATION);

    // The picker: no owner, the title, file-system folders in the new style.
    std::vector<drive::Record> pickers = run.calls("shell32.SHBrowseForFolderA");
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].num("hwndOwner"), 0u);
    EXPECT_EQ(pickers[0].str("lpszTitle"), zembra::kPickerTitle);
    EXPECT_EQ(pickers[0].num("ulFlags"), 0x41u);
    EXPECT_EQ(run.picker_title, zembra::kPickerTitle);

    EXPECT_EQ(folder_entries(folder),
              sorted({"Zembra.exe", "file.ico", "uninstaller.exe"}));
    expect_installed_files(folder);
    expect_registered(folder);

    // The eight writes in order, each key opened for writing only.
    std::vector<ExpectedValue> values = expected_values(folder);
    std::vector<drive::Record> creates = run.hklm_creates();
    std::vector<drive::Record> sets = run.value_writes();
    ASSERT_EQ(creates.size(), 8u) << drive::trace_text(run.log);
    ASSERT_EQ(sets.size(), 8u) << drive::trace_text(run.log);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("write " + std::to_string(i + 1));
        EXPECT_EQ(creates[i].str("subkey"), values[i].key);
        EXPECT_EQ(creates[i].num("reserved"), 0u);
        EXPECT_TRUE(creates[i].is_null("class"));
        EXPECT_EQ(creates[i].num("options"), static_cast<std::uint64_t>(REG_OPTION_NON_VOLATILE));
        EXPECT_EQ(creates[i].num("sam"), static_cast<std::uint64_t>(KEY_WRITE));
        EXPECT_EQ(creates[i].num("security"), 0u);
        EXPECT_EQ(creates[i].num("disposition"), 0u);
        EXPECT_EQ(sets[i].str("value"), values[i].name);
        EXPECT_EQ(sets[i].num("type"), static_cast<std::uint64_t>(REG_SZ));
        EXPECT_EQ(sets[i].str("data"), values[i].data + '\0');
        EXPECT_EQ(sets[i].num("size"), values[i].data.size() + 1);
    }

    // The association change is announced after the writes, before the box.
    std::vector<drive::Record> notes = run.calls("shell32.SHChangeNotify");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].num("event"), 0x08000000u);
    EXPECT_EQ(notes[0].num("flags"), 0u);
    EXPECT_EQ(notes[0].num("item1"), 0u);
    EXPECT_EQ(notes[0].num("item2"), 0u);
    size_t last_write = 0;
    for (size_t i = 0; i < run.records.size(); ++i)
        if (run.records[i].kind == "call" && run.records[i].name == "advapi32.RegSetValueExA")
            last_write = i;
    EXPECT_LT(last_write, run.position("shell32.SHChangeNotify"));
    EXPECT_LT(run.position("shell32.SHChangeNotify"), run.position("user32.MessageBoxA"));
    drive::delete_tree(folder);
}

TEST_F(Installed, ShellOpensAScriptWithBlanksInTheInstalledEngine)
{
    std::string scripts = g_root + "\\My Scripts";
    ASSERT_TRUE(CreateDirectoryA(scripts.c_str(), nullptr));
    std::string script = scripts + "\\hello world.zb";
    const std::string title = "Opened by the shell";
    ASSERT_TRUE(drive::write_file(script, "func window.new Title = \"" + title +
                                              "\"\nwindow.text = \"from a double-click\"\n"))
        << drive::last_error();

    // An engine that did not open its window (an error box instead) must
    // not outlive the test.
    EngineGuard engines;

    HINSTANCE result =
        ShellExecuteA(nullptr, "open", script.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    ASSERT_GT(reinterpret_cast<INT_PTR>(result), 32) << "ShellExecuteA failed";

    HWND window = drive::wait_window("ZembraWindowClass", title.c_str(), 0, 20000);
    ASSERT_NE(window, nullptr) << drive::last_error();
    DWORD pid = drive::window_pid(window);
    std::string command_line;
    for (const drive::ProcessEntry& p : drive::processes_named("Zembra.exe"))
        if (p.pid == pid)
            command_line = p.command_line;
    // The installed engine, with the whole script path as its first argument.
    std::string engine = drive::quote(folder_ + "\\Zembra.exe");
    EXPECT_EQ(command_line.substr(0, engine.size() + 1), engine + " ") << command_line;
    EXPECT_NE(command_line.find(" " + drive::quote(script)), std::string::npos) << command_line;

    EXPECT_TRUE(drive::close_window(window));
    EXPECT_TRUE(drive::wait_window_gone(window, 10000));
    drive::wait_until([&] { return !drive::is_running(pid); }, 10000);
    drive::delete_tree(scripts);
}

TEST_F(Installed, ReinstallIntoTheSameFolderReplacesFilesAndValues)
{
    for (const char* file : {"Zembra.exe", "file.ico", "uninstaller.exe"})
        ASSERT_TRUE(drive::write_file(folder_ + "\\" + file, "stale")) << drive::last_error();
    ASSERT_TRUE(drive::reg_write_sz(HKEY_LOCAL_MACHINE, zembra::kUninstallKey, "DisplayName", "Old"));
    ASSERT_TRUE(drive::reg_write_sz(HKEY_LOCAL_MACHINE, zembra::kIconKey, "", "C:\\old.ico"));

    ASSERT_NO_FATAL_FAILURE(install(folder_));
    EXPECT_EQ(folder_entries(folder_), sorted({"Zembra.exe", "file.ico", "uninstaller.exe"}));
    expect_installed_files(folder_);
    expect_registered(folder_);
}

TEST_F(Installed, InstallIntoASecondFolderPointsEveryValueThere)
{
    std::string second = make_folder("Second Place");
    ASSERT_NO_FATAL_FAILURE(install(second));
    expect_registered(second);
    expect_installed_files(second);
    expect_installed_files(folder_);  // the first installation's files remain
    drive::delete_tree(second);
}

// ------------------------------------------------ the folder's permissions

// The access list that only administrators can change, as the tracer
// writes it: revision 2, then per entry type (allowed), flags (inherited by
// files and subfolders), mask and SID.
const std::string kProtectedAcl =
    "rev2(0x0;0x3;0x1f01ff;S-1-5-18)(0x0;0x3;0x1f01ff;S-1-5-32-544)(0x0;0x3;0x1200a9;S-1-5-32-545)"
    "(0x0;0x3;0x1200a9;S-1-3-4)";

// The SetNamedSecurityInfoA calls of the run (one, or two where the first
// was refused and the take-ownership privilege is tried): the folder, as a
// file object, owner Administrators and the protected DACL, in one call.
void expect_protection_set(const SetupRun& run, const std::string& folder, size_t count = 1)
{
    std::vector<drive::Record> sets = run.calls("advapi32.SetNamedSecurityInfoA");
    ASSERT_EQ(sets.size(), count) << drive::trace_text(run.log);
    for (const drive::Record& set : sets) {
        EXPECT_EQ(set.str("object"), folder);
        EXPECT_EQ(set.num("type"), static_cast<std::uint64_t>(SE_FILE_OBJECT));
        EXPECT_EQ(set.num("info"),
                  static_cast<std::uint64_t>(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                             PROTECTED_DACL_SECURITY_INFORMATION));
        EXPECT_EQ(set.str("owner_sid"), "S-1-5-32-544");
        EXPECT_EQ(set.num("group"), 0u);
        EXPECT_EQ(set.str("dacl"), kProtectedAcl);
        EXPECT_EQ(set.num("sacl"), 0u);
    }
}

// The CreateFileA calls on the folder's files: those that create a new
// file, or (created_only false) every one, the opens for deletion included.
std::vector<drive::Record> file_creates(const Traced& run, const std::string& folder,
                                        bool created_only = true)
{
    std::vector<drive::Record> out;
    for (const drive::Record& r : run.calls("kernel32.CreateFileA"))
        if (r.str("path").rfind(folder + "\\", 0) == 0 &&
            (!created_only || r.num("disposition") == CREATE_NEW))
            out.push_back(r);
    return out;
}

// An empty folder, as the picker's "Make New Folder" makes it, the same
// folder holding a complete installation, and one holding part of an
// earlier one under other letter case: each is protected before the first
// file is opened.
TEST_F(Setup, FolderOfZembraAloneIsProtectedBeforeAnyFileIsWritten)
{
    const std::string fresh = make_folder("Protected");
    const std::string partial = make_folder("Protected Partly");
    ASSERT_TRUE(drive::write_file(partial + "\\ZEMBRA.EXE", "stale")) << drive::last_error();
    ASSERT_TRUE(drive::write_file(partial + "\\File.Ico", "stale")) << drive::last_error();

    for (const std::string& folder : {fresh, fresh, partial}) {
        SCOPED_TRACE(folder + ", holding " + ::testing::PrintToString(folder_entries(folder)));
        SetupRun run;
        ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run));
        EXPECT_EQ(run.exit_code, 0u);
        expect_one_box(run, "Zembra Setup", success_text(folder), MB_ICONINFORMATION);
        ASSERT_NO_FATAL_FAILURE(expect_protection_set(run, folder));
        std::vector<drive::Record> opens = file_creates(run, folder);
        ASSERT_EQ(opens.size(), 3u) << drive::trace_text(run.log);
        EXPECT_EQ(opens[0].str("path"), folder + "\\Zembra.exe");
        size_t protect = run.position("advapi32.SetNamedSecurityInfoA");
        EXPECT_LT(run.position("kernel32.CreateDirectoryA"), protect);
        EXPECT_LT(protect, run.position("kernel32.CreateFileA"));
        expect_installed_files(folder);
        expect_registered(folder);
    }
    drive::delete_tree(fresh);
    drive::delete_tree(partial);
}

// Another program's file or folder: its permissions are not Zembra's to
// change, and the installation goes on as before.
TEST_F(Setup, FolderThatHoldsAnythingElseKeepsItsPermissions)
{
    struct Case {
        const char* name;
        bool is_folder;
    };
    const Case cases[] = {
        {"notes.txt", false},
        {"Other Program", true},
        {"file.ico", true},  // a folder under the name of one of Zembra's files
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = make_folder("Shared Place");
        const std::string other = folder + "\\" + c.name;
        if (c.is_folder)
            ASSERT_TRUE(drive::make_folder(other)) << drive::last_error();
        else
            ASSERT_TRUE(drive::write_file(other, "another program's\r\n")) << drive::last_error();

        SetupRun run;
        ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run));
        EXPECT_TRUE(run.calls("advapi32.SetNamedSecurityInfoA").empty()) << drive::trace_text(run.log);
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(run.box.text, success_text(folder));
        if (c.is_folder) {
            // The folder named file.ico cannot be opened as the icon file:
            // the optional icon is passed over, as before.
            EXPECT_TRUE(drive::file_exists(other + "\\."));
            expect_file(folder + "\\Zembra.exe", g_engine_bytes);
            expect_file(folder + "\\uninstaller.exe", g_uninstaller_bytes);
        } else {
            expect_file(other, "another program's\r\n");
            expect_installed_files(folder);
        }
        expect_registered(folder);
        drive::delete_tree(folder);
    }
}

// C:\locked refuses any change of its permissions (the prefix-places
// fixture), with the take-ownership privilege too: nothing is written into
// a folder that stays open.
TEST_F(Setup, FolderWhosePermissionsCannotBeSetGetsNoFile)
{
    const std::string folder = "C:\\locked";
    ASSERT_TRUE(drive::file_exists(folder)) << folder << " is missing: run under the prefix-places fixture";
    SetupRun run;
    ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run));
    EXPECT_EQ(run.exit_code, 1u);
    char expected[zembra::kMessageSize];
    ASSERT_TRUE(zembra::format_folder_not_protected(expected, sizeof expected, folder.c_str()));
    EXPECT_EQ(run.box.text, expected);
    expect_one_box(run, "Installer Error", expected, MB_ICONERROR);
    ASSERT_NO_FATAL_FAILURE(expect_protection_set(run, folder, 2));
    EXPECT_TRUE(file_creates(run, folder, false).empty()) << drive::trace_text(run.log);
    EXPECT_TRUE(run.hklm_creates().empty());
    EXPECT_TRUE(run.calls("shell32.SHChangeNotify").empty());
    EXPECT_FALSE(any_zembra_key());
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{});
}

// --------------------------------------------------------------- removal

TEST_F(Installed, RemovalAnsweredNoChangesNothing)
{
    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), false, &run));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.question.text, "Are you sure you want to completely remove Zembra?");
    EXPECT_TRUE(run.question.yes && run.question.no && !run.question.ok);
    expect_one_box(run, "Zembra Uninstall", "Are you sure you want to completely remove Zembra?",
                   MB_ICONQUESTION | MB_YESNO);
    EXPECT_TRUE(run.calls("kernel32.DeleteFileA").empty());
    EXPECT_TRUE(run.calls("advapi32.RegDeleteKeyA").empty());
    EXPECT_TRUE(run.calls("shell32.ShellExecuteA").empty());
    expect_installed_files(folder_);
    expect_registered(folder_);
}

TEST_F(Installed, RemovalAnsweredYesRemovesEverythingThenItselfAndTheFolder)
{
    bool checked = false;
    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), true, &run, [&] {
        // While the report is shown: files and keys are gone already, the
        // removal program itself is still there.
        EXPECT_FALSE(drive::file_exists(folder_ + "\\Zembra.exe"));
        EXPECT_FALSE(drive::file_exists(folder_ + "\\file.ico"));
        EXPECT_TRUE(drive::file_exists(uninstaller()));
        for (const char* key : zembra::kDeletedKeys)
            EXPECT_FALSE(drive::reg_key_exists(HKEY_LOCAL_MACHINE, key)) << key;
        checked = true;
    }));
    EXPECT_TRUE(checked);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.report.text, "Zembra has been successfully removed from your computer.");

    std::vector<drive::Record> boxes = run.calls("user32.MessageBoxA");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].num("type"), static_cast<std::uint64_t>(MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(boxes[1].str("caption"), "Zembra Uninstall");
    EXPECT_EQ(boxes[1].str("text"), "Zembra has been successfully removed from your computer.");
    EXPECT_EQ(boxes[1].num("type"), static_cast<std::uint64_t>(MB_ICONINFORMATION));
    EXPECT_EQ(boxes[1].num("hwnd"), 0u);

    std::vector<drive::Record> deletes = run.calls("kernel32.DeleteFileA");
    ASSERT_GE(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].str("path"), folder_ + "\\Zembra.exe");
    EXPECT_EQ(deletes[1].str("path"), folder_ + "\\file.ico");
    std::vector<drive::Record> keys = run.calls("advapi32.RegDeleteKeyA");
    ASSERT_EQ(keys.size(), 7u) << drive::trace_text(run.log);
    const char* const order[] = {
        "Software\\Classes\\ZembraFile\\shell\\open\\command",
        "Software\\Classes\\ZembraFile\\shell\\open",
        "Software\\Classes\\ZembraFile\\shell",
        "Software\\Classes\\ZembraFile\\DefaultIcon",
        "Software\\Classes\\ZembraFile",
        "Software\\Classes\\.zb",
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra",
    };
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(keys[i].num("hkey"), kHklm);
        EXPECT_EQ(keys[i].str("subkey"), order[i]);
    }
    std::vector<drive::Record> notes = run.calls("shell32.SHChangeNotify");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].num("event"), 0x08000000u);
    EXPECT_EQ(notes[0].num("flags") + notes[0].num("item1") + notes[0].num("item2"), 0u);

    // The hidden command interpreter, started after the report.
    std::vector<drive::Record> starts = run.calls("shell32.ShellExecuteA");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].num("hwnd"), 0u);
    EXPECT_EQ(starts[0].str("verb"), "open");
    // The system's interpreter by its full path, in the system folder.
    EXPECT_EQ(starts[0].str("file"), system_folder() + "\\cmd.exe");
    EXPECT_EQ(starts[0].str("parameters"), "/d /v:off /c timeout /t 1 & del \"" +
                                               uninstaller() + "\" & rmdir \"" + folder_ + "\"");
    EXPECT_EQ(starts[0].str("directory"), system_folder());
    EXPECT_EQ(starts[0].num("show"), 0u);
    EXPECT_GT(run.position("shell32.ShellExecuteA"), run.position("user32.MessageBoxA"));

    EXPECT_TRUE(drive::wait_until(
        [&] { return !drive::file_exists(uninstaller()) && !drive::file_exists(folder_); }, 10000))
        << "the removal program or the folder is still there";
}

// Also: what is already gone is no failure.
TEST_F(Installed, RemovalKeepsAFolderThatHoldsAUsersScript)
{
    std::string script = folder_ + "\\my script.zb";
    ASSERT_TRUE(drive::write_file(script, "func console\n")) << drive::last_error();
    ASSERT_TRUE(DeleteFileA((folder_ + "\\file.ico").c_str()));
    ASSERT_TRUE(drive::reg_delete_tree(HKEY_LOCAL_MACHINE, zembra::kIconKey));
    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), true, &run));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.report.text, "Zembra has been successfully removed from your computer.");
    EXPECT_TRUE(drive::wait_until([&] { return !drive::file_exists(uninstaller()); }, 10000));
    Sleep(500);  // rmdir runs right after del
    EXPECT_EQ(folder_entries(folder_), std::vector<std::string>{"my script.zb"});
    EXPECT_FALSE(any_zembra_key());
}

// The interpreter and its "timeout" are the system's, whatever the working
// directory holds.
TEST_F(Installed, RemovalRunsNoTimeoutFromItsWorkingDirectory)
{
    std::string planted = g_root + "\\Planted";
    ASSERT_TRUE(CreateDirectoryA(planted.c_str(), nullptr));
    std::string timeout = planted + "\\timeout.exe";
    ASSERT_TRUE(CopyFileA(g_planted_timeout.c_str(), timeout.c_str(), FALSE));
    const std::string marker = planted + "\\planted-timeout-ran";
    {
        // The planted program leaves its marker when it runs.
        drive::Start start;
        start.program = timeout;
        start.command_line = drive::quote(timeout) + " /t 1";
        start.directory = g_logs;
        drive::Process process;
        ASSERT_TRUE(drive::start(start, &process)) << drive::last_error();
        ASSERT_TRUE(drive::wait_exit(process, 10000, nullptr)) << drive::last_error();
        drive::close(&process);
        ASSERT_TRUE(drive::file_exists(marker));
        ASSERT_TRUE(DeleteFileA(marker.c_str()));
    }

    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), true, &run, [] {}, true, planted));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.report.text, zembra::kRemovedText);
    EXPECT_TRUE(drive::wait_until([&] { return !drive::file_exists(folder_); }, 10000))
        << "the install folder is still there";
    EXPECT_FALSE(drive::file_exists(marker)) << "the timeout.exe of the working directory ran";
    drive::delete_tree(planted);
}

// What the command interpreter was started with, after its own name: the
// "start" record of the cmd.exe that the run started.
std::string interpreter_arguments(const Traced& run)
{
    std::string found = "(no interpreter started)";
    for (const drive::Record& r : drive::select(run.records, "start")) {
        std::string image = r.name;
        std::transform(image.begin(), image.end(), image.begin(), ::tolower);
        if (image.size() < 8 || image.compare(image.size() - 8, 8, "\\cmd.exe") != 0)
            continue;
        std::string line = r.str("command_line");
        size_t end = line[0] == '"' ? line.find('"', 1) + 1 : line.find(' ');
        found = end == std::string::npos || end >= line.size() ? "" : line.substr(end + 1);
    }
    return found;
}

// A folder named C:\Apps!old! beside C:\Apps: an interpreter with delayed
// expansion on (the registry turns it on for every start) would make the
// first into the second. It is started with delayed expansion off and
// without AutoRun, and the folder goes as any other.
TEST_F(Setup, RemovalStartsTheInterpreterWithoutDelayedExpansionOrAutoRun)
{
    const std::string other = make_folder("Apps");
    ASSERT_TRUE(drive::write_file(other + "\\uninstaller.exe", "another program's")) << drive::last_error();
    const std::string folder = make_folder("Apps!old!");
    ASSERT_NO_FATAL_FAILURE(install(folder));

    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(folder + "\\uninstaller.exe", true, &run));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.report.text, zembra::kRemovedText);
    EXPECT_EQ(interpreter_arguments(run), "/d /v:off /c timeout /t 1 & del \"C:\\Apps!old!\\uninstaller.exe\" & "
                                          "rmdir \"C:\\Apps!old!\"")
        << drive::trace_text(run.log);
    EXPECT_TRUE(drive::wait_until([&] { return !drive::file_exists(folder); }, 10000))
        << "the install folder is still there";
    expect_file(other + "\\uninstaller.exe", "another program's");
    drive::delete_tree(other);
}

// An installation in the root of Y: (the prefix-places fixture), removed
// by a program whose environment gives Y: a current directory, as a
// console whose current directory is on Y: does. "rmdir Y:" would remove
// that folder; the interpreter gets no drive without its root.
TEST_F(Setup, RemovalFromADriveRootLeavesTheDrivesCurrentDirectory)
{
    const std::string root = "Y:\\";
    ASSERT_TRUE(drive::file_exists(root)) << "Y: is missing: run under the prefix-places fixture";
    const std::string current = "Y:\\Current";
    ASSERT_TRUE(drive::make_folder(current)) << drive::last_error();
    ASSERT_TRUE(drive::write_file(root + "Zembra.exe", g_engine_bytes)) << drive::last_error();
    ASSERT_TRUE(drive::write_file(root + "file.ico", g_file_ico_bytes)) << drive::last_error();
    ASSERT_TRUE(drive::write_file(root + "uninstaller.exe", g_uninstaller_bytes)) << drive::last_error();

    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(root + "uninstaller.exe", true, &run, [] {}, true, "",
                                        {"=Y:=" + current}));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.report.text, zembra::kRemovedText);
    std::vector<drive::Record> deletes = run.calls("kernel32.DeleteFileA");
    ASSERT_GE(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].str("path"), "Y:\\Zembra.exe");
    EXPECT_EQ(interpreter_arguments(run), "/d /v:off /c timeout /t 1 & del \"Y:\\uninstaller.exe\"")
        << drive::trace_text(run.log);
    // The tracer has waited for the interpreter too.
    EXPECT_EQ(folder_entries("Y:"), std::vector<std::string>{"Current"});
    EXPECT_TRUE(drive::file_exists(current + "\\."));
    drive::delete_tree(current);
}

// As a double-click on the removal program in the install folder starts it.
TEST_F(Installed, RemovalStartedInTheInstallFolderRemovesIt)
{
    RemovalRun run;
    // Untraced: the tracer would have the folder as its working directory.
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), true, &run, [] {}, false, folder_));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.report.text, zembra::kRemovedText);
    EXPECT_TRUE(drive::wait_until([&] { return !drive::file_exists(folder_); }, 10000))
        << "the install folder is still there, holding: "
        << ::testing::PrintToString(folder_entries(folder_));
}

// Another program that took the ".zb" type over keeps its key.
TEST_F(Installed, RemovalLeavesAnExtensionKeyThatAnotherProgramTookOver)
{
    ASSERT_TRUE(drive::reg_write_sz(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, "", "OtherApp.Script"));
    ASSERT_TRUE(drive::reg_write_sz(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, "Content Type",
                                    "text/plain"));
    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), true, &run));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.report.text, zembra::kRemovedText);

    drive::RegValue value;
    ASSERT_TRUE(drive::reg_read(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, "", &value))
        << "the other program's key was deleted";
    EXPECT_EQ(value.text(), "OtherApp.Script");
    EXPECT_EQ(value_names(zembra::kExtensionKey), sorted({"", "Content Type"}));
    for (const char* key : zembra::kDeletedKeys)
        if (strcmp(key, zembra::kExtensionKey) != 0)
            EXPECT_FALSE(drive::reg_key_exists(HKEY_LOCAL_MACHINE, key)) << key;
    for (const drive::Record& r : run.calls("advapi32.RegDeleteKeyA"))
        EXPECT_NE(r.str("subkey"), zembra::kExtensionKey);
    EXPECT_FALSE(drive::file_exists(folder_ + "\\Zembra.exe"));
    EXPECT_TRUE(drive::wait_until([&] { return !drive::file_exists(folder_); }, 10000))
        << "the install folder is still there";
}

// A ProgID longer than the removal program reads of the default value is
// another program's too: the key stays, and the removal succeeds.
TEST_F(Installed, RemovalLeavesAnExtensionKeyWhoseValueIsLongerThanItReads)
{
    const std::string other = "Some.Vendor.Long.Application.Name.Script.Document." +
                               std::string(100, 'x');
    ASSERT_TRUE(drive::reg_write_sz(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, "", other));
    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), true, &run));
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.report.text, zembra::kRemovedText);
    drive::RegValue value;
    ASSERT_TRUE(drive::reg_read(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, "", &value))
        << "the other program's key was deleted";
    EXPECT_EQ(value.text(), other);
    for (const drive::Record& r : run.calls("advapi32.RegDeleteKeyA"))
        EXPECT_NE(r.str("subkey"), zembra::kExtensionKey);
    EXPECT_TRUE(drive::wait_until([&] { return !drive::file_exists(folder_); }, 10000))
        << "the install folder is still there";
}

// Puts the ".zb" key's saved descriptor back when a test ends, however it
// ends, so that the next installation can write and remove the key.
struct ExtensionKeySecurityRestored {
    std::string* saved;
    ~ExtensionKeySecurityRestored()
    {
        EXPECT_TRUE(
            drive::reg_restore_security(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, *saved))
            << drive::last_error();
    }
};

// A ".zb" key whose owner cannot be told is neither deleted unseen nor
// passed over: it is listed as staying, and the removal program stays.
TEST_F(Installed, RemovalListsAnExtensionKeyItCannotRead)
{
    std::string saved;
    ASSERT_TRUE(drive::reg_deny_reads(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, &saved))
        << drive::last_error();
    ExtensionKeySecurityRestored restore{&saved};

    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), true, &run));
    EXPECT_EQ(run.exit_code, 1u);
    std::vector<drive::Record> boxes = run.calls("user32.MessageBoxA");
    ASSERT_EQ(boxes.size(), 2u) << drive::trace_text(run.log);
    EXPECT_EQ(boxes[1].num("type"), static_cast<std::uint64_t>(MB_ICONERROR));
    const std::string& report = run.report.text;
    EXPECT_NE(report.find(":\n\n" + kHklmPrefix + zembra::kExtensionKey + "\n\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("successfully"), std::string::npos) << report;
    for (const drive::Record& r : run.calls("advapi32.RegDeleteKeyA"))
        EXPECT_NE(r.str("subkey"), zembra::kExtensionKey);
    for (const char* key : zembra::kDeletedKeys)
        if (strcmp(key, zembra::kExtensionKey) != 0)
            EXPECT_FALSE(drive::reg_key_exists(HKEY_LOCAL_MACHINE, key)) << key;
    EXPECT_FALSE(drive::file_exists(folder_ + "\\Zembra.exe"));
    expect_kept(folder_, run);

    // Readable again, the key still holds Zembra's mark.
    ASSERT_TRUE(drive::reg_restore_security(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, saved))
        << drive::last_error();
    drive::RegValue value;
    ASSERT_TRUE(drive::reg_read(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, "", &value))
        << drive::last_error();
    EXPECT_EQ(value.text(), "ZembraFile");
}

// ------------------------------------------------- failures not hidden

TEST_F(Setup, RefusedRegistryWritesEndInAnErrorBox)
{
    // An extension key that refuses writes, as it does to a user without
    // administrator rights.
    ASSERT_TRUE(drive::reg_write_sz(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, "", "OtherFile"));
    std::string saved;
    ASSERT_TRUE(drive::reg_deny_writes(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, &saved))
        << drive::last_error();
    ExtensionKeySecurityRestored restore{&saved};

    std::string folder = make_folder("Refused Registry");
    SetupRun run;
    ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run));
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.box.caption, "Installer Error");
    EXPECT_EQ(run.box.text, zembra::kRegistryErrorText);
    expect_one_box(run, "Installer Error", zembra::kRegistryErrorText, MB_ICONERROR);
    EXPECT_NE(run.box.text.find(".zb file type"), std::string::npos);
    EXPECT_NE(run.box.text.find("uninstall entry"), std::string::npos);
    EXPECT_NE(run.box.text.find("administrator"), std::string::npos);

    // All eight writes were still attempted, and the shell told.
    std::vector<ExpectedValue> values = expected_values(folder);
    std::vector<drive::Record> creates = run.hklm_creates();
    ASSERT_EQ(creates.size(), 8u) << drive::trace_text(run.log);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(creates[i].str("subkey"), values[i].key);
    EXPECT_EQ(run.value_writes().size(), 7u);
    EXPECT_EQ(run.calls("shell32.SHChangeNotify").size(), 1u);
    // The refused key kept its value (read once it may be read again).
    ASSERT_TRUE(drive::reg_restore_security(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, saved))
        << drive::last_error();
    drive::RegValue value;
    ASSERT_TRUE(drive::reg_read(HKEY_LOCAL_MACHINE, zembra::kExtensionKey, "", &value))
        << drive::last_error();
    EXPECT_EQ(value.text(), "OtherFile");
    drive::delete_tree(folder);
}

// A folder that is a tmpfs of a few KiB, mounted by the small-disks fixture.
void expect_small_disk(const std::string& folder, ULONGLONG most)
{
    ULARGE_INTEGER free_bytes, total;
    ASSERT_TRUE(GetDiskFreeSpaceExA((folder + "\\").c_str(), &free_bytes, &total, nullptr))
        << folder << " is missing: run under the small-disks fixture";
    ASSERT_LE(total.QuadPart, most) << folder << " is no small disk: run under the small-disks fixture";
}

TEST_F(Setup, FullDiskLeavesNoCutEngineAndNoKey)
{
    const std::string folder = "C:\\tiny";
    ASSERT_NO_FATAL_FAILURE(expect_small_disk(folder, 64 * 1024));
    SetupRun run;
    ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run));
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.box.text, write_error_text("Zembra.exe", folder));
    expect_one_box(run, "Installer Error", write_error_text("Zembra.exe", folder), MB_ICONERROR);
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{});
    EXPECT_TRUE(run.hklm_creates().empty());
    EXPECT_FALSE(any_zembra_key());
}

TEST_F(Setup, DiskFullAfterTheEngineReportsTheCutIcon)
{
    const size_t page = 4096;
    const size_t engine_pages = (g_engine_bytes.size() + page - 1) / page * page;
    const struct {
        const char* folder;
        ULONGLONG size;
    } disks[] = {
        // No room for the icon's first block: fwrite comes back short.
        {"C:\\small", engine_pages + page},
        // Room for all of the icon but its last partial block, which the
        // stream holds back to the end: only the final flush fails.
        {"C:\\tail", engine_pages + g_file_ico_bytes.size() / page * page},
    };
    for (const auto& disk : disks) {
        const std::string folder = disk.folder;
        SCOPED_TRACE(folder);
        ASSERT_NO_FATAL_FAILURE(expect_small_disk(folder, disk.size));
        SetupRun run;
        ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run));
        EXPECT_EQ(run.exit_code, 1u);
        EXPECT_EQ(run.box.text, write_error_text("file.ico", folder));
        expect_one_box(run, "Installer Error", write_error_text("file.ico", folder), MB_ICONERROR);
        // The engine was written whole before the disk filled; the cut icon is
        // gone again and nothing was registered.
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"Zembra.exe"});
        expect_file(folder + "\\Zembra.exe", g_engine_bytes);
        EXPECT_TRUE(run.hklm_creates().empty());
        EXPECT_FALSE(any_zembra_key());
        for (const std::string& name : folder_entries(folder))
            DeleteFileA((folder + "\\" + name).c_str());
    }
}

TEST_F(Setup, DiskFullAfterTheIconReportsTheCutRemovalProgram)
{
    const std::string folder = "C:\\medium";
    ASSERT_NO_FATAL_FAILURE(expect_small_disk(
        folder, g_engine_bytes.size() + g_file_ico_bytes.size() + 3 * 4096));
    SetupRun run;
    ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run));
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.box.text, write_error_text("uninstaller.exe", folder));
    expect_one_box(run, "Installer Error", write_error_text("uninstaller.exe", folder),
                   MB_ICONERROR);
    // No uninstall command names a missing or cut removal program: the cut
    // file is gone again and nothing was registered.
    EXPECT_EQ(folder_entries(folder), sorted({"Zembra.exe", "file.ico"}));
    expect_file(folder + "\\Zembra.exe", g_engine_bytes);
    expect_file(folder + "\\file.ico", g_file_ico_bytes);
    EXPECT_TRUE(run.hklm_creates().empty());
    EXPECT_FALSE(any_zembra_key());
    DeleteFileA((folder + "\\Zembra.exe").c_str());
    DeleteFileA((folder + "\\file.ico").c_str());
}

// A folder on C: whose path has exactly length characters (one name of up
// to 255 characters).
std::string make_long_folder(size_t length)
{
    return make_folder(std::string(length - 3, 'z'));
}

TEST_F(Setup, FolderWithoutRoomForTheFileNamesIsRefusedBeforeAnyWrite)
{
    std::string folder = make_long_folder(zembra::kMaxFolderLength + 1);
    ASSERT_EQ(folder.size(), 244u);
    SetupRun run;
    ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run));
    EXPECT_EQ(run.exit_code, 1u);
    char expected[zembra::kMessageSize];
    ASSERT_TRUE(zembra::format_folder_too_long(expected, sizeof expected, folder.c_str()));
    EXPECT_EQ(run.box.text, expected);
    EXPECT_NE(run.box.text.find(folder), std::string::npos);
    expect_one_box(run, "Installer Error", expected, MB_ICONERROR);
    // Refused before the folder is created and before any file or key.
    EXPECT_EQ(run.position("kernel32.CreateDirectoryA"), run.records.size())
        << drive::trace_text(run.log);
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{});
    EXPECT_TRUE(run.hklm_creates().empty());
    EXPECT_TRUE(run.calls("shell32.SHChangeNotify").empty());
    EXPECT_FALSE(any_zembra_key());
    drive::delete_tree(folder);
}

// A fullwidth T (U+FF34), which the ANSI code page's best fit turns into
// an ASCII "T".
const std::string kFullwidthT = "\xEF\xBC\xB4";

TEST_F(Setup, FolderThatTheCodePageWouldRenameIsRefusedBeforeAnyWrite)
{
    // C:\Tinst belongs to someone else; C:\<fullwidth T>inst is picked.
    const std::string other = make_folder("Tinst");
    const std::vector<std::pair<std::string, std::string>> other_files = {
        {"Zembra.exe", "another program's Zembra.exe"},
        {"file.ico", "another program's icon"},
        {"uninstaller.exe", "another program's removal program"},
        {"notes.txt", "keep me\r\n"},
    };
    std::vector<std::string> other_names;
    for (const auto& [name, bytes] : other_files) {
        ASSERT_TRUE(drive::write_file(other + "\\" + name, bytes)) << drive::last_error();
        other_names.push_back(name);
    }
    const std::string picked = make_folder(kFullwidthT + "inst");

    SetupRun run;
    ASSERT_NO_FATAL_FAILURE(run_setup(picked, &run));
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.box.caption, "Installer Error");
    // The box names the folder that was picked, not the one the code page
    // makes of it.
    wchar_t expected[zembra::kMessageSize];
    ASSERT_TRUE(zembra::format_folder_not_exact(expected, zembra::kMessageSize,
                                                drive::utf16(picked).c_str()));
    EXPECT_EQ(run.box_shown, drive::utf8(expected));
    EXPECT_NE(run.box_shown.find("\n" + picked + "\n"), std::string::npos) << run.box_shown;
    std::vector<drive::Record> boxes;
    for (const drive::Record& r : run.calls("user32.MessageBoxW"))
        if (r.str("caller") == "installer.exe")
            boxes.push_back(r);
    ASSERT_EQ(boxes.size(), 1u) << drive::trace_text(run.log);
    EXPECT_EQ(boxes[0].num("a0"), 0u);
    EXPECT_EQ(boxes[0].num("a3"), static_cast<std::uint64_t>(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(run.calls("user32.MessageBoxA").empty()) << drive::trace_text(run.log);

    // Nothing created, written or registered, in either folder.
    EXPECT_EQ(run.position("kernel32.CreateDirectoryA"), run.records.size())
        << drive::trace_text(run.log);
    EXPECT_TRUE(run.hklm_creates().empty());
    EXPECT_TRUE(run.calls("shell32.SHChangeNotify").empty());
    EXPECT_FALSE(any_zembra_key());
    EXPECT_EQ(folder_entries(picked), std::vector<std::string>{});
    EXPECT_EQ(folder_entries(other), sorted(other_names));
    for (const auto& [name, bytes] : other_files)
        expect_file(other + "\\" + name, bytes);
    drive::delete_tree(picked);
    drive::delete_tree(other);
}

TEST_F(Setup, RemovalThatTheCodePageWouldMoveChangesNothing)
{
    // An installation in C:\Tools, and a removal program in
    // C:\<fullwidth T>ools, whose ANSI path is that of the installed one.
    const std::string real = make_folder("Tools");
    ASSERT_NO_FATAL_FAILURE(install(real));
    const std::string copy = make_folder(kFullwidthT + "ools");
    const std::string removal = copy + "\\uninstaller.exe";
    ASSERT_TRUE(drive::write_file(removal, g_uninstaller_bytes)) << drive::last_error();

    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(removal, true, &run));
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.report.text, zembra::kNotExactFolderText);
    std::vector<drive::Record> boxes = run.calls("user32.MessageBoxA");
    ASSERT_EQ(boxes.size(), 2u) << drive::trace_text(run.log);
    EXPECT_EQ(boxes[1].str("caption"), "Zembra Uninstall");
    EXPECT_EQ(boxes[1].num("type"), static_cast<std::uint64_t>(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(run.calls("kernel32.DeleteFileA").empty()) << drive::trace_text(run.log);
    EXPECT_TRUE(run.calls("advapi32.RegDeleteKeyA").empty());
    EXPECT_TRUE(run.calls("shell32.ShellExecuteA").empty());

    Sleep(1500);  // as long as a self-deletion would wait
    EXPECT_EQ(folder_entries(real), sorted({"Zembra.exe", "file.ico", "uninstaller.exe"}));
    expect_installed_files(real);
    expect_registered(real);
    EXPECT_EQ(folder_entries(copy), std::vector<std::string>{"uninstaller.exe"});
    drive::delete_tree(copy);
    drive::delete_tree(real);
}

TEST_F(Installed, RemovalReportsWhatStayedAndKeepsItself)
{
    // Another program's verb under "shell", and an engine file that cannot
    // be deleted.
    ASSERT_TRUE(drive::reg_write_sz(HKEY_LOCAL_MACHINE,
                                    "Software\\Classes\\ZembraFile\\shell\\edit\\command", "",
                                    "notepad.exe \"%1\""));
    std::string engine = folder_ + "\\Zembra.exe";
    ASSERT_TRUE(SetFileAttributesA(engine.c_str(), FILE_ATTRIBUTE_READONLY));

    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), true, &run));
    EXPECT_EQ(run.exit_code, 1u);
    std::vector<drive::Record> boxes = run.calls("user32.MessageBoxA");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].str("caption"), "Zembra Uninstall");
    EXPECT_EQ(boxes[1].num("type"), static_cast<std::uint64_t>(MB_ICONERROR));
    const std::string& report = run.report.text;
    EXPECT_NE(report.find("\n" + engine + "\n" + kHklmPrefix + zembra::kShellKey + "\n" +
                          kHklmPrefix + zembra::kClassKey + "\n"),
              std::string::npos)
        << report;
    for (const char* gone : {zembra::kCommandKey, zembra::kOpenKey, zembra::kIconKey,
                             zembra::kExtensionKey, zembra::kUninstallKey})
        EXPECT_EQ(report.find(kHklmPrefix + gone + "\n"), std::string::npos) << gone;
    EXPECT_NE(report.find("list of installed programs"), std::string::npos) << report;
    EXPECT_EQ(report.find("file.ico"), std::string::npos);
    EXPECT_NE(report.find("administrator"), std::string::npos);
    EXPECT_NE(report.find("running Zembra script"), std::string::npos);
    EXPECT_EQ(report.find("successfully"), std::string::npos);

    EXPECT_TRUE(drive::file_exists(engine));
    EXPECT_FALSE(drive::file_exists(folder_ + "\\file.ico"));
    EXPECT_TRUE(drive::reg_key_exists(HKEY_LOCAL_MACHINE, zembra::kShellKey));
    EXPECT_TRUE(drive::reg_key_exists(HKEY_LOCAL_MACHINE, zembra::kClassKey));
    for (const char* gone : {zembra::kCommandKey, zembra::kOpenKey, zembra::kIconKey,
                             zembra::kExtensionKey})
        EXPECT_FALSE(drive::reg_key_exists(HKEY_LOCAL_MACHINE, gone)) << gone;
    // The engine stayed, so the uninstall entry stays with it.
    EXPECT_EQ(value_names(zembra::kUninstallKey),
              sorted({"DisplayIcon", "DisplayName", "Publisher", "UninstallString"}));
    expect_kept(folder_, run);
}

// Only a file stays, the engine that still runs from the folder: the
// uninstall entry stays with it, and a second run finishes the job.
TEST_F(Installed, RemovalWhileTheEngineRunsKeepsTheEntryUntilASecondRun)
{
    EngineGuard engines;
    const std::string engine = folder_ + "\\Zembra.exe";
    const std::string script = g_root + "\\still running.zb";
    const std::string title = "Still running";
    ASSERT_TRUE(drive::write_file(script, "func window.new Title = \"" + title +
                                              "\"\nwindow.text = \"from the install folder\"\n"))
        << drive::last_error();
    drive::Start start;
    start.program = engine;
    start.command_line = drive::quote(engine) + " " + drive::quote(script);
    start.directory = g_logs;
    drive::Process running;
    ASSERT_TRUE(drive::start(start, &running)) << drive::last_error();
    HWND window = drive::wait_window("ZembraWindowClass", title.c_str(), running.pid, 20000);
    ASSERT_NE(window, nullptr) << drive::last_error();

    RemovalRun run;
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), true, &run));
    EXPECT_EQ(run.exit_code, 1u);
    std::vector<drive::Record> boxes = run.calls("user32.MessageBoxA");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].num("type"), static_cast<std::uint64_t>(MB_ICONERROR));
    const std::string& report = run.report.text;
    // The engine is the one item listed; the kept entry is said.
    EXPECT_NE(report.find(":\n\n" + engine + "\n\nTo finish"), std::string::npos) << report;
    EXPECT_NE(report.find("list of installed programs"), std::string::npos) << report;
    EXPECT_EQ(report.find("successfully"), std::string::npos) << report;

    EXPECT_TRUE(drive::file_exists(engine));
    EXPECT_FALSE(drive::file_exists(folder_ + "\\file.ico"));
    for (const ExpectedValue& v : expected_values(folder_)) {
        if (strcmp(v.key, zembra::kUninstallKey) != 0)
            continue;
        drive::RegValue value;
        EXPECT_TRUE(drive::reg_read(HKEY_LOCAL_MACHINE, v.key, v.name, &value))
            << "the uninstall entry lost " << v.name;
        EXPECT_EQ(value.text(), v.data) << v.name;
    }
    for (const char* key : zembra::kDeletedKeys)
        if (strcmp(key, zembra::kUninstallKey) != 0)
            EXPECT_FALSE(drive::reg_key_exists(HKEY_LOCAL_MACHINE, key)) << key;
    expect_kept(folder_, run);

    // Once the engine has ended, the removal program kept for that
    // finishes the job.
    EXPECT_TRUE(drive::close_window(window));
    ASSERT_TRUE(drive::wait_exit(running, 10000, nullptr)) << drive::last_error();
    drive::close(&running);
    RemovalRun second;
    ASSERT_NO_FATAL_FAILURE(run_removal(uninstaller(), true, &second));
    EXPECT_EQ(second.exit_code, 0u);
    EXPECT_EQ(second.report.text, zembra::kRemovedText);
    EXPECT_FALSE(any_zembra_key());
    EXPECT_TRUE(drive::wait_until([&] { return !drive::file_exists(folder_); }, 10000))
        << "the install folder is still there";
    DeleteFileA(script.c_str());
}

// Folders that the command interpreter would not take literally or whole.
TEST_F(Setup, RemovalKeepsItselfWhereTheInterpreterCannotBeTrusted)
{
    std::string percent = make_folder("Zem%PATH%bra");
    // The longest folder that is accepted: its command would be cut.
    std::string longest = make_long_folder(zembra::kMaxFolderLength);

    for (const std::string& folder : {percent, longest}) {
        SCOPED_TRACE(folder);
        ASSERT_NO_FATAL_FAILURE(install(folder));
        expect_registered(folder);
        RemovalRun run;
        ASSERT_NO_FATAL_FAILURE(run_removal(folder + "\\uninstaller.exe", true, &run));
        EXPECT_EQ(run.exit_code, 0u);
        const std::string& report = run.report.text;
        EXPECT_EQ(report.rfind("Zembra has been successfully removed from your computer.\n\n", 0),
                  0u)
            << report;
        EXPECT_NE(report.find("\n" + folder), std::string::npos) << report;
        EXPECT_NE(report.find("by hand"), std::string::npos) << report;
        std::vector<drive::Record> boxes = run.calls("user32.MessageBoxA");
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].num("type"), static_cast<std::uint64_t>(MB_ICONINFORMATION));
        EXPECT_FALSE(drive::file_exists(folder + "\\Zembra.exe"));
        EXPECT_FALSE(drive::file_exists(folder + "\\file.ico"));
        EXPECT_FALSE(any_zembra_key());
        expect_kept(folder, run);
        EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"uninstaller.exe"});
    }
    drive::delete_tree(percent);
    drive::delete_tree(longest);
}

}  // namespace

// ---------------------------------------- for this program's other files

void setup_run::run(const std::string& folder, const std::vector<std::string>& environment,
                    Result* out)
{
    SetupRun run;
    ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run, true, environment));
    out->exit_code = run.exit_code;
    out->log = run.log;
    out->box = run.box;
    out->calls.clear();
    for (const drive::Record& r : drive::select(run.records, "call"))
        if (r.pid == run.pid)
            out->calls.push_back(r);
}

void setup_run::delete_keys() { delete_zembra_keys(); }
bool setup_run::any_key() { return any_zembra_key(); }
std::string setup_run::make_folder(const std::string& name) { return ::make_folder(name); }
std::vector<std::string> setup_run::folder_entries(const std::string& folder)
{
    return ::folder_entries(folder);
}
void setup_run::expect_installed_files(const std::string& folder)
{
    ::expect_installed_files(folder);
}
void setup_run::expect_registered(const std::string& folder) { ::expect_registered(folder); }
std::string setup_run::success_text(const std::string& folder) { return ::success_text(folder); }
std::string setup_run::write_error_text(const std::string& file, const std::string& folder)
{
    return ::write_error_text(file, folder);
}
