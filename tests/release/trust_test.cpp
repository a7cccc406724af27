// The signed release as Windows checks it: WinVerifyTrust (the system's own
// Authenticode check) on every signed program, on the files that the signed
// setup program writes into an install folder, on a signed program with one
// byte changed and on an unsigned one; and the signed engine running a script.
//
// Under Wine WinVerifyTrust checks the signature's presence and the file's
// digest, not that the root is trusted; check-release.sh checks the chain.

#include <gtest/gtest.h>

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstdint>
#include <string>

#include "drive.h"
#include "layout.h"
#include "names.h"

namespace {

// The signed release unpacked by check-release.sh: the zip's top folder, and
// package/ with the engine and removal program taken out of the setup program.
const std::string g_release = drive::windows_path(RELEASE_DIR) + "\\" RELEASE_TOP;
const std::string g_package = drive::windows_path(RELEASE_DIR) + "\\package";
const std::string g_unsigned_engine = drive::windows_path(UNSIGNED_ENGINE_EXE);
const std::string g_unsigned_setup = drive::windows_path(UNSIGNED_SETUP_EXE);

// WinVerifyTrust's verdict on a file, as an HRESULT (0: trusted signature).
LONG verify_trust(const std::string& path)
{
    std::wstring wide = drive::utf16(path);
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG verdict = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return verdict;
}

std::string hex(LONG value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

std::uint32_t read_u32(const std::string& bytes, size_t offset)
{
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

// The file offset of a PE32+ program's certificate table (0: none).
std::uint32_t certificate_table(const std::string& program)
{
    if (program.size() < 0x40)
        return 0;
    std::uint32_t pe = read_u32(program, 0x3C);
    // Signature (4), file header (20), then the optional header, whose data
    // directories start at 112; entry 4 is the certificate table.
    size_t entry = pe + 24 + 112 + 4 * 8;
    if (entry + 8 > program.size())
        return 0;
    return read_u32(program, entry);
}

std::string read_bytes(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(drive::read_file(path, &bytes)) << drive::last_error();
    return bytes;
}

const char* const kSigned[] = {"installer.exe", "zbcheck.exe", "package Zembra.exe",
                               "package uninstaller.exe"};

std::string signed_path(const std::string& name)
{
    if (name.rfind("package ", 0) == 0)
        return g_package + "\\" + name.substr(8);
    return g_release + "\\" + name;
}

class Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = drive::make_temp_folder("zbtrust");
        ASSERT_FALSE(folder.empty()) << drive::last_error();
    }
    void TearDown() override { drive::delete_tree(folder); }
    std::string folder;
};

using Trust = Folder;

TEST_F(Trust, EverySignedProgramIsTrustedAndOneChangedByteBreaksIt)
{
    for (const char* name : kSigned) {
        SCOPED_TRACE(name);
        std::string path = signed_path(name);
        EXPECT_EQ(hex(verify_trust(path)), hex(ERROR_SUCCESS));

        // One byte of its code, well before the certificate table.
        std::string bytes = read_bytes(path);
        std::uint32_t table = certificate_table(bytes);
        ASSERT_GT(table, 0x1000u) << "no certificate table";
        std::string changed = bytes;
        changed[table / 2] = static_cast<char>(changed[table / 2] ^ 0x01);
        std::string copy = folder + "\\changed.exe";
        ASSERT_TRUE(drive::write_file(copy, changed)) << drive::last_error();
        EXPECT_EQ(hex(verify_trust(copy)), hex(TRUST_E_BAD_DIGEST));

        // The same bytes again verify: the copy itself is not the fault.
        ASSERT_TRUE(drive::write_file(copy, bytes)) << drive::last_error();
        EXPECT_EQ(hex(verify_trust(copy)), hex(ERROR_SUCCESS));
    }
}

TEST(TrustUnsigned, BuiltProgramsCarryNoSignature)
{
    for (const std::string& path : {g_unsigned_engine, g_unsigned_setup}) {
        EXPECT_EQ(hex(verify_trust(path)), hex(TRUST_E_NOSIGNATURE)) << path;
        EXPECT_EQ(certificate_table(read_bytes(path)), 0u) << path;
    }
}

// ----------------------------------------------------------- installation

class SignedInstall : public Folder {
protected:
    void TearDown() override
    {
        for (const char* image : {"Zembra.exe", "installer.exe"})
            for (const drive::ProcessEntry& e : drive::processes_named(image))
                drive::kill_pid(e.pid);
        drive::close(&process);
        for (const char* key : {zembra::kExtensionKey, zembra::kClassKey, zembra::kUninstallKey})
            drive::reg_delete_tree(HKEY_LOCAL_MACHINE, key);
        if (!install_folder.empty())
            drive::delete_tree(install_folder);
        Folder::TearDown();
    }

    // Runs the signed setup program and picks install_folder (a direct child
    // of C:, where the picker finds it at once).
    void install()
    {
        install_folder = "C:\\Zembra signed";
        drive::delete_tree(install_folder);
        ASSERT_TRUE(drive::make_folder(install_folder)) << drive::last_error();
        drive::Start start;
        start.program = g_release + "\\installer.exe";
        start.command_line = drive::quote(start.program);
        start.directory = folder;
        ASSERT_TRUE(drive::start(start, &process)) << drive::last_error();
        HWND picker = drive::wait_folder_picker(process.pid, 30000);
        ASSERT_NE(picker, nullptr) << drive::last_error();
        ASSERT_TRUE(drive::wait_picker_filled(picker, 15000)) << drive::last_error();
        bool selected = false;
        for (int attempt = 0; attempt < 10 && !selected; ++attempt)
            selected = drive::picker_select(picker, install_folder);
        ASSERT_TRUE(selected) << drive::last_error();
        ASSERT_TRUE(drive::picker_ok(picker)) << drive::last_error();
        drive::MessageBoxInfo box;
        ASSERT_TRUE(drive::wait_message_box(nullptr, process.pid, 30000, &box)) << drive::last_error();
        EXPECT_EQ(box.caption, zembra::kSetupCaption);
        EXPECT_EQ(box.text.rfind("Zembra has been successfully installed!", 0), 0u) << box.text;
        ASSERT_TRUE(drive::answer(box.box, IDOK)) << drive::last_error();
        DWORD code = 1;
        ASSERT_TRUE(drive::wait_exit(process, 15000, &code)) << drive::last_error();
        EXPECT_EQ(code, 0u);
        drive::close(&process);
    }

    std::string install_folder;
    drive::Process process;
};

TEST_F(SignedInstall, WritesTrustedProgramsAndItsEngineRunsAScript)
{
    ASSERT_NO_FATAL_FAILURE(install());
    for (const char* name : {zembra::kEngineFile, zembra::kUninstallerFile}) {
        SCOPED_TRACE(name);
        std::string installed = install_folder + "\\" + name;
        EXPECT_EQ(hex(verify_trust(installed)), hex(ERROR_SUCCESS));
        EXPECT_TRUE(read_bytes(installed) == read_bytes(g_package + "\\" + name))
            << "the installed file is not the one the signed setup program carries";
    }

    // The installed, signed engine opens a script's window with its caption
    // and ends with 0 when it is closed.
    std::string script = folder + "\\signed.zb";
    ASSERT_TRUE(drive::write_file(script, "func window.new Title = \"Signed Zembra\"\n"
                                          "window.text = \"signed and running\"\n"))
        << drive::last_error();
    drive::Start start;
    start.program = install_folder + "\\" + zembra::kEngineFile;
    start.command_line = drive::quote(start.program) + " " + drive::quote(script);
    start.no_std_handles = true;
    ASSERT_TRUE(drive::start(start, &process)) << drive::last_error();
    HWND window = drive::wait_window(nullptr, "Signed Zembra", process.pid, 15000);
    ASSERT_NE(window, nullptr) << "no script window from the signed engine";
    ASSERT_TRUE(drive::close_window(window)) << drive::last_error();
    DWORD code = 1;
    ASSERT_TRUE(drive::wait_exit(process, 15000, &code)) << drive::last_error();
    EXPECT_EQ(code, 0u);
}

}  // namespace
