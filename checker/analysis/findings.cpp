// The findings store: each finding kept under the cap or only counted, and
// the excerpt of its line collected while the bytes are in the ring.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "scan.h"
#include "suppress.h"

namespace zbc {

namespace {

// Whether the reader has gone far enough to show d's stretch of its line.
bool excerpt_ready(const zb_reader* r, const zb_diagnostic* d)
{
    zb_u64 column = d->column - 1;
    zb_u64 from = d->raw_at - column + (column > 60 ? column - 40 : 0);
    return r->exhausted || r->line > d->line || r->pos >= from + 102;
}

// Up to 100 bytes of the physical line from 40 bytes before the column (from
// the line's start when the column is at most 60), ending before its LF and
// a CR right before it.
void fill_excerpt(const zb_reader* r, zb_diagnostic* d)
{
    zb_u64 column = d->column - 1;
    zb_u64 start = d->raw_at - column;
    zb_u64 from = start + (column > 60 ? column - 40 : 0);
    zb_u64 oldest = r->pos > ZB_RING ? r->pos - ZB_RING : 0;
    d->excerpt_done = 1;
    if (d->raw_at < oldest || d->raw_at >= r->pos)
        return;  // cannot happen: excerpts are taken within two scanner lines
    if (from < oldest)
        from = oldest;
    zb_u64 limit = r->pos < from + 102 ? r->pos : from + 102;
    zb_u64 end = limit;
    bool lf = false;
    for (zb_u64 o = d->raw_at; o < limit; ++o) {
        if (r->ring[o % ZB_RING] == '\n') {
            end = o;
            lf = true;
            break;
        }
    }
    if (lf && end > start && end > oldest && r->ring[(end - 1) % ZB_RING] == '\r')
        --end;
    if (end < from)
        end = from;
    zb_u64 to = end - from > 100 ? from + 100 : end;
    d->excerpt_length = static_cast<size_t>(to - from);
    for (size_t i = 0; i < d->excerpt_length; ++i)
        d->excerpt[i] = r->ring[(from + i) % ZB_RING];
    d->caret = static_cast<size_t>(d->raw_at - from);
    d->cut_before = from > start;
    d->cut_after = to < end;
}

void fill_held_excerpt(const zb_reader* r, held* h)
{
    if (h->valid && !h->d.excerpt_done && excerpt_ready(r, &h->d))
        fill_excerpt(r, &h->d);
}

}  // namespace

// Fills every excerpt that the bytes read so far allow.
void fill_ready_excerpts(findings_store* st)
{
    if (!st->open)
        return;
    zb_report* rep = st->report;
    size_t i = st->first_open;
    while (i < rep->count && (rep->diagnostics[i].excerpt_done || rep->diagnostics[i].line == 0))
        ++i;
    st->first_open = i;
    for (; i < rep->count; ++i) {
        zb_diagnostic* d = &rep->diagnostics[i];
        if (!d->excerpt_done && d->line != 0 && excerpt_ready(st->reader, d))
            fill_excerpt(st->reader, d);
    }
    held* hs[] = {&st->text_line, &st->ctrl_z, &st->quoted_console, &st->quoted_window,
                  &st->utf16_note};
    st->open = st->first_open < rep->count;
    for (held* h : hs) {
        fill_held_excerpt(st->reader, h);
        if (h->valid && !h->d.excerpt_done)
            st->open = 1;
    }
}

// --- Adding findings

void make_finding(zb_diagnostic* d, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, const char* fix,
                  const char* message)
{
    memset(d, 0, sizeof *d);
    d->line = line;
    d->column = column;
    d->raw_at = raw_at;
    d->code = code;
    d->severity = severity_of(code);
    d->length = line != 0;
    (void)snprintf(d->message, sizeof d->message, "%s", message);
    (void)snprintf(d->fix, sizeof d->fix, "%s", fix ? fix : "");
}

// Keeps d in the report. A finding that comes at most once per file
// (reserved) is kept beyond the cap; any other is only counted there.
void store_finding(findings_store* st, const zb_diagnostic* d, int reserved)
{
    zb_report* r = st->report;
    if (!reserved && st->capped >= ZB_KEPT) {
        count_only(st, d->line, d->code, d->severity);
        return;
    }
    if (d->severity == ZB_WARNING)
        ++r->warnings;
    if (r->count == r->capacity) {
        size_t capacity = r->capacity ? r->capacity * 2 : 16;
        void* grown = realloc(r->diagnostics, capacity * sizeof *r->diagnostics);
        if (grown == nullptr) {
            r->out_of_memory = 1;
            return;
        }
        r->diagnostics = static_cast<zb_diagnostic*>(grown);
        r->capacity = capacity;
    }
    zb_diagnostic* kept = &r->diagnostics[r->count];
    memcpy(kept, d, sizeof *kept);
    kept->sequence = r->count++;
    st->open = 1;
    if (!reserved)
        ++st->capped;
}

namespace {

void add_finding_v(findings_store* st, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, int reserved,
                   const char* fix, const char* format, va_list args) __attribute__((format(printf, 8, 0)));

void add_finding_v(findings_store* st, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, int reserved,
                   const char* fix, const char* format, va_list args)
{
    char message[320];
    (void)vsnprintf(message, sizeof message, format, args);
    zb_diagnostic d;
    make_finding(&d, line, column, raw_at, code, fix, message);
    store_finding(st, &d, reserved);
}

}  // namespace

// NOLINTNEXTLINE(cert-dcl50-cpp)
void add_finding(findings_store* st, zb_u64 line, zb_u64 column, zb_u64 raw_at, int code, int reserved,
                 const char* fix, const char* format, ...)
{
    if (!reserved && st->capped >= ZB_KEPT) {
        count_only(st, line, code, severity_of(code));
        return;
    }
    va_list args;  // NOLINT(cppcoreguidelines-init-variables): set by va_start
    va_start(args, format);
    add_finding_v(st, line, column, raw_at, code, reserved, fix, format, args);
    va_end(args);
}

zb_u64 column_of(const zb_scanner_line* sl, size_t i)
{
    return sl->raw_start + i - sl->line_start + 1;
}

void set_span(zb_diagnostic* d, const zb_scanner_line* sl, size_t i, const span& s)
{
    // A span ends before the line's LF, and within the piece.
    size_t last = sl->length;
    if (last > 0 && sl->bytes[last - 1] == '\n')
        --last;
    size_t n = s.length == 0 ? 1 : s.length;
    if (i + n > last)
        n = last > i ? last - i : 1;
    d->length = i < last ? n : 1;
    if (!s.has_edit || s.edit_from > last || s.edit_length > last - s.edit_from)
        return;
    d->has_edit = 1;
    zb_u64 from = sl->raw_start + s.edit_from;
    d->edit_column = from - sl->line_start + 1;
    d->edit_length = s.edit_length;
    (void)snprintf(d->edit_text, sizeof d->edit_text, "%s", s.edit_text);
}

// NOLINTNEXTLINE(cert-dcl50-cpp)
void add_finding_at(findings_store* st, const zb_scanner_line* sl, size_t i, const span& s, int code,
                    const char* fix, const char* format, ...)
{
    if (counted(st, sl, code))
        return;
    char message[320];
    va_list args;  // NOLINT(cppcoreguidelines-init-variables): set by va_start
    va_start(args, format);
    (void)vsnprintf(message, sizeof message, format, args);
    va_end(args);
    zb_diagnostic d;
    make_finding(&d, sl->line, column_of(sl, i), (sl->raw_start + i), code, fix, message);
    set_span(&d, sl, i, s);
    store_finding(st, &d, 0);
}

// Prepares a held finding at byte i of a scanner line.
void hold_finding_at(findings_store* st, held* h, const zb_scanner_line* sl, size_t i, int code,
                     const char* fix, const char* message)
{
    st->open = 1;
    h->valid = 1;
    make_finding(&h->d, sl->line, column_of(sl, i), (sl->raw_start + i), code, fix, message);
}

int compare_diagnostics(const void* a, const void* b)
{
    const zb_diagnostic* x = static_cast<const zb_diagnostic*>(a);
    const zb_diagnostic* y = static_cast<const zb_diagnostic*>(b);
    // The file as a whole last, after the findings that explain it.
    if ((x->line == 0) != (y->line == 0))
        return x->line == 0 ? 1 : -1;
    if (x->line != y->line)
        return x->line < y->line ? -1 : 1;
    if (x->column != y->column)
        return x->column < y->column ? -1 : 1;
    if (x->line != 0 && x->code != y->code)
        return x->code < y->code ? -1 : 1;
    return x->sequence < y->sequence ? -1 : x->sequence > y->sequence;
}


void give_held(findings_store* st, held* h)
{
    if (!h->valid)
        return;
    if (!h->d.excerpt_done)
        fill_excerpt(st->reader, &h->d);
    store_finding(st, &h->d, 1);
}

}  // namespace zbc

zb_u64 zb_omitted_notes(const zb_report* report)
{
    zb_u64 n = 0;
    for (zb_u64 notes : report->omitted_notes)
        n += notes;
    return n;
}

void zb_report_free(zb_report* report)
{
    free(report->diagnostics);
    report->diagnostics = nullptr;
    report->count = report->capacity = 0;
}
