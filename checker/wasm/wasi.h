// What the WebAssembly build does in place of what WASI lacks (wasi.cpp),
// called only where the native programs ask the system.
#pragma once

#include <string>

// WASI has no current folder of its own: the host names it in PWD, and
// relative paths are taken against it (within the host's preopened folders).
void wasi_enter_folder();
// No /proc/self/exe: the host names the module's folder in ZBCHECK_FOLDER
// (where checks.md ships); empty when it does not.
std::string wasi_program_folder();
// The errno of a file that cannot be read, as Linux gives it: a directory
// fails with another code under each host (ENOTCAPABLE, EBADF), and the
// native program says EISDIR.
int wasi_read_errno(const char* path, int error);
// --fix's new file beside the one it replaces: WASI has no mkstemp, and no
// owners or modes to keep. Replaces pattern's trailing XXXXXX with digits
// until the name is new; the open descriptor, or -1 with errno.
int wasi_make_temp(std::string* pattern);
