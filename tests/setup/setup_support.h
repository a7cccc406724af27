// What the end-to-end tests of the setup and removal programs share: the
// built files, the registry schema and folders to check, the runs of both
// programs under the driver's tracer, and the fixtures.
//
// The tests themselves are in rooms by subject: setup_install_test.cpp
// (the package and an installation), setup_removal_test.cpp (the removal),
// setup_hostile_test.cpp (folders and keys that are not what they seem, and
// the folder's permissions), setup_disks_test.cpp (full small disks),
// ownership_test.cpp (who owns the install folder and its files).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drive.h"
#include "layout.h"
#include "names.h"

namespace setup_e2e {

// --------------------------------------------------------------- the build

extern const std::string g_installer;
extern const std::string g_engine_exe;
extern const std::string g_uninstaller_exe;
extern const std::string g_file_ico;
extern const std::string g_setup_ico;
extern const std::string g_manifest;
extern const std::string g_timeout_standin;
extern const std::string g_planted_timeout;

// Bytes of the built files, read once.
extern std::string g_engine_bytes, g_uninstaller_bytes, g_file_ico_bytes, g_setup_ico_bytes,
    g_manifest_bytes;

// Where this run's folders and trace logs go: a folder with blanks on C:.
extern const std::string g_root;
extern std::string g_logs;

extern const std::string kHklmPrefix;
extern const std::uint64_t kHklm;

std::string read_bytes(const std::string& path);

// ---------------------------------------------------------------- registry

void delete_zembra_keys();
bool any_zembra_key();
std::vector<std::string> sorted(std::vector<std::string> names);
std::vector<std::string> value_names(const char* key);
std::vector<std::string> subkeys(const char* key);

struct ExpectedValue {
    const char* key;
    const char* name;
    std::string data;
};

std::vector<ExpectedValue> expected_values(const std::string& folder);

// The eight values with their type and stored data, NUL included, and no
// other value or key in the schema.
void expect_registered(const std::string& folder);

// ------------------------------------------------------------------- files

// A fresh folder C:\name (name in UTF-8).
std::string make_folder(const std::string& name);
void expect_file(const std::string& path, const std::string& bytes);
void expect_installed_files(const std::string& folder);
// The names in a folder (UTF-8, read through the W calls).
std::vector<std::string> folder_entries(const std::string& folder);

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

std::vector<std::string> traced_functions();

// Starts program under the tracer with its working directory in the logs
// folder (unless given), so that it is never the working directory of a
// folder to remove. The tracer has that working directory too.
void start_traced(const std::string& program, drive::Process* tracer, std::string* log,
                  bool traced = true, const std::string& directory = "",
                  const std::vector<std::string>& environment = {});
void finish_trace(drive::Process* tracer, Traced* out);

// Closes a traced run that a failed assertion left behind.
struct TracerGuard {
    drive::Process* tracer;
    ~TracerGuard() { drive::close(tracer); }
};

// ---------------------------------------------------------- folder picker

// The text of the item selected in the picker's tree (UTF-8).
std::string picker_selection(HWND picker);
// Selects the folder and checks that the picker shows it selected.
void select_folder(HWND picker, const std::string& folder);

// --------------------------------------------------------- the setup program

struct SetupRun : Traced {
    std::string picker_title;
    drive::MessageBoxInfo box;
    std::string box_shown;  // the box's text as shown (UTF-8), read through the W call
};

// Runs the setup program: picks folder in the picker (empty: cancels it),
// reads the one box at the end and dismisses it. environment goes to the
// tracer (for ZBTRACE_FAIL, see zbtrace.cpp); program is the setup program
// to run.
void run_setup(const std::string& folder, SetupRun* run, bool traced = true,
               const std::vector<std::string>& environment = {},
               const std::string& program = g_installer);

// The one message box of a run, from the trace: hwnd, text, caption, type.
void expect_one_box(const Traced& run, const std::string& caption, const std::string& text,
                    unsigned type);
std::string success_text(const std::string& folder);
std::string write_error_text(const std::string& file, const std::string& folder);

// A complete installation into folder, checked from its box.
void install(const std::string& folder);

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

void run_removal(const std::string& path, bool yes, RemovalRun* run);

// After a removal that kept its own file: it is still there a while after
// the program ended, and so is the folder.
void expect_kept(const std::string& folder, const RemovalRun& run);

std::string system_folder();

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

}  // namespace setup_e2e
