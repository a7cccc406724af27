// End-to-end tests of who owns the install folder and its files: the setup
// program makes Administrators the owner of a folder of Zembra's own in the
// call that protects it, and writes each of its three files as a new file,
// so that none keeps the owner or the access list of a file that another
// user planted there first.
//
// Wine keeps no owner and no access list on files, so what the program
// asks for is read from the tracer's log; the tracer also makes the
// protecting call fail where a test needs that (ZBTRACE_FAIL).

#include "setup_support.h"

#include <aclapi.h>

using namespace setup_e2e;

namespace {

const char* const kFiles[] = {"Zembra.exe", "file.ico", "uninstaller.exe"};
const std::uint64_t kSecurity = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                PROTECTED_DACL_SECURITY_INFORMATION;

// A setup run with the setup program's own traced calls in order, where
// a test compares the positions of calls of different names.
struct OwnedRun : SetupRun {
    std::vector<drive::Record> own;
};

// Runs the setup program on folder; environment goes to the tracer.
void run_owned(const std::string& folder, const std::vector<std::string>& environment,
               OwnedRun* run)
{
    ASSERT_NO_FATAL_FAILURE(run_setup(folder, run, true, environment));
    run->own.clear();
    for (const drive::Record& r : drive::select(run->records, "call"))
        if (r.pid == run->pid)
            run->own.push_back(r);
}

// Indexes of the run's calls of name, in order.
std::vector<size_t> calls_of(const OwnedRun& run, const std::string& name)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < run.own.size(); ++i)
        if (run.own[i].name == name)
            out.push_back(i);
    return out;
}

// Index of the CreateFileA on path with this access and disposition, or
// run.own.size() when there is none.
size_t create_of(const OwnedRun& run, const std::string& path, DWORD access,
                 DWORD disposition)
{
    for (size_t i : calls_of(run, "kernel32.CreateFileA"))
        if (run.own[i].str("path") == path && run.own[i].num("access") == access &&
            run.own[i].num("disposition") == disposition)
            return i;
    return run.own.size();
}

// The CreateFileA calls on the folder's files.
std::vector<size_t> creates_in(const OwnedRun& run, const std::string& folder)
{
    std::vector<size_t> out;
    for (size_t i : calls_of(run, "kernel32.CreateFileA"))
        if (run.own[i].str("path").rfind(folder + "\\", 0) == 0)
            out.push_back(i);
    return out;
}

// The disposition calls (SetFileInformationByHandle with FileDispositionInfo)
// that mark a file for deletion (delete) or take the mark back.
std::vector<size_t> dispositions(const OwnedRun& run, bool delete_file)
{
    std::vector<size_t> out;
    for (size_t i : calls_of(run, "kernel32.SetFileInformationByHandle"))
        if (run.own[i].num("class") == FileDispositionInfo &&
            run.own[i].num("delete") == (delete_file ? 1u : 0u))
            out.push_back(i);
    return out;
}

std::string folder_not_protected_text(const std::string& folder)
{
    char text[zembra::kMessageSize];
    EXPECT_TRUE(zembra::format_folder_not_protected(text, sizeof text, folder.c_str()));
    return text;
}

std::string read(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(drive::read_file(path, &bytes)) << path << ": " << drive::last_error();
    return bytes;
}

class SetupOwnership : public Setup {};

// A reinstall over files that were there (another user's Zembra.exe among
// them): each is marked for deletion and then created only if none exists,
// after the folder got its owner and list, so none keeps what it had. A
// folder that holds another program's file is not Zembra's to own, but its
// three files are made anew too.
TEST_F(SetupOwnership, ReinstallDeletesEachFileAndCreatesItAnew)
{
    struct Case {
        const char* name;
        std::vector<std::string> present;
        bool ours;
    };
    const Case cases[] = {
        {"Owned Planted", {"Zembra.exe"}, true},
        {"Owned Reinstall", {"Zembra.exe", "file.ico", "uninstaller.exe"}, true},
        {"Owned Shared", {"Zembra.exe", "file.ico", "uninstaller.exe", "notes.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = make_folder(c.name);
        for (const std::string& name : c.present)
            ASSERT_TRUE(drive::write_file(folder + "\\" + name, "another user's " + name))
                << drive::last_error();

        OwnedRun run;
        ASSERT_NO_FATAL_FAILURE(run_owned(folder, {}, &run));
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(run.box.text, success_text(folder));

        // The one call sets owner and protected list, and it comes before
        // the first file of the folder is touched.
        std::vector<size_t> sets = calls_of(run, "advapi32.SetNamedSecurityInfoA");
        std::vector<size_t> creates = creates_in(run, folder);
        ASSERT_FALSE(creates.empty()) << drive::trace_text(run.log);
        if (c.ours) {
            ASSERT_EQ(sets.size(), 1u) << drive::trace_text(run.log);
            EXPECT_EQ(run.own[sets[0]].num("info"), kSecurity);
            EXPECT_EQ(run.own[sets[0]].str("owner_sid"), "S-1-5-32-544");
            EXPECT_LT(sets[0], creates.front());
        } else {
            EXPECT_TRUE(sets.empty()) << drive::trace_text(run.log);
        }
        // The privilege is for a refused call only.
        EXPECT_TRUE(calls_of(run, "advapi32.AdjustTokenPrivileges").empty());

        // Every file there is opened for deletion and marked; the mark is
        // the next call. Then each of the three is created only if new,
        // after every deletion.
        std::vector<size_t> marks = dispositions(run, true);
        EXPECT_TRUE(dispositions(run, false).empty()) << drive::trace_text(run.log);
        size_t last_mark = 0;
        for (const char* file : kFiles) {
            SCOPED_TRACE(file);
            const std::string path = folder + "\\" + file;
            size_t open = create_of(run, path, DELETE, OPEN_EXISTING);
            ASSERT_LT(open, run.own.size()) << drive::trace_text(run.log);
            bool was_there = false;
            for (const std::string& name : c.present)
                was_there = was_there || name == file;
            if (was_there) {
                ASSERT_LT(open + 1, run.own.size());
                EXPECT_EQ(run.own[open + 1].name, "kernel32.SetFileInformationByHandle");
                EXPECT_EQ(run.own[open + 1].num("delete"), 1u);
                last_mark = open + 1;
            }
            size_t made = create_of(run, path, GENERIC_WRITE, CREATE_NEW);
            ASSERT_LT(made, run.own.size()) << drive::trace_text(run.log);
            EXPECT_GT(made, open);
        }
        EXPECT_EQ(marks.size(), c.ours ? c.present.size() : c.present.size() - 1);
        for (const char* file : kFiles)
            EXPECT_GT(create_of(run, folder + "\\" + file, GENERIC_WRITE, CREATE_NEW), last_mark);
        // No file is opened in another way.
        EXPECT_EQ(creates.size(), 6u) << drive::trace_text(run.log);

        expect_installed_files(folder);
        expect_registered(folder);
        if (!c.ours)
            EXPECT_EQ(read(folder + "\\notes.txt"), "another user's notes.txt");
        drive::delete_tree(folder);
    }
}

// A file that cannot be deleted (read-only here) stops the run with the
// write-error box naming it; the marks on the files before it are taken
// back, so every old file stays as it was and nothing is created.
TEST_F(SetupOwnership, FileThatCannotBeDeletedStopsTheRunWithNothingChanged)
{
    for (const char* stuck : {"Zembra.exe", "uninstaller.exe"}) {
        SCOPED_TRACE(stuck);
        const std::string folder = make_folder("Owned Stuck");
        for (const char* file : kFiles)
            ASSERT_TRUE(drive::write_file(folder + "\\" + file, std::string("old ") + file))
                << drive::last_error();
        const std::string stuck_path = folder + "\\" + stuck;
        ASSERT_TRUE(SetFileAttributesA(stuck_path.c_str(), FILE_ATTRIBUTE_READONLY));

        OwnedRun run;
        ASSERT_NO_FATAL_FAILURE(run_owned(folder, {}, &run));
        EXPECT_EQ(run.exit_code, 1u);
        EXPECT_EQ(run.box.caption, zembra::kSetupErrorCaption);
        EXPECT_EQ(run.box.text, write_error_text(stuck, folder));

        std::vector<size_t> marks = dispositions(run, true);
        std::vector<size_t> undone = dispositions(run, false);
        // Each file before the stuck one was marked, and every mark taken
        // back (the stuck one's mark too, where it was made and refused).
        EXPECT_GE(undone.size(), marks.size()) << drive::trace_text(run.log);
        for (const char* file : kFiles)
            EXPECT_EQ(create_of(run, folder + "\\" + file, GENERIC_WRITE, CREATE_NEW),
                      run.own.size())
                << file;
        EXPECT_EQ(folder_entries(folder),
                  (std::vector<std::string>{"Zembra.exe", "file.ico", "uninstaller.exe"}));
        for (const char* file : kFiles)
            EXPECT_EQ(read(folder + "\\" + file), std::string("old ") + file);
        EXPECT_TRUE(calls_of(run, "advapi32.RegCreateKeyExA").empty());
        EXPECT_FALSE(any_zembra_key());

        SetFileAttributesA(stuck_path.c_str(), FILE_ATTRIBUTE_NORMAL);
        drive::delete_tree(folder);
    }
}

// The protecting call made to fail by the tracer. Refused access is tried
// once more with the take-ownership privilege, which is enabled for that
// call alone and then put back; any other error, or a second refusal, stops
// the run with the box before any file of the folder is touched.
TEST_F(SetupOwnership, OwnerThatCannotBeSetStopsTheRunBeforeAnyFile)
{
    struct Case {
        const char* failure;  // ZBTRACE_FAIL for SetNamedSecurityInfoA
        size_t sets;
        bool privilege;
        bool installed;
    };
    const Case cases[] = {
        {"5", 2, true, false},      // access denied, with the privilege too
        {"1307", 1, false, false},  // ERROR_INVALID_OWNER: the privilege would not help
        {"5*1", 2, true, true},     // refused without the privilege only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        const std::string folder = make_folder("Owned Refused");
        const std::string planted = folder + "\\Zembra.exe";
        ASSERT_TRUE(drive::write_file(planted, "another user's program")) << drive::last_error();

        OwnedRun run;
        ASSERT_NO_FATAL_FAILURE(run_owned(
            folder, {std::string("ZBTRACE_FAIL=advapi32.SetNamedSecurityInfoA=") + c.failure},
            &run));

        std::vector<size_t> sets = calls_of(run, "advapi32.SetNamedSecurityInfoA");
        ASSERT_EQ(sets.size(), c.sets) << drive::trace_text(run.log);
        for (size_t i : sets) {
            EXPECT_EQ(run.own[i].num("info"), kSecurity);
            EXPECT_EQ(run.own[i].str("owner_sid"), "S-1-5-32-544");
        }
        EXPECT_TRUE(run.own[sets[0]].has("injected"));
        std::vector<size_t> adjusts = calls_of(run, "advapi32.AdjustTokenPrivileges");
        if (c.privilege) {
            // Enabled between the two calls, put back right after the second.
            ASSERT_EQ(adjusts.size(), 2u) << drive::trace_text(run.log);
            EXPECT_EQ(run.own[adjusts[0]].str("privileges"), "SeTakeOwnershipPrivilege:0x2");
            EXPECT_NE(run.own[adjusts[0]].num("previous"), 0u);
            EXPECT_GT(adjusts[0], sets[0]);
            EXPECT_LT(adjusts[0], sets[1]);
            EXPECT_GT(adjusts[1], sets[1]);
            EXPECT_EQ(run.own[adjusts[1]].str("privileges").find(":0x2"), std::string::npos);
        } else {
            EXPECT_TRUE(adjusts.empty()) << drive::trace_text(run.log);
        }

        std::vector<size_t> creates = creates_in(run, folder);
        if (c.installed) {
            EXPECT_EQ(run.exit_code, 0u);
            EXPECT_EQ(run.box.text, success_text(folder));
            ASSERT_FALSE(creates.empty());
            EXPECT_GT(creates.front(), adjusts.back());
            expect_installed_files(folder);
        } else {
            EXPECT_EQ(run.exit_code, 1u);
            EXPECT_EQ(run.box.caption, zembra::kSetupErrorCaption);
            EXPECT_EQ(run.box.text, folder_not_protected_text(folder));
            EXPECT_TRUE(creates.empty()) << drive::trace_text(run.log);
            EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"Zembra.exe"});
            EXPECT_EQ(read(planted), "another user's program");
            EXPECT_TRUE(calls_of(run, "advapi32.RegCreateKeyExA").empty());
            EXPECT_FALSE(any_zembra_key());
        }
        drive::delete_tree(folder);
        delete_zembra_keys();
    }
}

}  // namespace
