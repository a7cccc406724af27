// End-to-end tests of folders and keys that are not what they seem: the
// install folder's permissions, a ".zb" key that another program owns or
// that cannot be read, refused registry writes, and folder names that the
// file names or the code page would not fit or that the command
// interpreter would not take literally.

#include "setup_support.h"

#include <aclapi.h>

using namespace setup_e2e;

namespace {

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

// The setup program's own calls of name (not the picker's), for a test
// that makes them fail.
std::vector<drive::Record> own_calls(const Traced& run, const std::string& name)
{
    std::vector<drive::Record> out;
    for (const drive::Record& r : run.calls(name))
        if (r.str("caller") == "installer.exe")
            out.push_back(r);
    return out;
}

// An empty folder, as the picker's "Make New Folder" makes it, the same
// folder holding a complete installation, one holding part of an earlier
// one under other letter case, and one whose listing finds no entry at all
// (as an empty drive root's does; "no files" made by the tracer): each is
// protected before the first file is opened.
TEST_F(Setup, FolderOfZembraAloneIsProtectedBeforeAnyFileIsWritten)
{
    const std::string fresh = make_folder("Protected");
    const std::string partial = make_folder("Protected Partly");
    ASSERT_TRUE(drive::write_file(partial + "\\ZEMBRA.EXE", "stale")) << drive::last_error();
    ASSERT_TRUE(drive::write_file(partial + "\\File.Ico", "stale")) << drive::last_error();
    struct Case {
        const std::string& folder;
        const char* failure;  // ZBTRACE_FAIL, or "" for none
    };
    const Case cases[] = {
        {fresh, ""},
        {fresh, ""},
        {partial, ""},
        {fresh, "kernel32.FindFirstFileW=-1/2"},  // ERROR_FILE_NOT_FOUND
    };
    for (const Case& c : cases) {
        const std::string& folder = c.folder;
        SCOPED_TRACE(folder + ", holding " + ::testing::PrintToString(folder_entries(folder)) +
                     " " + c.failure);
        std::vector<std::string> environment;
        if (*c.failure != '\0')
            environment.push_back(std::string("ZBTRACE_FAIL=") + c.failure);
        SetupRun run;
        ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run, true, environment));
        if (*c.failure != '\0') {
            std::vector<drive::Record> lists = own_calls(run, "kernel32.FindFirstFileW");
            ASSERT_EQ(lists.size(), 1u) << drive::trace_text(run.log);
            EXPECT_EQ(lists[0].str("error"), "0x2");
        }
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

// Folders that cannot be made Zembra's alone: nothing is written into a
// folder that stays open. C:\locked refuses any change of its permissions
// (the prefix-places fixture), with the take-ownership privilege too. A
// folder whose listing fails for another reason than "no files" (made to
// fail by the tracer, at the first entry or at a later one) may hold
// anything: it is neither protected as Zembra's alone nor passed over as
// another program's, and another user's planted Zembra.exe stays as it was.
TEST_F(Setup, FolderThatCannotBeListedOrProtectedGetsNoFile)
{
    struct Case {
        const char* name;     // C:\locked, or a fresh folder of that name
        const char* failure;  // ZBTRACE_FAIL, or "" for none
        const char* error;    // the last error that the failed call left
        size_t protections;   // SetNamedSecurityInfoA calls
    };
    const Case cases[] = {
        {"locked", "", "", 2},
        // Access denied at the first entry, an I/O error at the next one.
        {"Unlisted Denied", "kernel32.FindFirstFileW=-1/5", "0x5", 0},
        {"Unlisted Broken", "kernel32.FindNextFileW=0/1117", "0x45d", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.failure);
        std::string folder = "C:\\locked";
        std::vector<std::string> planted;
        std::vector<std::string> environment;
        if (*c.failure == '\0') {
            ASSERT_TRUE(drive::file_exists(folder))
                << folder << " is missing: run under the prefix-places fixture";
        } else {
            folder = make_folder(c.name);
            ASSERT_TRUE(drive::write_file(folder + "\\Zembra.exe", "another user's program"))
                << drive::last_error();
            planted.push_back("Zembra.exe");
            environment.push_back(std::string("ZBTRACE_FAIL=") + c.failure);
        }
        SetupRun run;
        ASSERT_NO_FATAL_FAILURE(run_setup(folder, &run, true, environment));
        if (*c.failure != '\0') {
            const std::string failure = c.failure;
            std::vector<drive::Record> failed =
                own_calls(run, failure.substr(0, failure.find('=')));
            ASSERT_FALSE(failed.empty()) << drive::trace_text(run.log);
            EXPECT_EQ(failed[0].str("error"), c.error) << drive::trace_text(run.log);
        }
        EXPECT_EQ(run.exit_code, 1u);
        char expected[zembra::kMessageSize];
        ASSERT_TRUE(zembra::format_folder_not_protected(expected, sizeof expected, folder.c_str()));
        EXPECT_EQ(run.box.text, expected);
        expect_one_box(run, "Installer Error", expected, MB_ICONERROR);
        ASSERT_NO_FATAL_FAILURE(expect_protection_set(run, folder, c.protections));
        EXPECT_TRUE(file_creates(run, folder, false).empty()) << drive::trace_text(run.log);
        EXPECT_TRUE(run.calls("kernel32.SetFileInformationByHandle").empty());
        EXPECT_TRUE(run.hklm_creates().empty());
        EXPECT_TRUE(run.calls("shell32.SHChangeNotify").empty());
        EXPECT_FALSE(any_zembra_key());
        EXPECT_EQ(folder_entries(folder), planted);
        if (!planted.empty()) {
            expect_file(folder + "\\Zembra.exe", "another user's program");
            drive::delete_tree(folder);
        }
        delete_zembra_keys();
    }
}

// ----------------------------------------- a ".zb" key that is not Zembra's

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

// -------------------------------------------------- refused registry writes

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

// ------------------------------------------------------------- folder names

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
