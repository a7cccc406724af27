// The driver's own helpers, shared by its rooms (drive*.cpp); not for tests.
#pragma once

#include <windows.h>

#include <string>

namespace drive {

// Sets last_error() from a printf format and returns false.
bool fail(const char* format, ...);

// ASCII letters to lower case, as Windows compares names.
std::string lower(std::string s);
std::wstring lower(std::wstring s);

// Runs a helper program with its standard output on a pipe and returns
// what it wrote and its exit code.
bool run_helper(const std::string& command_line, DWORD flags, std::string* output, DWORD* code);

// The first child window of parent with the given class, or nullptr.
HWND find_child(HWND parent, const char* window_class_name);

}  // namespace drive
