// The language server's framing: "Content-Length: N" header lines, an empty
// line, then N bytes of JSON. Memory stays bounded whatever comes in.
#include <cstring>

#include "lsp.h"

namespace {

int next_byte(lsp_input* in)
{
    if (in->at == in->length) {
        if (in->ended)
            return -1;
        in->length = in->read(in->context, in->buffer, sizeof in->buffer);
        in->at = 0;
        if (in->length == 0) {
            in->ended = 1;
            return -1;
        }
    }
    return in->buffer[in->at++];
}

// One header line without its line end (CR LF, or a bare LF); *too_long when
// it had more than LSP_MAX_HEADER_LINE bytes, which are dropped; *bad_end
// when a CR not followed by LF ended it: that byte is left unread, so that a
// well-framed message right after it is not taken for part of this header.
// -1 at the end.
int header_line(lsp_input* in, char* line, size_t* length, int* too_long, int* bad_end)
{
    *too_long = 0;
    *bad_end = 0;
    for (;;) {
        int c = next_byte(in);
        if (c < 0)
            return -1;
        if (c == '\n')
            break;
        if (c == '\r') {
            int after = next_byte(in);
            if (after == '\n')
                break;
            if (after >= 0)
                --in->at;  // the byte just taken from the buffer stays there
            *bad_end = 1;
            break;
        }
        if (*length < LSP_MAX_HEADER_LINE)
            line[(*length)++] = static_cast<char>(c);
        else
            *too_long = 1;
    }
    line[*length] = '\0';
    return 0;
}

bool same_ignoring_case(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

const char k_name[] = "content-length:";

// After a broken header the body's length is unknown: the bytes up to the
// next "Content-Length:" are dropped, and that header is read.
int resync(lsp_input* in, char* line, size_t* n)
{
    size_t matched = 0;
    while (matched < sizeof k_name - 1) {
        int c = next_byte(in);
        if (c < 0)
            return -1;
        if (c >= 'A' && c <= 'Z')
            c = c - 'A' + 'a';
        if (c == k_name[matched])
            ++matched;
        else
            matched = c == k_name[0] ? 1 : 0;
    }
    memcpy(line, k_name, sizeof k_name - 1);
    *n = sizeof k_name - 1;
    in->resync = 0;
    return 0;
}

}  // namespace

lsp_read_result lsp_read_message(lsp_input* in, std::string* body)
{
    static char line[LSP_MAX_HEADER_LINE + 1];
    body->clear();
    unsigned long long length = 0;
    int have_length = 0, broken = 0, lines = 0;
    for (;;) {
        size_t n = 0;
        int too_long = 0, bad_end = 0;
        if (in->resync && resync(in, line, &n) < 0)
            return LSP_END;
        if (header_line(in, line, &n, &too_long, &bad_end) < 0)
            return LSP_END;
        if (bad_end) {
            broken = 1;
            break;
        }
        if (n == 0 && !too_long) {
            if (lines == 0)
                continue;  // blank lines between messages are no header
            break;
        }
        ++lines;
        if (too_long) {
            broken = 1;
            continue;
        }
        if (n >= sizeof k_name - 1 && same_ignoring_case(line, k_name, sizeof k_name - 1)) {
            const char* p = line + sizeof k_name - 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            unsigned long long value = 0;
            int digits = 0;
            for (; *p >= '0' && *p <= '9'; ++p, ++digits)
                if (digits < 19)
                    value = value * 10 + static_cast<unsigned>(*p - '0');
            while (*p == ' ' || *p == '\t')
                ++p;
            if (digits == 0 || digits >= 19 || *p != '\0' || have_length)
                broken = 1;
            length = value;
            have_length = 1;
        } else if (strchr(line, ':') == nullptr) {
            broken = 1;  // not "Name: value"
        }
    }
    if (broken || !have_length) {
        in->resync = 1;
        return LSP_BAD_HEADER;
    }
    if (length > LSP_MAX_MESSAGE) {
        for (unsigned long long i = 0; i < length; ++i) {
            if (in->at < in->length) {  // a buffer at a time
                size_t take = in->length - in->at;
                if (take > length - i)
                    take = static_cast<size_t>(length - i);
                in->at += take;
                i += take - 1;
                continue;
            }
            if (next_byte(in) < 0)
                return LSP_END;
        }
        return LSP_TOO_LARGE;
    }
    body->reserve(static_cast<size_t>(length));
    while (body->size() < length) {
        if (in->at == in->length && next_byte(in) >= 0)
            --in->at;
        if (in->at == in->length)
            return LSP_END;
        size_t take = in->length - in->at;
        if (take > length - body->size())
            take = static_cast<size_t>(length - body->size());
        body->append(reinterpret_cast<const char*>(in->buffer + in->at), take);
        in->at += take;
    }
    return LSP_MESSAGE;
}
