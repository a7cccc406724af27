// The setup run of setup_test.cpp, for the tests in this program's other
// files: the setup program started under the tracer, a folder picked, its
// one box read and answered, and what the run left checked.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "drive.h"

namespace setup_run {

struct Result {
    DWORD exit_code = 0;
    std::string log;  // the trace log, for failure messages
    drive::MessageBoxInfo box;
    // The setup program's own traced calls, in order: the functions of
    // setup_test.cpp's trace (registry, boxes, SetNamedSecurityInfoA,
    // AdjustTokenPrivileges, CreateFileA, SetFileInformationByHandle...).
    std::vector<drive::Record> calls;
};

// Runs the setup program on folder; environment goes to the tracer (for
// ZBTRACE_FAIL, see zbtrace.cpp).
void run(const std::string& folder, const std::vector<std::string>& environment, Result* out);

// Deletes Zembra's keys; true when one of them is still there.
void delete_keys();
bool any_key();

// A fresh folder C:\<name>.
std::string make_folder(const std::string& name);
// The names in a folder, sorted.
std::vector<std::string> folder_entries(const std::string& folder);
// The three files hold the package's bytes; the eight values are written.
void expect_installed_files(const std::string& folder);
void expect_registered(const std::string& folder);

std::string success_text(const std::string& folder);
std::string write_error_text(const std::string& file, const std::string& folder);

}  // namespace setup_run
