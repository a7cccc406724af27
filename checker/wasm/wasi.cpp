// The WebAssembly build's stand-ins for what WASI lacks (wasi.h).
#include "wasi.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

void wasi_enter_folder()
{
    const char* folder = getenv("PWD");
    if (folder != nullptr && folder[0] == '/')
        (void)chdir(folder);
}

std::string wasi_program_folder()
{
    const char* folder = getenv("ZBCHECK_FOLDER");
    return folder != nullptr ? std::string(folder) : std::string();
}

int wasi_read_errno(const char* path, int error)
{
    struct stat st;
    if (path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return EISDIR;
    return error;
}
