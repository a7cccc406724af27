// The WebAssembly build's stand-ins for what WASI lacks (wasi.h).
#include "wasi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

void wasi_enter_folder()
{
    const char* folder = getenv("PWD");
    // A relative or missing PWD leaves the current folder as it is, and so does a failed chdir.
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
    // Called after a read has failed; when stat fails or finds no directory, the caller's error
    // passes through unchanged.
    if (path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return EISDIR;
    return error;
}

char* realpath(const char* path, char* resolved)
{
    // With no buffer given, the caller must free the result. Otherwise resolved needs room for
    // 4096 bytes.
    if (resolved == nullptr)
        return strdup(path);
    (void)snprintf(resolved, 4096, "%s", path);
    return resolved;
}

int mkstemp(char* pattern)
{
    size_t n = strlen(pattern);
    if (n < 6 || strcmp(pattern + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static unsigned counter = 0;
    // Each try overwrites the six X's with six digits, first 104729, then 112648. Only a name
    // already taken leads to another try; after 1000 of them errno is still EEXIST.
    for (int tries = 0; tries < 1000; ++tries) {
        (void)snprintf(pattern + n - 6, 7, "%06u", (counter++ * 7919u + 104729u) % 1000000u);
        int fd = open(pattern, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

int fchown(int, unsigned, unsigned)
{
    return 0;
}

int fchmod(int, unsigned)
{
    return 0;
}
