// The language server's map between the editor's text and the bytes checked
// (lsp_doc.h): both are walked together, a character or a line end at a
// time, and where the walk stands every KiB is kept, so that any offset
// or position is found from the nearest such point.
#include <algorithm>

#include "lsp.h"
#include "lsp_doc.h"
#include "lsp_files.h"
#include "unicode.h"

using json = nlohmann::json;

namespace {

const size_t k_every = 1024;  // text bytes between two kept points

const unsigned char* bytes_of(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The editor's line end at t: its length, 0 when t holds none.
size_t text_line_end(const std::string& text, size_t t)
{
    if (text[t] == '\n')
        return 1;
    if (text[t] != '\r')
        return 0;
    return t + 1 < text.size() && text[t + 1] == '\n' ? 2 : 1;
}

}  // namespace

bool lsp_derive(const std::string& text, int cp1252, const std::string& eol, std::string* out)
{
    out->clear();
    out->reserve(text.size() + text.size() / 16);
    bool all = true;
    const unsigned char* p = bytes_of(text);
    for (size_t t = 0; t < text.size();) {
        size_t end = text_line_end(text, t);
        if (end != 0) {
            // An LF as the file's own line end; CR LF and a lone CR stay.
            if (end == 1 && text[t] == '\n')
                *out += eol;
            else
                out->append(text, t, end);
            t += end;
            continue;
        }
        size_t k = zbt::utf8_length(p + t, text.size() - t);
        if (k == 0)
            k = 1;
        if (!cp1252) {
            out->append(text, t, k);
        } else {
            int b = zbt::cp1252_byte(zbt::utf8_code_point(p + t, k));
            if (b < 0) {
                all = false;
                b = '?';  // as the ANSI interfaces would write it
            }
            *out += static_cast<char>(b);
        }
        t += k;
    }
    return all;
}

const std::string& lsp_raw(const lsp_document* d)
{
    return d->identity ? d->text : d->raw;
}

bool lsp_step(const lsp_document* d, lsp_walk* w)
{
    const std::string& text = d->text;
    if (w->t >= text.size())
        return false;
    unsigned char c = static_cast<unsigned char>(text[w->t]);
    if (c < 0x80 && c != '\r' && c != '\n') {
        // ASCII other than a line end: one byte, one unit, one byte checked.
        ++w->t;
        ++w->r;
        ++w->units16;
        return true;
    }
    size_t end = text_line_end(text, w->t);
    if (end != 0) {
        size_t raw_end = end == 1 && text[w->t] == '\n' ? d->eol.size() : end;
        // The bytes checked count lines at LF, as zbcheck does.
        if (end == 2 || (end == 1 && text[w->t] == '\n' && d->eol.back() == '\n'))
            ++w->raw_line;
        w->t += end;
        w->r += raw_end;
        ++w->line;
        w->line_t = w->t;
        w->units16 = 0;
        return true;
    }
    size_t k = zbt::utf8_length(bytes_of(text) + w->t, text.size() - w->t);
    if (k == 0)
        k = 1;
    w->t += k;
    w->r += d->cp1252 ? 1 : k;
    w->units16 += zbt::utf16_units_of(k);
    return true;
}

void lsp_index(lsp_document* d)
{
    d->points.clear();
    lsp_walk w{};
    d->points.push_back(w);
    size_t next = k_every;
    while (lsp_step(d, &w))
        if (w.t >= next) {
            d->points.push_back(w);
            next = w.t + k_every;
        }
    d->points.shrink_to_fit();
    d->indexed = 1;
}

lsp_walk lsp_at_raw(const lsp_document* d, zb_u64 r, int round_up)
{
    auto it = std::upper_bound(d->points.begin(), d->points.end(), r,
                               [](zb_u64 v, const lsp_walk& p) { return v < p.r; });
    lsp_walk w = it == d->points.begin() ? lsp_walk{} : *(it - 1);
    for (;;) {
        lsp_walk next = w;
        if (w.r >= r || !lsp_step(d, &next))
            return w;
        if (next.r > r && !round_up)
            return w;  // r is inside a character: its start
        w = next;
    }
}

lsp_walk lsp_at_text(const lsp_document* d, size_t t)
{
    auto it = std::upper_bound(d->points.begin(), d->points.end(), t,
                               [](size_t v, const lsp_walk& p) { return v < p.t; });
    lsp_walk w = it == d->points.begin() ? lsp_walk{} : *(it - 1);
    for (;;) {
        lsp_walk next = w;
        if (w.t >= t || !lsp_step(d, &next) || next.t > t)
            return w;
        w = next;
    }
}

namespace {

zb_u64 units_of(const lsp_walk& w, int utf8)
{
    return utf8 ? w.t - w.line_t : w.units16;
}

}  // namespace

lsp_walk lsp_at_position(const lsp_document* d, lsp_position p, int utf8)
{
    auto it = std::upper_bound(d->points.begin(), d->points.end(), p, [utf8](lsp_position v, const lsp_walk& q) {
        return v.line < q.line || (v.line == q.line && v.character < units_of(q, utf8));
    });
    lsp_walk w = it == d->points.begin() ? lsp_walk{} : *(it - 1);
    // To the line, then along it; a character past its end stops there, and
    // one inside a character at that character's end.
    for (;;) {
        if (w.line == p.line && (units_of(w, utf8) >= p.character || w.t >= d->text.size() ||
                                 text_line_end(d->text, w.t) != 0))
            return w;
        lsp_walk next = w;
        if (!lsp_step(d, &next))
            return w;
        w = next;
    }
}

json lsp_position_json(const lsp_walk& w, int utf8)
{
    return {{"line", w.line}, {"character", units_of(w, utf8)}};
}

void lsp_find_encoding(lsp_document* d)
{
    d->path = lsp_uri_path(d->uri);
    d->identity = 1;
    d->cp1252 = 0;
    d->eol = "\n";
    std::string disk;
    if (d->path.empty() || !lsp_read_file(d->path, LSP_MAX_MESSAGE, &disk) || disk == d->text)
        return;
    // The editor's text as the file's bytes: in UTF-8 or Windows-1252, with
    // its LF as written or as the file's first line end (an editor that
    // reads CR LF or CR line ends gives LF).
    std::string first = "\n";
    size_t at = disk.find_first_of("\r\n");
    if (at != std::string::npos)
        first = disk.compare(at, 2, "\r\n") == 0 ? "\r\n" : disk.substr(at, 1);
    std::string bytes;
    for (int cp1252 = 0; cp1252 <= 1; ++cp1252)
        for (const std::string& eol : {std::string("\n"), first}) {
            if ((!cp1252 && eol == "\n") || !lsp_derive(d->text, cp1252, eol, &bytes) || bytes != disk)
                continue;
            d->identity = 0;
            d->cp1252 = cp1252;
            d->eol = eol;
            return;
        }
}

void lsp_make_raw(lsp_document* d)
{
    if (d->identity)
        std::string().swap(d->raw);
    else
        (void)lsp_derive(d->text, d->cp1252, d->eol, &d->raw);
    lsp_index(d);
}

size_t lsp_document_bytes(const lsp_document* d)
{
    return d->text.size() + d->raw.size() + d->points.size() * sizeof(lsp_walk);
}
