// The language server: JSON-RPC 2.0 messages framed by a Content-Length
// header (the Language Server Protocol 3.17), read and written through
// functions so that the fuzzer can drive it from memory.
#pragma once

#include <cstddef>
#include <string>

enum {
    LSP_MAX_MESSAGE = 16 << 20,  // a longer message is skipped and answered with an error
    LSP_MAX_HEADER_LINE = 1024,  // a longer header line is a broken header
    LSP_MAX_DOCUMENTS = 64,
    LSP_MAX_HELD = 64 << 20,     // bytes of all open documents together
};

struct lsp_input {
    // Reads up to n bytes into buffer; 0 at the end of the input.
    size_t (*read)(void* context, unsigned char* buffer, size_t n);
    void* context;
    unsigned char buffer[4096];
    size_t length, at;
    int ended;
    int resync;  // a broken header came: look for the next one
};

enum lsp_read_result { LSP_MESSAGE, LSP_BAD_HEADER, LSP_TOO_LARGE, LSP_END };

// The next message's body into body. A header without a valid Content-Length
// or with a header line too long is consumed up to its empty line; a body
// longer than LSP_MAX_MESSAGE is skipped unread.
lsp_read_result lsp_read_message(lsp_input* in, std::string* body);

// Writes one message (framed) through write; serves until "exit" or the end
// of the input and returns the exit status the protocol gives.
typedef void (*lsp_write)(void* context, const char* bytes, size_t n);
int lsp_serve(lsp_input* in, lsp_write write, void* write_context);

// The same server for a host that hands it one message at a time (the
// WebAssembly module, which cannot block on a read): each read result is
// taken in turn, the body with LSP_MESSAGE; false once "exit" or LSP_END
// ended it. lsp_session_end frees it and gives the exit status.
struct lsp_session;
lsp_session* lsp_session_start(lsp_write write, void* write_context);
bool lsp_session_take(lsp_session* s, lsp_read_result got, const std::string& body);
int lsp_session_end(lsp_session* s);

// The server on standard input and output (lsp_stdio.cpp) until "exit" or
// the end of the input; returns the exit status.
int serve_lsp();
