// zbcheck --lsp: the language server on standard input and output. Reads
// take what the pipe holds (a message may come in pieces and be followed by
// nothing until it is answered); the handles are in binary mode on Windows,
// set by main, so that no CR is added or dropped.
#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "lsp.h"

namespace {

size_t read_stdin(void*, unsigned char* buffer, size_t n)
{
    for (;;) {
#ifdef _WIN32
        int got = _read(0, buffer, static_cast<unsigned>(n));
#else
        ssize_t got = read(0, buffer, n);
#endif
        if (got > 0)
            return static_cast<size_t>(got);
        if (got == 0)
            return 0;
#ifndef _WIN32
        if (errno == EINTR)
            continue;
#endif
        return 0;
    }
}

void write_stdout(void*, const char* bytes, size_t n)
{
    (void)fwrite(bytes, 1, n, stdout);
    (void)fflush(stdout);
}

}  // namespace

int serve_lsp()
{
    static lsp_input in;
    in.read = read_stdin;
    in.context = nullptr;
    return lsp_serve(&in, write_stdout, nullptr);
}
