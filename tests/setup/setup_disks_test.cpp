// End-to-end tests of an installation onto a full small disk (tmpfs
// folders of a few KiB that the small-disks fixture mounts): nothing cut is
// left behind unreported.

#include "setup_support.h"

using namespace setup_e2e;

namespace {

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

}  // namespace
