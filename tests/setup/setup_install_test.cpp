// End-to-end tests of an installation: the setup program's package, the
// folder picker, the files and registry values it writes, and the file
// association the shell uses.

#include "setup_support.h"

#include <algorithm>
#include <ostream>
#include <tuple>

using namespace setup_e2e;

namespace {

// --------------------------------------------------------------- package

struct ResourceId {
    // Integer resource ids arrive as pointer-typed values, so they are kept here as plain numbers
    // that can be compared and printed without being dereferenced.
    ULONG_PTR type;
    ULONG_PTR name;
    WORD language;
    // Orders by type, then name, then language, so {3, 9, 1033} comes before {10, 101, 1033}. A
    // list compared with resources_of() must be written in this order.
    bool operator<(const ResourceId& o) const
    {
        return std::tie(type, name, language) < std::tie(o.type, o.name, o.language);
    }
    bool operator==(const ResourceId& o) const
    {
        return type == o.type && name == o.name && language == o.language;
    }
};

// GoogleTest picks this up when it prints a failed comparison of resource lists; without it the
// mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const ResourceId& id)
{
    return out << "(type " << id.type << ", name " << id.name << ", language " << id.language
               << ")";
}

// Innermost of three nested callbacks. The LONG_PTR carries the address of the vector in
// resources_of(), so its type must match the cast made there.
BOOL CALLBACK collect_language(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR list)
{
    reinterpret_cast<std::vector<ResourceId>*>(list)->push_back(
        {reinterpret_cast<ULONG_PTR>(type), reinterpret_cast<ULONG_PTR>(name), language});
    // TRUE asks Windows to go on with the enumeration; FALSE would end it after the first
    // language.
    return TRUE;
}

// Passes the vector's address on untouched and adds nothing itself, since one name may exist in
// several languages and each counts as its own resource.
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
    // The enumeration finishes before the call returns, so passing the address of a local is fine.
    // A null module would enumerate the test program itself, which is why callers assert the
    // handle first.
    EnumResourceTypesA(module, collect_type, reinterpret_cast<LONG_PTR>(&list));
    std::sort(list.begin(), list.end());
    return list;
}

// Copies the resource out, so the result outlives the module. A resource that is not found yields
// a marker text, which turns a missing resource into a failed comparison.
std::string resource_bytes(HMODULE module, ULONG_PTR type, ULONG_PTR name, WORD language)
{
    HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(type), MAKEINTRESOURCEA(name), language);
    if (!found)
        return "(missing)";
    // Neither the loaded handle nor the locked pointer needs releasing; the data stays valid as
    // long as the module is loaded.
    HGLOBAL loaded = LoadResource(module, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    return std::string(data, SizeofResource(module, found));
}

// Keeps a program file mapped for one scope. As a data file it is only read: none of its code runs
// and its imports are not resolved.
struct Module {
    HMODULE handle;
    explicit Module(const std::string& path)
        : handle(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    ~Module()
    {
        // A failed load leaves the handle null. The constructor does not report it, so each test
        // checks the handle before use.
        if (handle)
            FreeLibrary(handle);
    }
};

// Assembles a little-endian number byte by byte, so the offset need not be aligned: the bytes 28
// 01 read as a WORD give 0x28 + 0x100 = 296. The caller must make sure that offset + sizeof(T)
// lies within the string.
template <typename T>
T read_le(const std::string& bytes, size_t offset)
{
    T value = 0;
    // The step through unsigned char matters: a byte of 0x80 or more in a signed char would be
    // sign-extended and set all the higher bits.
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

    // Built in the sort order of ResourceId, because vectors compare element by element. The 9 + 3
    // + 1 + 1 = 14 entries are the whole permitted content, so an extra resource fails as well as
    // a missing one.
    std::vector<ResourceId> expected;
    for (ULONG_PTR i = 1; i <= 9; ++i)
        expected.push_back({3, i, us});
    for (ULONG_PTR i : {101, 102, 103})
        expected.push_back({10, i, us});
    expected.push_back({14, 1, us});
    expected.push_back({24, 1, 0});
    EXPECT_EQ(resources_of(installer.handle), expected);

    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both binaries in full on a
    // mismatch.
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
    // A 6-byte header and nine 14-byte entries make 132 bytes. This is an assertion because the
    // reads below index the string directly.
    ASSERT_EQ(group.size(), 6u + 9 * 14);
    EXPECT_EQ(read_le<WORD>(group, 0), 0);
    EXPECT_EQ(read_le<WORD>(group, 2), 1);
    EXPECT_EQ(read_le<WORD>(group, 4), 9);
    const std::string& ico = g_setup_ico_bytes;
    // In the icon file an entry takes 16 bytes, so header and directory need at least 6 + 144 =
    // 150 bytes, followed by the images.
    ASSERT_GE(ico.size(), 6u + 9 * 16);
    ASSERT_EQ(read_le<WORD>(ico, 4), 9);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        // The two directories advance at different steps: for i = 1 the group entry starts at 20
        // and the icon file's entry at 22.
        size_t entry = 6 + 14 * i;
        size_t ico_entry = 6 + 16 * i;
        // The first 12 bytes have the same layout in both formats. After them the group holds a
        // 2-byte resource id, where the icon file holds a 4-byte offset to the image.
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
        // The list must hold exactly this one entry, so an icon or any other resource that slips
        // into either program fails here.
        EXPECT_EQ(resources_of(program.handle), (std::vector<ResourceId>{{24, 1, 0}})) << path;
        EXPECT_TRUE(resource_bytes(program.handle, 24, 1, 0) == g_manifest_bytes) << path;
    }
}

// ----------------------------------------------------------------- setup

TEST_F(Setup, CancelledPickerWritesNothing)
{
    // Taken before the run and compared at the end, so a stray file or folder shows up whatever
    // its name.
    std::vector<std::string> before = folder_entries(g_root);
    SetupRun run;
    // A fatal failure inside a helper only leaves the helper. This wrapper ends the test too,
    // instead of letting it examine a run that was never filled in.
    ASSERT_NO_FATAL_FAILURE(run_setup("", &run));
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.picker_title, zembra::kPickerTitle);
    EXPECT_EQ(run.box.caption, "Zembra Setup");
    EXPECT_EQ(run.box.text, "Installation cancelled.");
    expect_one_box(run, "Zembra Setup", "Installation cancelled.", MB_ICONINFORMATION);
    EXPECT_TRUE(run.hklm_creates().empty());
    EXPECT_TRUE(run.value_writes().empty());
    EXPECT_TRUE(run.calls("shell32.SHChangeNotify").empty());
    // No record can have an index equal to the record count, so this holds only if the trace
    // contains no such call.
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
    // Asserted rather than expected, because the lines below index the first element.
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].num("hwndOwner"), 0u);
    EXPECT_EQ(pickers[0].str("lpszTitle"), zembra::kPickerTitle);
    // 0x41 combines 0x01, file-system folders only, with 0x40, the new dialog style.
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
    // Both counts must be right before the loop indexes the lists; on failure the whole trace is
    // printed to show which calls were made.
    ASSERT_EQ(creates.size(), 8u) << drive::trace_text(run.log);
    ASSERT_EQ(sets.size(), 8u) << drive::trace_text(run.log);
    // Pairs the i-th key creation, the i-th value write and the i-th expected value, so the order
    // of expected_values() is itself part of what is checked.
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
        // The stored string includes its terminating null, and the size counts it: a text of 6
        // characters is written as 7 bytes.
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
    // The loop overwrites this at each match and so ends on the last write. The start value 0
    // cannot be mistaken for a result, as eight writes were asserted above.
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

    // Only the script's path is given, no program, so the shell has to find the engine through the
    // association that setup registered.
    HINSTANCE result =
        ShellExecuteA(nullptr, "open", script.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteA returns a number dressed as a handle: values above 32 mean success, lower ones
    // are error codes.
    ASSERT_GT(reinterpret_cast<INT_PTR>(result), 32) << "ShellExecuteA failed";

    // The process id is passed as 0 because ShellExecuteA does not tell which process it started;
    // the window is found by class and title, and its owner looked up afterwards.
    HWND window = drive::wait_window("ZembraWindowClass", title.c_str(), 0, 20000);
    ASSERT_NE(window, nullptr) << drive::last_error();
    DWORD pid = drive::window_pid(window);
    // Stays empty if no process matches the window's id, and then both checks below fail.
    std::string command_line;
    for (const drive::ProcessEntry& p : drive::processes_named("Zembra.exe"))
        if (p.pid == pid)
            command_line = p.command_line;
    // The installed engine, with the whole script path as its first argument.
    std::string engine = drive::quote(folder_ + "\\Zembra.exe");
    // The comparison takes in the blank after the closing quote, so the quoted engine path must be
    // a complete argument.
    EXPECT_EQ(command_line.substr(0, engine.size() + 1), engine + " ") << command_line;
    EXPECT_NE(command_line.find(" " + drive::quote(script)), std::string::npos) << command_line;

    EXPECT_TRUE(drive::close_window(window));
    EXPECT_TRUE(drive::wait_window_gone(window, 10000));
    // Closing the window does not mean the process has ended, so it gets up to ten seconds before
    // its script folder is deleted.
    drive::wait_until([&] { return !drive::is_running(pid); }, 10000);
    drive::delete_tree(scripts);
}

TEST_F(Installed, ReinstallIntoTheSameFolderReplacesFilesAndValues)
{
    // The placeholder content differs from the built files, so a file that setup skipped would be
    // caught by expect_installed_files().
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
    // Checks all expected values against the new folder, so one still naming the first folder
    // would fail.
    expect_registered(second);
    expect_installed_files(second);
    expect_installed_files(folder_);  // the first installation's files remain
    drive::delete_tree(second);
}

}  // namespace

// A package without one of its files: the package is read before any old
// file is deleted, so the old file of that name stays, and without the
// engine the earlier installation stays whole.
TEST_F(Setup, PackageWithoutAFileKeepsTheOldFileOfThatName)
{
    // The four arrays run in parallel: index 0 is the engine, 1 the icon, 2 the removal program.
    // The index left out of the package also selects its name and contents.
    const WORD ids[] = {101, 102, 103};
    const char* const names[] = {"Zembra.exe", "file.ico", "uninstaller.exe"};
    const std::string* const built[] = {&g_engine_bytes, &g_file_ico_bytes, &g_uninstaller_bytes};
    // Each old file has its own text, so the final check can tell a kept file from a replaced one
    // and from a mix-up between them.
    const std::string old_bytes[] = {"an earlier engine", "an earlier icon",
                                     "an earlier removal program"};
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(names[missing]);
        const std::string id = std::to_string(ids[missing]);
        const std::string program = g_logs + "\\setup without " + id + ".exe";
        ASSERT_TRUE(CopyFileA(g_installer.c_str(), program.c_str(), FALSE)) << GetLastError();
        // Wine's UpdateResourceA does not remove a resource given no data, so
        // the copy gets every resource of the built program but that one.
        Module built_program(g_installer);
        ASSERT_NE(built_program.handle, nullptr);
        // Filled in step with kept_bytes: entry i of one belongs to entry i of the other.
        std::vector<ResourceId> kept;
        std::vector<std::string> kept_bytes;
        for (const ResourceId& r : resources_of(built_program.handle)) {
            if (r.type == 10 && r.name == ids[missing])
                continue;
            kept.push_back(r);
            kept_bytes.push_back(resource_bytes(built_program.handle, r.type, r.name, r.language));
        }
        // Proves that exactly one resource was left out; had the id not been in the package, the
        // two counts would be equal.
        ASSERT_EQ(kept.size() + 1, resources_of(built_program.handle).size());
        // TRUE drops all resources the copy already has, so it ends up with just those added
        // below.
        HANDLE update = BeginUpdateResourceA(program.c_str(), TRUE);
        ASSERT_NE(update, nullptr) << GetLastError();
        for (size_t i = 0; i < kept.size(); ++i)
            ASSERT_TRUE(UpdateResourceA(update, MAKEINTRESOURCEA(kept[i].type),
                                        MAKEINTRESOURCEA(kept[i].name), kept[i].language,
                                        kept_bytes[i].data(),
                                        static_cast<DWORD>(kept_bytes[i].size())))
                << GetLastError();
        // FALSE commits the additions; TRUE would discard them and leave the file as it was.
        ASSERT_TRUE(EndUpdateResourceA(update, FALSE)) << GetLastError();
        HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << GetLastError();
        // Reads the altered copy back: the lookup must fail for the missing id and succeed for the
        // other two.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(ids[i]), RT_RCDATA) == nullptr,
                      i == missing)
                << "resource " << ids[i];
        // Unloaded before the copy is run and later deleted, as a mapped file cannot be deleted.
        FreeLibrary(module);

        const std::string folder = make_folder("Zembra without " + id);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(drive::write_file(folder + "\\" + names[i], old_bytes[i]))
                << drive::last_error();
        SetupRun run;
        ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run, false, {}, program));
        // Without the engine setup must stop with exit code 1 and leave no registry keys. A
        // missing icon or removal program still counts as success.
        if (missing == 0) {
            EXPECT_EQ(run.exit_code, 1u);
            EXPECT_EQ(run.box.caption, zembra::kSetupErrorCaption);
            EXPECT_EQ(run.box.text, zembra::kMissingEngineText);
            EXPECT_FALSE(any_zembra_key());
        } else {
            EXPECT_EQ(run.exit_code, 0u);
            EXPECT_EQ(run.box.text, success_text(folder));
        }
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(names[i]);
            // With the engine missing all three old files stay. With index 1 missing only file.ico
            // keeps its old text, while the other two must match the built files.
            bool kept = missing == 0 || i == missing;
            expect_file(folder + "\\" + names[i], kept ? old_bytes[i] : *built[i]);
        }
        drive::delete_tree(folder);
        DeleteFileA(program.c_str());
    }
}
