// The pure part of the setup and removal programs: what they compose, the
// registry schema they write and the order in which the keys go again.

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "layout.h"

using namespace zembra;

namespace {

// Builds a folder path of an exact length: the three characters of "C:\" padded with 'a'. A length
// below 3 still gives those three characters. The padding holds no character that a command line
// treats specially, so the boundary tests below depend on length alone.
std::string folder_of_length(size_t length)
{
    std::string folder = "C:\\";
    while (folder.size() < length)
        folder += 'a';
    return folder;
}

}  // namespace

TEST(InstallPaths, ComposedFromTheFolderAsGiven)
{
    // Each row gives a folder and the three full paths expected from it. The "c%d" row shows that
    // the folder is inserted as data: used as a format string it would lose its "%d".
    struct Case {
        const char* folder;
        const char* engine;
        const char* icon;
        const char* uninstaller;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Zembra", "C:\\Program Files\\Zembra\\Zembra.exe",
         "C:\\Program Files\\Zembra\\file.ico", "C:\\Program Files\\Zembra\\uninstaller.exe"},
        // A drive root comes with its backslash: two in a row, kept.
        {"C:\\", "C:\\\\Zembra.exe", "C:\\\\file.ico", "C:\\\\uninstaller.exe"},
        {"D:\\a b\\c%d", "D:\\a b\\c%d\\Zembra.exe", "D:\\a b\\c%d\\file.ico",
         "D:\\a b\\c%d\\uninstaller.exe"},
    };
    for (const Case& c : cases) {
        InstallPaths paths;
        // A non-fatal check, so one bad row is reported under its folder and the remaining rows
        // still run.
        EXPECT_TRUE(compose_install_paths(c.folder, &paths)) << c.folder;
        EXPECT_STREQ(paths.engine, c.engine);
        EXPECT_STREQ(paths.icon, c.icon);
        EXPECT_STREQ(paths.uninstaller, c.uninstaller);
    }
}

TEST(InstallPaths, FitOnlyWhileRoomIsLeftForTheLongestName)
{
    // The limit is pinned as a number because the lengths below are worked out from it. Adding a
    // longer file name to the layout would mean changing both.
    EXPECT_EQ(kMaxFolderLength, 243);

    InstallPaths paths;
    std::string longest = folder_of_length(243);
    ASSERT_TRUE(compose_install_paths(longest.c_str(), &paths));
    EXPECT_EQ(strlen(paths.uninstaller), 259u);
    EXPECT_EQ(std::string(paths.uninstaller), longest + "\\uninstaller.exe");

    // 244 to 248 characters still leave room for "\\Zembra.exe" but not for
    // "\\uninstaller.exe": the whole layout is refused all the same.
    for (size_t length : {244u, 248u, 259u}) {
        // For 244 the engine path would have 244 + 11 = 255 characters and fit, but the
        // uninstaller path would have 260. At 248 the engine path just fits with 259, and at 259
        // none of the three names fits.
        std::string folder = folder_of_length(length);
        EXPECT_FALSE(compose_install_paths(folder.c_str(), &paths)) << length;
        EXPECT_EQ(strlen(paths.uninstaller), 259u) << "cut, but terminated";
        InstallLayout layout;
        // The layout must refuse what the paths refuse; otherwise commands could be composed from
        // a cut path.
        EXPECT_FALSE(compose_install_layout(folder.c_str(), &layout)) << length;
    }
}

TEST(Commands, OpenAndUninstallCommands)
{
    InstallLayout layout;
    ASSERT_TRUE(compose_install_layout("C:\\My Apps\\Zembra", &layout));
    // The engine path is quoted because the folder may hold spaces. "%1" has quotes of its own for
    // the same reason, and %* passes on the remaining arguments.
    EXPECT_STREQ(layout.open_command, "\"C:\\My Apps\\Zembra\\Zembra.exe\" \"%1\" %*");
    EXPECT_STREQ(layout.uninstall_command, "\"C:\\My Apps\\Zembra\\uninstaller.exe\"");

    // Both fit for the longest folder that is accepted, and for the longest
    // engine path there is.
    std::string folder = folder_of_length(kMaxFolderLength);
    ASSERT_TRUE(compose_install_layout(folder.c_str(), &layout));
    EXPECT_EQ(std::string(layout.uninstall_command), "\"" + folder + "\\uninstaller.exe\"");
    char open[kOpenCommandSize];
    // Here 259 characters stand for the whole engine path, not for a folder. The command then has
    // 259 + 2 quotes + 8 characters for the arguments = 269, and must fit kOpenCommandSize with
    // its terminator.
    std::string engine = folder_of_length(259);
    EXPECT_TRUE(compose_open_command(open, sizeof open, engine.c_str()));
    EXPECT_EQ(std::string(open), "\"" + engine + "\" \"%1\" %*");

    // Eight bytes hold seven characters and the terminator, so the text stops after "C:\abc with
    // its opening quote and no closing one. The false result is what tells a caller not to use it.
    char small[8];
    EXPECT_FALSE(compose_uninstall_command(small, sizeof small, "C:\\abcdef"));
    EXPECT_STREQ(small, "\"C:\\abc");
}

TEST(SelfDelete, CommandAndItsBoundary)
{
    char command[kSelfDeleteSize];
    ASSERT_TRUE(prepare_self_delete(command, sizeof command, "C:\\Z B\\uninstaller.exe",
                                    "C:\\Z B"));
    // The pause gives the removal program time to end, since Windows does not delete the file of a
    // running program. The file goes before the folder because a plain rmdir removes only an empty
    // folder. /d skips AutoRun commands and /v:off turns off expansion of !name!.
    EXPECT_STREQ(command, "/d /v:off /c timeout /t 1 & del \"C:\\Z B\\uninstaller.exe\" & "
                          "rmdir \"C:\\Z B\"");

    // The command is 2 * folder length + 61 characters: whole up to a folder
    // of 225 characters, cut from 226 on, and a cut command is never handed on.
    for (size_t length : {225u, 226u, 243u}) {
        // The three lengths are the last that fits, the first that does not, and the longest
        // folder that can be installed to. Folders of 226 to 243 characters therefore install
        // normally but get no self-delete command.
        std::string folder = folder_of_length(length);
        InstallPaths paths;
        ASSERT_TRUE(compose_install_paths(folder.c_str(), &paths));
        // Called directly to see the cut text itself. prepare_self_delete, checked below with the
        // same arguments, must turn that cut into a refusal.
        bool whole = compose_self_delete_command(command, sizeof command, paths.uninstaller,
                                                 folder.c_str());
        EXPECT_EQ(whole, length <= 225) << length;
        // The fixed text has 61 characters, and the folder occurs twice, once in the del path and
        // once for rmdir. 2 * 225 + 61 = 511 just fills the buffer beside its terminator; 226
        // would need 513 and is cut at 511.
        EXPECT_EQ(strlen(command), whole ? 2 * length + 61 : 511u) << length;
        EXPECT_EQ(prepare_self_delete(command, sizeof command, paths.uninstaller, folder.c_str()),
                  length <= 225)
            << length;
    }
}

// A drive root's folder comes out of its removal program's path as "D:",
// which the interpreter takes as the current directory on D:.
TEST(SelfDelete, ADriveRootIsNeverHandedOnWithoutItsBackslash)
{
    // A bare drive is exactly one letter and a colon. A digit, two letters, a missing colon, an
    // empty text or a trailing backslash all make it something else.
    struct Case {
        const char* folder;
        bool bare;
    };
    const Case cases[] = {
        {"D:", true},
        {"z:", true},
        {"D:\\", false},
        {"D:\\Apps", false},
        {"DD:", false},
        {"1:", false},
        {"D", false},
        {":", false},
        {"", false},
        {"\\\\server\\share", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_bare_drive(c.folder), c.bare) << c.folder;

    char command[kSelfDeleteSize];
    // Both letter cases are tried. For such a root the command ends after the del part: a drive
    // root cannot be removed, and rmdir "D:" would act on whatever directory is current there.
    for (const char* root : {"D:", "c:"}) {
        InstallPaths paths;
        ASSERT_TRUE(compose_install_paths(root, &paths));
        ASSERT_TRUE(prepare_self_delete(command, sizeof command, paths.uninstaller, root));
        EXPECT_EQ(std::string(command),
                  "/d /v:off /c timeout /t 1 & del \"" + std::string(root) + "\\uninstaller.exe\"");
        EXPECT_EQ(strstr(command, "rmdir"), nullptr) << command;
    }
    // A folder one letter longer is a folder, and goes as before.
    ASSERT_TRUE(prepare_self_delete(command, sizeof command, "D:\\A\\uninstaller.exe", "D:\\A"));
    EXPECT_STREQ(command,
                 "/d /v:off /c timeout /t 1 & del \"D:\\A\\uninstaller.exe\" & rmdir \"D:\\A\"");
}

// The interpreter expands %name% even inside double quotes, and a quote character would end the
// quoted part. Paths with either one, or with control characters such as a tab or newline, are
// refused instead of escaped.
TEST(SelfDelete, OnlyLiteralPathsGoToTheInterpreter)
{
    struct Case {
        const char* path;
        bool safe;
    };
    // A lone percent sign is refused as well, so the check need not decide whether a name follows
    // it. The row with byte 0xE9 is a char that is negative where char is signed, and it must not
    // be mistaken for a control character.
    const Case cases[] = {
        {"C:\\Program Files\\Zembra", true},
        {"C:\\A & B (x86) ^!;,=", true},  // literal inside double quotes
        {"C:\\Apps!old!", true},          // delayed expansion is off
        {"C:\\Zem%PATH%bra", false},
        {"C:\\100%", false},
        {"%", false},
        {"C:\\a\"b", false},
        {"C:\\a\nb", false},
        {"C:\\a\tb", false},
        {"C:\\caf\xe9", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_safe_for_cmd(c.path), c.safe) << c.path;

    char command[kSelfDeleteSize];
    // Both arguments are checked on their own: first both paths hold a percent sign, then only the
    // folder, then only the file. Testing just one of them would let the other reach the command.
    EXPECT_FALSE(prepare_self_delete(command, sizeof command, "C:\\Zem%PATH%bra\\uninstaller.exe",
                                     "C:\\Zem%PATH%bra"));
    EXPECT_FALSE(prepare_self_delete(command, sizeof command, "C:\\Z\\uninstaller.exe",
                                     "C:\\%TEMP%"));
    EXPECT_FALSE(prepare_self_delete(command, sizeof command, "C:\\%TEMP%\\uninstaller.exe",
                                     "C:\\Z"));
}

TEST(RemovalFolder, CutAtTheLastBackslash)
{
    struct Case {
        const char* module_path;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Zembra\\uninstaller.exe", "C:\\Program Files\\Zembra"},
        {"C:\\a\\b\\other name.exe", "C:\\a\\b"},
        {"C:\\uninstaller.exe", "C:"},
        {"uninstaller.exe", "uninstaller.exe"},
    };
    for (const Case& c : cases) {
        // The cut is made in place, so each row is copied into a writable buffer first; the
        // literals in the table must not be modified.
        char path[kPathSize];
        strcpy(path, c.module_path);
        cut_to_folder(path);
        EXPECT_STREQ(path, c.folder) << c.module_path;
    }
}

TEST(RegistrySchema, EightWritesInOrder)
{
    InstallLayout layout;
    // The folder has a space, so the expected data shows which values carry quotes: the two
    // commands do, the icon paths do not.
    ASSERT_TRUE(compose_install_layout("C:\\Z B", &layout));
    struct Expected {
        const char* key;
        const char* name;
        const char* data;
    };
    // The array is sized by kSchemaWriteCount. An added write without a row here leaves null
    // pointers in the last entry, which fail the comparison, and a removed one makes the table too
    // long to compile.
    const Expected expected[kSchemaWriteCount] = {
        {"Software\\Classes\\.zb", "", "ZembraFile"},
        {"Software\\Classes\\ZembraFile", "", "Zembra Source File"},
        {"Software\\Classes\\ZembraFile\\DefaultIcon", "", "C:\\Z B\\file.ico"},
        {"Software\\Classes\\ZembraFile\\shell\\open\\command", "",
         "\"C:\\Z B\\Zembra.exe\" \"%1\" %*"},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra", "DisplayName",
         "Zembra"},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra", "UninstallString",
         "\"C:\\Z B\\uninstaller.exe\""},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra", "DisplayIcon",
         "C:\\Z B\\Zembra.exe"},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra", "Publisher", "Zembra"},
    };
    for (int i = 0; i < kSchemaWriteCount; ++i) {
        // Traces count from 1, so a failure names the write by its place in the sequence.
        SCOPED_TRACE(i + 1);
        EXPECT_STREQ(kSchemaWrites[i].key, expected[i].key);
        EXPECT_STREQ(kSchemaWrites[i].value_name, expected[i].name);
        // schema_data resolves each write against the layout. The third write gets the icon path,
        // the fourth the open command, the sixth the uninstall command and the seventh the engine
        // path.
        EXPECT_STREQ(schema_data(kSchemaWrites[i], layout), expected[i].data);
    }
}

TEST(RegistrySchema, SevenKeysDeletedEachAfterItsSubkeys)
{
    // Order matters because RegDeleteKey refuses a key that still has subkeys. "command" goes
    // before "open", "open" before "shell", and both "shell" and "DefaultIcon" before
    // "ZembraFile".
    const char* const expected[kDeletedKeyCount] = {
        "Software\\Classes\\ZembraFile\\shell\\open\\command",
        "Software\\Classes\\ZembraFile\\shell\\open",
        "Software\\Classes\\ZembraFile\\shell",
        "Software\\Classes\\ZembraFile\\DefaultIcon",
        "Software\\Classes\\ZembraFile",
        "Software\\Classes\\.zb",
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zembra",
    };
    for (int i = 0; i < kDeletedKeyCount; ++i)
        EXPECT_STREQ(kDeletedKeys[i], expected[i]) << i + 1;

    // Every key the setup program writes, and every key it creates on the
    // way below "Software\\Classes" and "...\\Uninstall", is deleted.
    for (const SchemaWrite& write : kSchemaWrites) {
        std::string key = write.key;
        // Walks from a written key up through its parents. The open command's key is checked as
        // "command", "open", "shell" and "ZembraFile", then the walk stops at "Software\Classes".
        // Each written key must lie below one of the two stops, or the loop has no end; a new
        // schema root needs its own stop here.
        while (key != "Software\\Classes" &&
               key != "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall") {
            bool deleted = false;
            // Comparing the std::string with the pointer compares the text, so the match does not
            // depend on where the literals are stored.
            for (const char* k : kDeletedKeys)
                deleted = deleted || key == k;
            EXPECT_TRUE(deleted) << key;
            // Drops the last component together with its backslash, which leaves the parent key.
            key = key.substr(0, key.rfind('\\'));
        }
    }
}

TEST(SetupTexts, Formatted)
{
    char text[kMessageSize];
    ASSERT_TRUE(format_install_success(text, sizeof text, "C:\\My Apps\\Zembra"));
    // The message puts a backslash after the folder, so the location reads as a directory.
    EXPECT_STREQ(text,
                 "Zembra has been successfully installed!\n\nLocation: C:\\My Apps\\Zembra\\\n\n"
                 "You can now double-click any .zb file on your computer to run it instantly!");
    ASSERT_TRUE(format_install_success(text, sizeof text, "C:\\"));
    // A drive root already ends in a backslash and gets the added one as well, the same doubling
    // that compose_install_paths keeps.
    EXPECT_NE(strstr(text, "\nLocation: C:\\\\\n"), nullptr) << text;

    ASSERT_TRUE(format_write_error(text, sizeof text, kEngineFile, "C:\\Z B"));
    // The file name is a parameter: the same wording must serve the engine and the icon, with only
    // the name changing.
    EXPECT_STREQ(text, "Error: Could not write Zembra.exe to:\nC:\\Z B\n\n"
                       "Make sure the directory is writable and not in use.");
    ASSERT_TRUE(format_write_error(text, sizeof text, kIconFile, "C:\\Z B"));
    EXPECT_STREQ(text, "Error: Could not write file.ico to:\nC:\\Z B\n\n"
                       "Make sure the directory is writable and not in use.");

    ASSERT_TRUE(format_folder_too_long(text, sizeof text, "C:\\long"));
    EXPECT_NE(strstr(text, "C:\\long"), nullptr) << text;
    // The text must state the limit itself. The number matches kMaxFolderLength as pinned in the
    // InstallPaths test.
    EXPECT_NE(strstr(text, "243"), nullptr) << text;

    // Every message fits its buffer for any folder the picker can give.
    std::string folder = folder_of_length(259);
    // 259 is used here and not 243, because the messages must also fit for folders that are
    // refused for their length.
    EXPECT_TRUE(format_install_success(text, sizeof text, folder.c_str()));
    EXPECT_TRUE(format_write_error(text, sizeof text, kUninstallerFile, folder.c_str()));
    EXPECT_TRUE(format_folder_too_long(text, sizeof text, folder.c_str()));
}

TEST(RemovalTexts, KeptFolderFollowsTheSuccessText)
{
    char text[kReportSize];
    ASSERT_TRUE(format_removed_keep_folder(text, sizeof text, "C:\\Zem%PATH%bra"));
    std::string report = text;
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(report.rfind("Zembra has been successfully removed from your computer.\n\n", 0), 0u)
        << report;
    EXPECT_NE(report.find("uninstaller.exe"), std::string::npos) << report;
    EXPECT_NE(report.find("by hand"), std::string::npos) << report;
    // Compares the end of the report with the folder on a line of its own. The percent signs must
    // come through unchanged, since such a folder is one that prepare_self_delete refuses.
    EXPECT_EQ(report.substr(report.size() - strlen("\nC:\\Zem%PATH%bra")), "\nC:\\Zem%PATH%bra");

    std::string folder = folder_of_length(kMaxFolderLength);
    EXPECT_TRUE(format_removed_keep_folder(text, sizeof text, folder.c_str()));
}

TEST(RemovalTexts, FailureReportListsWhatStayed)
{
    // One file and two keys, each list passed with its own count. Keys come in without a root, and
    // the report puts HKEY_LOCAL_MACHINE in front of each.
    const char* files[] = {"C:\\Z B\\Zembra.exe"};
    const char* keys[] = {kShellKey, kClassKey};
    char text[kReportSize];
    ASSERT_TRUE(format_removal_failure(text, sizeof text, files, 1, keys, 2,
                                       "C:\\Z B\\uninstaller.exe", false));
    std::string report = text;
    EXPECT_NE(report.find(":\n\nC:\\Z B\\Zembra.exe\n"
                          "HKEY_LOCAL_MACHINE\\Software\\Classes\\ZembraFile\\shell\n"
                          "HKEY_LOCAL_MACHINE\\Software\\Classes\\ZembraFile\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("administrator"), std::string::npos) << report;
    EXPECT_NE(report.find("running Zembra script"), std::string::npos) << report;
    EXPECT_NE(report.find("C:\\Z B\\uninstaller.exe"), std::string::npos) << report;
    // Only what was passed in may be listed. The icon was not, and with the last argument false
    // the report must not mention the installed programs entry either.
    EXPECT_EQ(report.find("file.ico"), std::string::npos) << report;
    EXPECT_EQ(report.find("list of installed programs"), std::string::npos) << report;

    // A file stayed, so the uninstall entry was kept: the report says so.
    ASSERT_TRUE(format_removal_failure(text, sizeof text, files, 1, nullptr, 0,
                                       "C:\\Z B\\uninstaller.exe", true));
    report = text;
    EXPECT_NE(report.find(":\n\nC:\\Z B\\Zembra.exe\n\nTo finish"), std::string::npos) << report;
    EXPECT_NE(report.find("were kept for that, and so was Zembra's entry in the list of installed "
                          "programs"),
              std::string::npos)
        << report;

    // Everything at once, with the longest paths, still fits.
    std::string folder = folder_of_length(kMaxFolderLength);
    InstallPaths paths;
    ASSERT_TRUE(compose_install_paths(folder.c_str(), &paths));
    // The largest input there is: both files under a 243-character folder and all the deleted
    // keys. Adding a key or lengthening the text can make this fail, and kReportSize then has to
    // grow.
    const char* all_files[] = {paths.engine, paths.icon};
    ASSERT_TRUE(format_removal_failure(text, sizeof text, all_files, 2, kDeletedKeys,
                                       kDeletedKeyCount, paths.uninstaller, true));
    report = text;
    EXPECT_NE(report.find(std::string(paths.icon) + "\n"), std::string::npos);
    EXPECT_NE(report.find("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                          "Uninstall\\Zembra\n"),
              std::string::npos);

    char small[64];
    // A buffer that is too small gets false and a text that fills it up to the terminator, 63
    // characters here.
    EXPECT_FALSE(format_removal_failure(small, sizeof small, all_files, 2, kDeletedKeys,
                                        kDeletedKeyCount, paths.uninstaller, true));
    EXPECT_EQ(strlen(small), sizeof small - 1);
}

// The interpreter is named by its full path so that no search through the current directory or
// PATH decides which cmd.exe runs.
TEST(SelfDelete, InterpreterByItsFullPath)
{
    char path[kPathSize];
    ASSERT_TRUE(compose_interpreter_path(path, sizeof path, "C:\\windows\\system32"));
    EXPECT_STREQ(path, "C:\\windows\\system32\\cmd.exe");
    // "\cmd.exe" has 8 characters, and one more place goes to the terminator. This directory fills
    // the buffer exactly, and one letter more must be refused.
    std::string longest = folder_of_length(kPathSize - 1 - strlen("\\cmd.exe"));
    EXPECT_TRUE(compose_interpreter_path(path, sizeof path, longest.c_str()));
    std::string longer = longest + "a";
    EXPECT_FALSE(compose_interpreter_path(path, sizeof path, longer.c_str()));
}

// Converting to the ANSI code page can silently replace characters, and the result may name a
// different folder. Widening it again and comparing it with the original finds any such change.
TEST(ExactPath, TheAnsiFormMustReadBackAsTheWideForm)
{
    struct Case {
        const wchar_t* ansi_widened;
        const wchar_t* wide;
        bool exact;
    };
    // The comparison is strict: letter case, a missing last letter and an extra trailing backslash
    // all count as differences. Two empty texts are equal but still not accepted, since an empty
    // path names no folder.
    const Case cases[] = {
        {L"C:\\Tinst", L"C:\\Tinst", true},
        {L"C:\\caf\u00e9", L"C:\\caf\u00e9", true},
        // Best fit: a fullwidth T became "T", a fullwidth quote '"'.
        {L"C:\\Tinst", L"C:\\\uff34inst", false},
        {L"C:\\a\"b", L"C:\\a\uff02b", false},
        // No near match: "?".
        {L"C:\\??", L"C:\\\u65e5\u672c", false},
        {L"C:\\tinst", L"C:\\Tinst", false},
        {L"C:\\Tins", L"C:\\Tinst", false},
        {L"C:\\Tinst\\", L"C:\\Tinst", false},
        {L"", L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ansi_path_is_exact(c.ansi_widened, c.wide), c.exact) << c.wide;
}

TEST(RemovalKeys, OnlyTheExtensionKeyIsDeletedByItsMark)
{
    // EXPECT_EQ on char pointers compares addresses, so this expects kClassName itself or null.
    // The text behind the mark is checked separately below. Null means that the key is not tied to
    // a mark.
    for (const char* key : kDeletedKeys)
        EXPECT_EQ(deletion_mark(key), strcmp(key, kExtensionKey) == 0 ? kClassName : nullptr)
            << key;
    EXPECT_STREQ(deletion_mark(kExtensionKey), "ZembraFile");

    // Describes a registry value as it is read: whether its type is REG_SZ, its bytes, and its
    // size in bytes, which may or may not include a terminator.
    struct Case {
        bool is_sz;
        const char* data;
        size_t size;
        bool ours;
    };
    // "ZembraFile" has 10 characters, so 10 or 11 bytes can match. At 11 the last byte must be
    // NUL, which rules out "ZembraFilex". The row with a NUL in the middle has 12 bytes and would
    // pass a plain strcmp, so the size has to be compared too.
    const Case cases[] = {
        {true, "ZembraFile", 11, true},  // as the setup program writes it
        {true, "ZembraFile", 10, true},  // stored without its NUL
        {false, "ZembraFile", 11, false},
        {true, "OtherApp.zb", 12, false},
        {true, "zembrafile", 11, false},
        {true, "ZembraFile2", 12, false},
        {true, "ZembraFil", 10, false},
        {true, "ZembraFile\0x", 12, false},
        {true, "ZembraFilex", 11, false},
        {true, "", 0, false},
        {true, "", 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(value_is_text(c.is_sz, c.data, c.size, kClassName), c.ours)
            << c.data << " (" << c.size << " bytes)";
}

TEST(RemovalKeys, OnlyTheUninstallEntryStaysWhileAFileStays)
{
    // The uninstall entry is how the user starts the removal again, so it alone must outlast a
    // removal that left a file behind.
    for (const char* key : kDeletedKeys)
        EXPECT_EQ(kept_while_a_file_stays(key), strcmp(key, kUninstallKey) == 0) << key;
}

TEST(SetupTexts, FolderNotExactShowsThePickedFolder)
{
    // The message is wide because the folder it shows could not be written exactly in the ANSI
    // code page. Sizes here count characters, not bytes, so sizeof would be wrong as an argument.
    wchar_t text[kMessageSize];
    ASSERT_TRUE(format_folder_not_exact(text, kMessageSize, L"C:\\\uff34inst"));
    std::wstring message = text;
    EXPECT_EQ(message.rfind(L"Error: ", 0), 0u);
    EXPECT_NE(message.find(L":\nC:\\\uff34inst\n\n"), std::wstring::npos);
    EXPECT_NE(message.find(L"another folder"), std::wstring::npos);
    EXPECT_EQ(message.substr(message.size() - wcslen(L" Nothing was installed.")),
              L" Nothing was installed.");

    // Fits for the longest path; a short buffer gets a cut, terminated text.
    std::wstring longest(kPathSize - 1, L'\uff34');
    EXPECT_TRUE(format_folder_not_exact(text, kMessageSize, longest.c_str()));
    EXPECT_NE(std::wstring(text).find(longest), std::wstring::npos);
    wchar_t small[16];
    EXPECT_FALSE(format_folder_not_exact(small, 16, longest.c_str()));
    // Sixteen places hold 15 characters and the terminator, which is exactly "Error: The path".
    EXPECT_EQ(wcslen(small), 15u);
    EXPECT_EQ(std::wstring(small), std::wstring(L"Error: The path"));
}

// The access list as the system reads it: four allowed entries, inherited
// by files and subfolders, for exactly these four well-known SIDs.
TEST(FolderAcl, FullControlToSystemAndAdministratorsReadAndExecuteToUsersAndOwner)
{
    // An ACL is read as 16-bit and 32-bit fields, so the byte buffer is aligned to 4. The 16 spare
    // bytes let the check on used tell the size written from the size offered.
    alignas(4) unsigned char acl[kFolderAclSize + 16];
    size_t used = 0;
    ASSERT_TRUE(compose_folder_acl(acl, sizeof acl, &used));
    EXPECT_EQ(used, kFolderAclSize);
    PACL list = reinterpret_cast<PACL>(acl);
    ASSERT_TRUE(IsValidAcl(list));
    ACL_SIZE_INFORMATION sizes = {};
    ASSERT_TRUE(GetAclInformation(list, &sizes, sizeof sizes, AclSizeInformation));
    EXPECT_EQ(sizes.AceCount, 4u);
    // 8 bytes of ACL header, plus two entries of 20 and two of 24, make 96. SYSTEM and OWNER
    // RIGHTS have SIDs of 12 bytes, Administrators and Users SIDs of 16, and each entry adds 8.
    EXPECT_EQ(sizes.AclBytesInUse, used);
    EXPECT_EQ(list->AclRevision, ACL_REVISION);

    struct Expected {
        WELL_KNOWN_SID_TYPE sid;
        DWORD mask;
    };
    // The rows follow the order of the entries in the list. OWNER RIGHTS is there because an owner
    // otherwise has the implicit right to change the list; an entry for this SID replaces that
    // right with the mask given.
    const Expected expected[] = {
        {WinLocalSystemSid, FILE_ALL_ACCESS},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
        {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
        {WinCreatorOwnerRightsSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
    };
    for (DWORD i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(list, i, &entry));
        const ACCESS_ALLOWED_ACE* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // Exact equality also rules out INHERITED_ACE and INHERIT_ONLY_ACE, so each entry applies
        // to the folder itself as well as to what is in it.
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(ace->Mask, expected[i].mask);
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD sid_size = sizeof sid;
        ASSERT_TRUE(CreateWellKnownSid(expected[i].sid, nullptr, sid, &sid_size));
        // SidStart is only the first four bytes of the SID, which runs on to the end of the entry.
        // The cast is needed because PSID is not a const pointer; nothing is written through it.
        PSID entry_sid = const_cast<DWORD*>(&ace->SidStart);
        EXPECT_TRUE(IsValidSid(entry_sid));
        EXPECT_TRUE(EqualSid(entry_sid, sid));
        // SidStart is already counted in the structure, so its four bytes are taken off before the
        // SID is added: 12 - 4 + 12 = 20 for SYSTEM.
        EXPECT_EQ(ace->Header.AceSize, sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid_size);
    }
    // Read and execute lets Users, and an owner who is no administrator,
    // neither write, nor delete, nor change the list itself.
    EXPECT_EQ(kReadAndExecute & (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                 FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                 WRITE_OWNER),
              0u);

    // Too small a buffer is refused and not written.
    unsigned char small[kFolderAclSize - 1];
    // A recognisable fill byte shows whether the refused call touched the buffer.
    memset(small, 0xAB, sizeof small);
    EXPECT_FALSE(compose_folder_acl(small, sizeof small, &used));
    EXPECT_EQ(small[0], 0xAB);
}

// The system's SDDL text of a descriptor: owner, group, list and system
// list, as the system itself reads the bytes.
static std::string sddl_of(PSECURITY_DESCRIPTOR descriptor)
{
    char* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1,
            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                SACL_SECURITY_INFORMATION,
            &text, nullptr))
        return "(no text, error " + std::to_string(GetLastError()) + ")";
    // The system allocates the text, so it is copied before LocalFree releases it.
    std::string out = text;
    LocalFree(text);
    return out;
}

// The whole descriptor as the system reads it: the owner is Administrators,
// not left to whoever made the folder, and the list is the protected one.
TEST(FolderSecurity, OwnedByAdministratorsWithTheProtectedList)
{
    // The descriptor must start on a 4-byte boundary for the system to read its fields, and the
    // spare bytes again separate the size used from the size offered.
    alignas(4) unsigned char bytes[kFolderDescriptorSize + 16];
    size_t used = 0;
    ASSERT_TRUE(compose_folder_descriptor(bytes, sizeof bytes, &used));
    EXPECT_EQ(used, kFolderDescriptorSize);
    PSECURITY_DESCRIPTOR descriptor = bytes;
    ASSERT_TRUE(IsValidSecurityDescriptor(descriptor));
    EXPECT_EQ(GetSecurityDescriptorLength(descriptor), used);

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_EQ(revision, static_cast<DWORD>(SECURITY_DESCRIPTOR_REVISION));
    // Self-relative means that owner and list are found by offsets within the one block, so it can
    // be copied as plain bytes. The exact match also rules out a system list and any defaulted
    // flag.
    EXPECT_EQ(control, SE_SELF_RELATIVE | SE_DACL_PROTECTED | SE_DACL_PRESENT);

    PSID owner = nullptr;
    // Starts as TRUE, the opposite of what is expected, so the check fails if the call leaves it
    // alone.
    BOOL defaulted = TRUE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    ASSERT_NE(owner, nullptr);
    EXPECT_FALSE(defaulted);
    char* owner_text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(owner, &owner_text));
    // S-1-5-32-544 is the well-known SID of the built-in Administrators group, the same on each
    // Windows system and independent of its language.
    EXPECT_STREQ(owner_text, "S-1-5-32-544");
    LocalFree(owner_text);

    // Any non-null start value will do: it shows that the null checked below was put there by the
    // call.
    PSID group = &group;
    ASSERT_TRUE(GetSecurityDescriptorGroup(descriptor, &group, &defaulted));
    EXPECT_EQ(group, nullptr);
    BOOL present = TRUE;
    PACL list = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorSacl(descriptor, &present, &list, &defaulted));
    EXPECT_FALSE(present);

    // The list in it is the one compose_folder_acl makes, byte for byte.
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted));
    // The query for the system list left this FALSE, so TRUE here comes from the call above.
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    ASSERT_NE(list, nullptr);
    alignas(4) unsigned char acl[kFolderAclSize];
    size_t acl_used = 0;
    ASSERT_TRUE(compose_folder_acl(acl, sizeof acl, &acl_used));
    // Must be fatal and come before memcmp, which would otherwise compare a length that the two
    // lists do not share.
    ASSERT_EQ(list->AclSize, acl_used);
    EXPECT_EQ(memcmp(list, acl, acl_used), 0);

    // Written out as text, the system's own reading names the same
    // descriptor as this SDDL: P is the protected list, OICI the
    // inheritance, FA full control, OW OWNER RIGHTS.
    PSECURITY_DESCRIPTOR reference = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;S-1-3-4)",
        SDDL_REVISION_1, &reference, nullptr))
        << GetLastError();
    // Text is compared and not bytes, because two self-relative descriptors can place their parts
    // differently and still mean the same.
    EXPECT_EQ(sddl_of(descriptor), sddl_of(reference));
    LocalFree(reference);

    // One call sets the owner and the protected list together.
    EXPECT_EQ(kFolderSecurityInformation,
              static_cast<unsigned>(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                    PROTECTED_DACL_SECURITY_INFORMATION));

    // Too small a buffer, for the list or even for the owner, is refused
    // and not written.
    for (size_t size : {kFolderDescriptorSize - 1, size_t{24}}) {
        SCOPED_TRACE(size);
        // The array has the full size in both rounds and only the size passed in shrinks, so a
        // write beyond that size would land in the array and can be seen.
        alignas(4) unsigned char small[kFolderDescriptorSize];
        memset(small, 0xAB, sizeof small);
        EXPECT_FALSE(compose_folder_descriptor(small, size, &used));
        EXPECT_EQ(small[0], 0xAB);
        // Offset 36 is the header's 20 bytes plus the owner's 16, the place of the list if it
        // follows the owner. An early write of either part would show.
        EXPECT_EQ(small[36], 0xAB);
    }
}

TEST(FolderAcl, OnlyZembrasOwnFilesLetTheFolderBeProtected)
{
    struct Case {
        const wchar_t* name;
        bool ours;
    };
    // Whole names are compared, so a shortened or extended one is foreign. Case is ignored only
    // for plain letters: the fullwidth Z and the dotless i look alike or may fold to ASCII under
    // some rules, but name other files.
    const Case cases[] = {
        {L"Zembra.exe", true},
        {L"file.ico", true},
        {L"uninstaller.exe", true},
        {L"ZEMBRA.EXE", true},  // the file system ignores letter case
        {L"File.Ico", true},
        {L"Zembra.ex", false},
        {L"Zembra.exe.bak", false},
        {L"Zembra", false},
        {L"version.dll", false},
        {L"", false},
        {L"\uff3aembra.exe", false},  // fullwidth Z
        {L"un\u0131nstaller.exe", false},  // dotless i
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_install_file_name(c.name), c.ours) << testing::PrintToString(std::wstring(c.name));
}

TEST(FolderAcl, ListingPatternOfAFolderAndOfADriveRoot)
{
    // The longest path has kPathSize - 1 characters, and the backslash, the star and the
    // terminator add three, which makes kPathSize + 2. The last check passes one less and must be
    // refused.
    wchar_t pattern[kPathSize + 2];
    ASSERT_TRUE(compose_folder_pattern(pattern, kPathSize + 2, L"C:\\Zembra"));
    EXPECT_EQ(std::wstring(pattern), L"C:\\Zembra\\*");
    ASSERT_TRUE(compose_folder_pattern(pattern, kPathSize + 2, L"D:\\"));
    // Unlike the install paths, the pattern does not double the backslash of a drive root.
    EXPECT_EQ(std::wstring(pattern), L"D:\\*");
    std::wstring longest(kPathSize - 1, L'a');
    EXPECT_TRUE(compose_folder_pattern(pattern, kPathSize + 2, longest.c_str()));
    EXPECT_EQ(std::wstring(pattern), longest + L"\\*");
    EXPECT_FALSE(compose_folder_pattern(pattern, kPathSize + 1, longest.c_str()));
}

TEST(SetupTexts, FolderNotProtectedNamesTheFolder)
{
    char text[kMessageSize];
    ASSERT_TRUE(format_folder_not_protected(text, sizeof text, "C:\\Zembra"));
    std::string message = text;
    EXPECT_EQ(message.rfind("Error: ", 0), 0u) << message;
    // The folder must stand on a line of its own between the colon and a blank line, as in the
    // other setup errors.
    EXPECT_NE(message.find(":\nC:\\Zembra\n\n"), std::string::npos) << message;
    EXPECT_NE(message.find("Nothing was installed."), std::string::npos) << message;
    // Takes the longest path and not just the longest accepted folder, as the other setup messages
    // do.
    std::string folder = folder_of_length(259);
    EXPECT_TRUE(format_folder_not_protected(text, sizeof text, folder.c_str()));
}
