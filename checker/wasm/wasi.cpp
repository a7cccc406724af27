// The WebAssembly build's stand-ins for what WASI lacks (wasi.h).
#include "wasi.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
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

int wasi_make_temp(std::string* pattern)
{
    size_t at = pattern->size() - 6;
    for (unsigned n = 0; n < 1000000; ++n) {
        std::string digits = std::to_string(n);
        pattern->replace(at, std::string::npos, std::string(6 - digits.size(), '0') + digits);
        int fd = open(pattern->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}
