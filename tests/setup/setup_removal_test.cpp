// End-to-end tests of the removal program: its question, the removal of
// the files, keys and folder, its self-deletion through the command
// interpreter, and what it keeps when something stays.

#include "setup_support.h"

#include <algorithm>
#include <cctype>

using namespace setup_e2e;

namespace {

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

}  // namespace
