// Reading as the engine reads: the Windows C runtime's text mode under
// fgets(512), emulated over the raw bytes (check.h).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "scan.h"

const char* zb_u64_text(char* out, zb_u64 value)
{
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return out;
}

// --- Reading ----------------------------------------------------------------

namespace zbc {

void reader_clear(zb_reader* r)
{
    memset(r, 0, sizeof *r);
    r->line = 1;
}

int raw_fill(zb_reader* r)
{
    if (r->exhausted)
        return 0;
    size_t got = 0;
    if (r->file != nullptr) {
        errno = 0;
        got = fread(r->chunk, 1, sizeof r->chunk, r->file);
        if (got == 0 && ferror(r->file))
            r->read_error = errno ? errno : EIO;
    } else {
        got = r->mem_left < sizeof r->chunk ? r->mem_left : sizeof r->chunk;
        if (got)
            memcpy(r->chunk, r->mem, got);
        r->mem += got;
        r->mem_left -= got;
    }
    r->chunk_length = got;
    r->chunk_at = 0;
    if (got == 0)
        r->exhausted = 1;
    return got != 0;
}

}  // namespace zbc

using namespace zbc;

namespace {

// Takes the next n raw bytes of the chunk into the ring, where the excerpts
// and the silencing comments find them (the caller counts a line end).
void take_raw(zb_reader* r, size_t n)
{
    const unsigned char* run = r->chunk + r->chunk_at;
    size_t at = static_cast<size_t>(r->pos % ZB_RING);
    size_t first = n < ZB_RING - at ? n : ZB_RING - at;
    copy_bytes(r->ring + at, run, first);
    if (first < n)
        copy_bytes(r->ring, run + first, n - first);
    r->pos += n;
    r->chunk_at += n;
}

}  // namespace

void zb_reader_init(zb_reader* r, const unsigned char* raw, size_t length)
{
    reader_clear(r);
    r->mem = raw;
    r->mem_left = length;
}

void zb_reader_init_file(zb_reader* r, FILE* file)
{
    reader_clear(r);
    r->file = file;
}

int zb_next_line(zb_reader* r, zb_scanner_line* out)
{
    out->length = 0;
    out->line = r->line;
    out->line_start = r->line_start;
    out->raw_start = r->pos;
    // Most lines at once: ordinary bytes and their LF or CR LF, all in the
    // chunk, with no CR before them waiting to be told lone.
    if (!r->text_ended && !r->cr_pending && r->chunk_at < r->chunk_length) {
        const unsigned char* run = r->chunk + r->chunk_at;
        size_t available = r->chunk_length - r->chunk_at;
        size_t n = ordinary_run(run, available < 511 ? available : 511);
        size_t end = n < available && run[n] == '\n'                             ? 1
                     : n + 1 < available && run[n] == '\r' && run[n + 1] == '\n' ? 2
                                                                               : 0;
        // Without its line end here, the run is taken as the steps below
        // take one, and they go on after it.
        size_t taken = end != 0 && n < 511 ? n + end : n;
        copy_bytes(out->bytes, run, n);
        take_raw(r, taken);
        out->length = n;
        if (taken != n) {
            out->bytes[n] = '\n';
            out->bytes[n + 1] = '\0';
            out->length = n + 1;
            ++r->line;
            r->line_start = r->pos;
            return 1;
        }
    }
    while (out->length < 511 && !r->text_ended) {
        int c = raw_peek(r);
        if (c < 0)
            break;
        // A run of ordinary bytes at once: they are taken as they are.
        const unsigned char* run = r->chunk + r->chunk_at;
        size_t room = 511 - out->length;
        size_t available = r->chunk_length - r->chunk_at;
        size_t limit = room < available ? room : available;
        size_t n = c == '\r' || c == '\n' || c == 0x1a ? 0 : ordinary_run(run, limit);
        if (n != 0) {
            if (r->cr_pending) {
                r->cr_pending = 0;
                if (!r->lone_cr_found) {
                    r->lone_cr_found = 1;
                    r->lone_cr_at = r->cr_at;
                    r->lone_cr_line = r->cr_line;
                    r->lone_cr_line_start = r->cr_line_start;
                } else if (r->cr_line != r->lone_cr_line) {
                    r->lone_cr_elsewhere = 1;
                }
            }
            copy_bytes(out->bytes + out->length, run, n);
            take_raw(r, n);
            out->length += n;
            continue;
        }
        if (c == 0x1a) {
            // Not taken: the excerpt of a finding there still shows it, as
            // the bytes after it are read only to be counted.
            r->text_ended = 1;
            r->ctrl_z_at = r->pos;
            break;
        }
        zb_u64 at = r->pos;
        zb_u64 line = r->line;
        zb_u64 line_start = r->line_start;
        raw_take(r);
        // A CR is part of CR LF only when the LF stands before the end of
        // the text: a CR right before the 0x1A stays a CR.
        if (c == '\r' && raw_peek(r) == '\n') {
            raw_take(r);
            c = '\n';
        }
        if (c == '\r') {
            if (!r->cr_pending) {
                r->cr_pending = 1;
                r->cr_at = at;
                r->cr_line = line;
                r->cr_line_start = line_start;
            }
        } else {
            r->cr_pending = 0;  // CR CR LF: the CRs before the line end join nothing
        }
        out->bytes[out->length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    out->bytes[out->length] = '\0';
    return out->length > 0;
}
