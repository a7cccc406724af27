// libFuzzer target over the language server's message reader and what it
// hands the messages to, built natively with ASan and UBSan and, as the
// shipped program is, without exceptions: a JSON value read with the wrong
// type aborts, which the fuzzer reports. The input is the byte stream on the
// server's standard input, in pieces of a size the first byte chooses, so
// that messages split anywhere; the answers go nowhere but are checked.
//
// Checked after each input: the server ended (at "exit" or the end of the
// input) with status 0 or 1, and every answer it wrote was a whole frame,
// "Content-Length: N" CR LF CR LF and N bytes of a JSON object.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "lsp.h"

namespace {

struct feed {
    const uint8_t* data;
    size_t size, at, piece;
};

size_t read_piece(void* context, unsigned char* buffer, size_t n)
{
    feed* f = static_cast<feed*>(context);
    size_t take = f->size - f->at;
    if (take > n)
        take = n;
    if (take > f->piece)
        take = f->piece;
    memcpy(buffer, f->data + f->at, take);
    f->at += take;
    return take;
}

struct sink {
    std::string pending;
};

void write_answer(void* context, const char* bytes, size_t n)
{
    sink* s = static_cast<sink*>(context);
    s->pending.append(bytes, n);
    for (;;) {
        size_t end = s->pending.find("\r\n\r\n");
        if (end == std::string::npos)
            return;
        if (s->pending.compare(0, 16, "Content-Length: ") != 0)
            abort();
        size_t length = strtoul(s->pending.c_str() + 16, nullptr, 10);
        if (s->pending.size() < end + 4 + length)
            return;
        auto body = nlohmann::json::parse(s->pending.substr(end + 4, length), nullptr, false);
        if (body.is_discarded() || !body.is_object())
            abort();
        s->pending.erase(0, end + 4 + length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static lsp_input in;
    memset(&in, 0, sizeof in);
    feed f = {data + 1, size - 1, 0, static_cast<size_t>(data[0] % 64) + 1};
    in.read = read_piece;
    in.context = &f;
    sink out;
    int status = lsp_serve(&in, write_answer, &out);
    if (status != 0 && status != 1)
        abort();
    if (!out.pending.empty())
        abort();  // a frame left unfinished
    return 0;
}
