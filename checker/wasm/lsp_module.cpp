// The language server as a WebAssembly reactor: no main and no blocking
// read, as a browser cannot block on standard input. The host hands it one
// message at a time and takes the replies; README.md has the interface.
// The zb_lsp_ functions are the module's exports (checker/CMakeLists.txt).
// The protocol is the native server's own (lsp.cpp), bounds and all.
#include <cstddef>
#include <string>

#include "lsp.h"

namespace {

lsp_session* g_session = nullptr;
std::string g_message;  // the body the host writes into
std::string g_replies;  // framed replies to the last message
int g_status = -1;      // the exit status once the server has ended

void collect(void*, const char* bytes, size_t n)
{
    g_replies.append(bytes, n);
}

}  // namespace

// Where the host writes the n bytes of the next message's body (JSON, no
// header); null when n is more than the server takes: the host then calls
// zb_lsp_take(n) all the same, and the server answers as it does to a
// message too large.
extern "C" unsigned char* zb_lsp_buffer(size_t n)
{
    if (n > LSP_MAX_MESSAGE)
        return nullptr;
    if (g_message.capacity() > (1u << 20) && n <= (1u << 20))
        std::string().swap(g_message);  // no large buffer is kept after a large message
    g_message.resize(n);
    return reinterpret_cast<unsigned char*>(g_message.data());
}

// Takes the message of n bytes written at zb_lsp_buffer(n); the length of
// the replies, which zb_lsp_replies() then points at.
extern "C" size_t zb_lsp_take(size_t n)
{
    g_replies.clear();
    if (g_status >= 0)
        return 0;
    if (g_session == nullptr)
        g_session = lsp_session_start(collect, nullptr);
    bool going = false;
    if (n > LSP_MAX_MESSAGE) {
        going = lsp_session_take(g_session, LSP_TOO_LARGE, std::string());
    } else {
        if (n < g_message.size())
            g_message.resize(n);
        going = lsp_session_take(g_session, LSP_MESSAGE, g_message);
    }
    if (!going) {
        g_status = lsp_session_end(g_session);
        g_session = nullptr;
    }
    return g_replies.size();
}

// The replies to the last message: framed messages ("Content-Length: N",
// an empty line, N bytes of JSON), as the native server writes them.
extern "C" const char* zb_lsp_replies()
{
    return g_replies.data();
}

// -1 while the server runs; its exit status once "exit" ended it.
extern "C" int zb_lsp_status()
{
    return g_status;
}
