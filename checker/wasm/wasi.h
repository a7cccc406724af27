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
// What --fix needs to write a file in place, which wasi-libc leaves out:
// no links to follow, no owners and no modes in WASI, a temporary name made
// with O_EXCL.
extern "C" {
char* realpath(const char* path, char* resolved);
int mkstemp(char* pattern);
int fchown(int fd, unsigned owner, unsigned group);
int fchmod(int fd, unsigned mode);
}

// The errno of a file that cannot be read, as Linux gives it: a directory
// fails with another code under each host (ENOTCAPABLE, EBADF), and the
// native program says EISDIR.
int wasi_read_errno(const char* path, int error);
