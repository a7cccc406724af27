// The driver's own checks, against the probe program: if these fail, the
// end-to-end tests that use the driver cannot be trusted.

#include <gtest/gtest.h>

#include "drive.h"

namespace {

// Starts a helper executable through the drive functions, directly, with a limited token or under
// a tracer, and compares its exit code, result files, windows, console cells and trace records
// with known values. The registry and file name tests also call the Windows API itself, so that a
// drive function is not the only witness to its own result. The tests share one fixture with a
// temporary folder and one process slot. Where a test runs several programs, it closes the slot
// before the next start. Result files are read only after the exit code has been waited for, when
// the program has finished writing.
std::string probe()
{
    return drive::windows_path(ZBPROBE_EXE);
}

class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = drive::make_temp_folder("zbdrv");
        ASSERT_FALSE(folder.empty()) << drive::last_error();
    }
    void TearDown() override
    {
        // Runs even when an ASSERT has left the test early, so a probe may still be waiting at a
        // message box or picker. The search is by image name, not by the process slot, because in
        // a traced run the slot holds the tracer and the probe is a separate process. It also ends
        // probes of other test programs running at the same time. Killing comes before the
        // deletion below, as Windows refuses to delete files a live process holds open without
        // delete sharing.
        for (const drive::ProcessEntry& e : drive::processes_named("zbprobe.exe"))
            drive::kill_pid(e.pid);
        drive::close(&process);
        drive::delete_tree(folder);
    }

    // Only the program path is quoted here. The arguments go into the command line as given, so
    // callers quote paths or captions with blanks themselves.
    bool start_probe(const std::string& arguments, bool limited = false)
    {
        drive::Start s;
        s.program = probe();
        s.command_line = drive::quote(probe()) + " " + arguments;
        s.limited = limited;
        return drive::start(s, &process);
    }

    DWORD exit_code()
    {
        // A value no test expects: if the wait fails and leaves it untouched, the caller's
        // comparison fails as well.
        DWORD code = 12345;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only
        // in functions that return void.
        EXPECT_TRUE(drive::wait_exit(process, 15000, &code)) << drive::last_error();
        return code;
    }

    std::string folder;
    drive::Process process;
};

TEST_F(Driver, ExitCodeEnvironmentAndTokens)
{
    ASSERT_TRUE(start_probe("exit 7")) << drive::last_error();
    EXPECT_EQ(exit_code(), 7u);
    drive::close(&process);

    drive::Start s;
    s.program = probe();
    std::string result = folder + "\\env.txt";
    s.command_line = "zbprobe.exe env ZB_DRIVER_VALUE " + drive::quote(result);
    // The value itself holds blanks and an equals sign, so the check below passes only if the name
    // ends at the first equals sign and the rest arrives whole.
    s.environment = {"ZB_DRIVER_VALUE=with blanks = and more"};
    ASSERT_TRUE(drive::start(s, &process)) << drive::last_error();
    EXPECT_EQ(exit_code(), 0u);
    std::string text;
    EXPECT_TRUE(drive::read_file(result, &text)) << drive::last_error();
    EXPECT_EQ(text, "with blanks = and more");
    drive::close(&process);

    ASSERT_TRUE(start_probe("elevated")) << drive::last_error();
    EXPECT_EQ(exit_code(), 1u) << "Wine starts programs elevated";
    drive::close(&process);
    ASSERT_TRUE(start_probe("elevated", true)) << drive::last_error();
    EXPECT_EQ(exit_code(), 0u) << "the limited token is not elevated";
}

TEST_F(Driver, MessageBoxUnderTrace)
{
    drive::Start s;
    s.program = probe();
    // The type 0x24 is MB_YESNO (0x04) plus MB_ICONQUESTION (0x20), which is why the checks below
    // want yes and no, neither ok nor cancel, and the question icon. The line break is a real
    // newline character inside the quoted argument.
    s.command_line = "zbprobe.exe box \"Probe caption\" \"Line one\nLine two\" 0x24";
    std::string log = folder + "\\trace.log";
    drive::Trace trace;
    trace.log_path = log;
    ASSERT_TRUE(drive::start_traced(s, trace, &process)) << drive::last_error();

    drive::MessageBoxInfo box;
    ASSERT_TRUE(drive::wait_message_box("Probe caption", 0, 15000, &box)) << drive::last_error();
    EXPECT_EQ(box.text, "Line one\nLine two");
    EXPECT_TRUE(box.yes && box.no);
    EXPECT_FALSE(box.ok || box.cancel);
    EXPECT_EQ(box.icon, static_cast<unsigned>(MB_ICONQUESTION));
    std::vector<drive::ProcessEntry> running = drive::processes_named("zbprobe.exe");
    // Must be an ASSERT, since the next lines index the vector. Exactly one match also shows that
    // the tracer does not run under the probe's name.
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].pid, box.pid);
    EXPECT_NE(running[0].command_line.find("Probe caption"), std::string::npos) << running[0].command_line;

    EXPECT_TRUE(drive::answer(box.box, IDNO)) << drive::last_error();
    // This wait must come before the trace is read: the exit record is written only once the box
    // has been answered and the target has ended.
    EXPECT_EQ(exit_code(), static_cast<DWORD>(IDNO)) << "the tracer ends with the target's code";

    std::vector<drive::Record> records;
    ASSERT_TRUE(drive::read_trace(log, &records)) << drive::last_error();
    std::vector<drive::Record> calls = drive::select(records, "call", "user32.MessageBoxA");
    ASSERT_EQ(calls.size(), 1u) << drive::trace_text(log);
    EXPECT_EQ(calls[0].str("text"), "Line one\nLine two");
    EXPECT_EQ(calls[0].str("caption"), "Probe caption");
    EXPECT_EQ(calls[0].num("type"), 0x24u);
    EXPECT_EQ(calls[0].str("caller"), "zbprobe.exe");
    EXPECT_EQ(calls[0].pid, box.pid);
    std::vector<drive::Record> exits = drive::select(records, "exit");
    ASSERT_EQ(exits.size(), 1u) << drive::trace_text(log);
    EXPECT_EQ(exits[0].num("code"), static_cast<std::uint64_t>(IDNO));
}

TEST_F(Driver, FolderPickerSelectAndCancel)
{
    std::string target = folder + "\\picked here";
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    std::string result = folder + "\\picked.txt";
    ASSERT_TRUE(start_probe("pick \"Choose a folder\" " + drive::quote(result))) << drive::last_error();
    HWND picker = drive::wait_folder_picker(process.pid, 15000);
    ASSERT_NE(picker, nullptr) << drive::last_error();
    // Selecting comes only after this wait, because a folder cannot be chosen in a tree that has
    // not been filled yet.
    ASSERT_TRUE(drive::wait_picker_filled(picker, 15000)) << drive::last_error();
    EXPECT_EQ(drive::picker_title(picker), "Choose a folder");
    ASSERT_TRUE(drive::picker_select(picker, target)) << drive::last_error();
    ASSERT_TRUE(drive::picker_ok(picker)) << drive::last_error();
    EXPECT_EQ(exit_code(), 0u);
    std::string chosen;
    EXPECT_TRUE(drive::read_file(result, &chosen)) << drive::last_error();
    EXPECT_EQ(chosen, target);
    drive::close(&process);

    ASSERT_TRUE(start_probe("pick \"Choose a folder\" " + drive::quote(result))) << drive::last_error();
    picker = drive::wait_folder_picker(process.pid, 15000);
    ASSERT_NE(picker, nullptr) << drive::last_error();
    ASSERT_TRUE(drive::picker_cancel(picker)) << drive::last_error();
    // Cancelling has its own code, 2, against 0 for a choice. The result file of the first run is
    // still in the folder, so only the code tells the two apart.
    EXPECT_EQ(exit_code(), 2u);
}

TEST_F(Driver, RegistryReadEnumerateDenyRestore)
{
    const std::string key = "Software\\ZembraDriverTest";
    // TearDown does not touch the registry, so a run that stopped early can leave this key behind.
    // Deleting it first gives a known start, and the call must succeed when the key is absent too.
    ASSERT_TRUE(drive::reg_delete_tree(HKEY_CURRENT_USER, key)) << drive::last_error();
    ASSERT_TRUE(drive::reg_write_sz(HKEY_CURRENT_USER, key + "\\Sub", "", "default")) << drive::last_error();
    ASSERT_TRUE(drive::reg_write_sz(HKEY_CURRENT_USER, key, "Name", "value")) << drive::last_error();

    drive::RegValue value;
    ASSERT_TRUE(drive::reg_read(HKEY_CURRENT_USER, key, "Name", &value)) << drive::last_error();
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value.text(), "value");
    // Five letters and the terminating NUL make 6 bytes.
    EXPECT_EQ(value.data.size(), 6u) << "the NUL is part of the data";
    std::vector<std::string> names;
    ASSERT_TRUE(drive::reg_value_names(HKEY_CURRENT_USER, key, &names));
    EXPECT_EQ(names, std::vector<std::string>{"Name"});
    // The same vector is used again: the comparison holds only if the call replaces the earlier
    // "Name" instead of adding to it.
    ASSERT_TRUE(drive::reg_subkeys(HKEY_CURRENT_USER, key, &names));
    EXPECT_EQ(names, std::vector<std::string>{"Sub"});
    EXPECT_FALSE(drive::reg_read(HKEY_CURRENT_USER, key, "Missing", &value));

    std::string saved;
    ASSERT_TRUE(drive::reg_deny_writes(HKEY_CURRENT_USER, key, &saved)) << drive::last_error();
    ASSERT_TRUE(start_probe("regwrite " + key)) << drive::last_error();
    // 5 is ERROR_ACCESS_DENIED, passed on by the probe as its exit code.
    EXPECT_EQ(exit_code(), 5u) << "RegCreateKeyExA with KEY_WRITE must be refused";
    drive::close(&process);
    // The saved security has to go back before the second probe run, which repeats the same write
    // and must now get 0.
    ASSERT_TRUE(drive::reg_restore_security(HKEY_CURRENT_USER, key, saved)) << drive::last_error();
    ASSERT_TRUE(start_probe("regwrite " + key)) << drive::last_error();
    EXPECT_EQ(exit_code(), 0u);

    EXPECT_TRUE(drive::reg_delete_tree(HKEY_CURRENT_USER, key)) << drive::last_error();
    EXPECT_FALSE(drive::reg_key_exists(HKEY_CURRENT_USER, key));
}

// reg_read gives the bytes stored, a missing NUL included; and why a size
// that leaves the NUL out does not always store it so.
TEST_F(Driver, RegistryReadGivesTheStoredBytesAndReadsCanBeDenied)
{
    const std::string key = "Software\\ZembraDriverTest";
    ASSERT_TRUE(drive::reg_delete_tree(HKEY_CURRENT_USER, key)) << drive::last_error();
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    const char cut[] = "abcX";     // three bytes counted, no NUL after them
    const char counted[] = "abc";  // three bytes counted, a NUL after them
    EXPECT_EQ(RegSetValueExA(handle, "Cut", 0, REG_SZ, reinterpret_cast<const BYTE*>(cut), 3),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(handle, "Counted", 0, REG_SZ, reinterpret_cast<const BYTE*>(counted), 3),
              ERROR_SUCCESS);
    RegCloseKey(handle);

    drive::RegValue value;
    ASSERT_TRUE(drive::reg_read(HKEY_CURRENT_USER, key, "Cut", &value)) << drive::last_error();
    EXPECT_EQ(value.data, "abc") << "stored without a NUL";
    ASSERT_TRUE(drive::reg_read(HKEY_CURRENT_USER, key, "Counted", &value)) << drive::last_error();
    // The explicit length 4 takes in the literal's NUL. A plain "abc" would make a string of 3
    // bytes and the comparison would fail.
    EXPECT_EQ(value.data, std::string("abc", 4)) << "RegSetValueExA stored the NUL that followed";

    std::string saved;
    ASSERT_TRUE(drive::reg_deny_reads(HKEY_CURRENT_USER, key, &saved)) << drive::last_error();
    handle = nullptr;
    // Asks Windows directly, so that the refusal is known to be ERROR_ACCESS_DENIED. The false
    // from reg_read below could have other causes.
    LONG denied = RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &handle);
    if (denied == ERROR_SUCCESS)
        RegCloseKey(handle);
    EXPECT_EQ(denied, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(drive::reg_read(HKEY_CURRENT_USER, key, "Cut", &value));
    ASSERT_TRUE(drive::reg_restore_security(HKEY_CURRENT_USER, key, saved)) << drive::last_error();
    EXPECT_TRUE(drive::reg_read(HKEY_CURRENT_USER, key, "Cut", &value)) << drive::last_error();
    EXPECT_TRUE(drive::reg_delete_tree(HKEY_CURRENT_USER, key)) << drive::last_error();
}

// Names that the ANSI code page (1252 here) cannot carry: best fit would
// turn the fullwidth T into "T" and the Japanese into "??".
const std::string kFullwidthT = "\xEF\xBC\xB4";     // U+FF34
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC";  // U+65E5 U+672C
// Unlike the two names above, this letter does exist in code page 1252, as the single byte E9.
const std::string kEAcute = "\xC3\xA9";              // U+00E9

TEST_F(Driver, FilesWithNamesOutsideTheAnsiCodePage)
{
    std::string sub = folder + "\\" + kFullwidthT + "ools " + kJapanese;
    ASSERT_TRUE(drive::make_folder(sub)) << drive::last_error();
    EXPECT_TRUE(drive::make_folder(sub)) << "an existing folder is fine: " << drive::last_error();
    EXPECT_FALSE(drive::make_folder(folder + "\\missing\\inner")) << "one level only";
    std::string file = sub + "\\caf" + kEAcute + ".zb";
    ASSERT_TRUE(drive::write_file(file, "bytes")) << drive::last_error();
    EXPECT_TRUE(drive::file_exists(file));
    std::string bytes;
    EXPECT_TRUE(drive::read_file(file, &bytes)) << drive::last_error();
    EXPECT_EQ(bytes, "bytes");
    // On disk under exactly that name.
    WIN32_FIND_DATAW entry;
    // The wide API with a wildcard returns the name as stored. Opening the file by name would not
    // show this, because a name altered the same way on writing and reading would still be found.
    HANDLE find = FindFirstFileW((drive::utf16(sub) + L"\\*.zb").c_str(), &entry);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    EXPECT_EQ(std::wstring(entry.cFileName), L"caf\u00E9.zb");
    EXPECT_EQ(drive::utf16(kFullwidthT + kJapanese), L"\uFF34\u65E5\u672C");
    EXPECT_EQ(drive::utf8(L"\uFF34\u65E5\u672C"), kFullwidthT + kJapanese);

    EXPECT_TRUE(drive::delete_tree(sub)) << drive::last_error();
    EXPECT_FALSE(drive::file_exists(sub));
}

TEST_F(Driver, WideCommandLinePassesUnchanged)
{
    std::string result = folder + "\\line.txt";
    // Mixes quoted arguments, backslashes and an unquoted last word, so any requoting, trimming or
    // code page conversion on the way changes the string and fails the exact comparison.
    std::string line = drive::quote(probe()) + " cmdline " + drive::quote(result) + " \"C:\\x\\" +
                       kFullwidthT + "ools\\" + kJapanese + ".zb\" caf" + kEAcute;
    drive::Start s;
    s.program = probe();
    s.command_line = line;
    ASSERT_TRUE(drive::start(s, &process)) << drive::last_error();
    EXPECT_EQ(exit_code(), 0u);
    std::string got;
    EXPECT_TRUE(drive::read_file(result, &got)) << drive::last_error();
    EXPECT_EQ(got, line) << "started directly";
    drive::close(&process);

    std::string log = folder + "\\trace " + kJapanese + ".log";
    drive::Trace trace;
    trace.log_path = log;
    ASSERT_TRUE(drive::start_traced(s, trace, &process)) << drive::last_error();
    EXPECT_EQ(exit_code(), 0u) << drive::trace_text(log);
    EXPECT_TRUE(drive::read_file(result, &got)) << drive::last_error();
    EXPECT_EQ(got, line) << "started by the tracer";
    std::vector<drive::Record> records;
    ASSERT_TRUE(drive::read_trace(log, &records)) << drive::last_error();
    std::vector<drive::Record> starts = drive::select(records, "start");
    ASSERT_EQ(starts.size(), 1u) << drive::trace_text(log);
    // The tracer's own record must hold the same line as the probe received, quotes included.
    EXPECT_EQ(starts[0].str("command_line"), line);
}

TEST_F(Driver, StandardHandles)
{
    struct {
        const char* name;
        bool null_handles, no_handles, traced;
        const char* expected;
    } cases[] = {
        {"no handles", false, true, false, "000"},
        {"NUL handles", true, false, false, "111"},
        {"no handles, traced", false, true, true, "000"},
        {"NUL handles, traced", true, false, true, "111"},
    };
    for (const auto& c : cases) {
        std::string result = folder + "\\handles.txt";
        drive::Start s;
        s.program = probe();
        // The answer comes back through a file, since half of the cases leave the probe without a
        // standard output.
        s.command_line = "zbprobe.exe handles " + drive::quote(result);
        s.null_std_handles = c.null_handles;
        s.no_std_handles = c.no_handles;
        drive::Trace trace;
        trace.log_path = folder + "\\trace.log";
        // The trace settings are filled in for every case but used only by the traced ones. Both
        // branches fill the same process slot, so the checks after it are shared.
        ASSERT_TRUE(c.traced ? drive::start_traced(s, trace, &process) : drive::start(s, &process))
            << c.name << ": " << drive::last_error();
        EXPECT_EQ(exit_code(), 0u) << c.name;
        std::string got;
        EXPECT_TRUE(drive::read_file(result, &got)) << c.name << ": " << drive::last_error();
        EXPECT_EQ(got, c.expected) << c.name;
        drive::close(&process);
    }
    drive::Start both;
    both.command_line = "zbprobe.exe exit 0";
    both.null_std_handles = both.no_std_handles = true;
    EXPECT_FALSE(drive::start(both, &process)) << "the two exclude each other";
}

TEST_F(Driver, ConsoleCellsAsAPersonSeesThem)
{
    std::string text = "caf" + kEAcute + " " + kFullwidthT + " " + kJapanese;
    std::string hex;
    // The unsigned type matters: a signed char of C3 would widen to FFFFFFC3, and the three-byte
    // buffer would keep just "FF". As it is, the accented letter gives "C3A9".
    for (unsigned char c : text) {
        char two[3];
        snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    ASSERT_TRUE(start_probe("console " + hex)) << drive::last_error();
    drive::ConsoleScreen screen;
    // Waits for the ASCII start of the text only, as those three letters look the same in the code
    // page reading and the Unicode one.
    ASSERT_TRUE(drive::wait_console_text(process.pid, "caf", 15000, &screen)) << drive::last_error();
    ASSERT_FALSE(screen.shown.empty());
    EXPECT_EQ(screen.shown[0], text) << drive::join(screen.shown);
    ASSERT_FALSE(screen.rows.empty());
    EXPECT_EQ(screen.rows[0].substr(0, 3), "caf") << "the code page bytes";
    EXPECT_NE(screen.rows[0], text);
    // Enter is typed only after the cells have been checked, because a console disappears when its
    // last process ends.
    EXPECT_TRUE(drive::type_console(process.pid, "\r")) << drive::last_error();
    EXPECT_EQ(exit_code(), 0u);
}

}  // namespace
