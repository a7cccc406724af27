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

// A file's line end at r: its length, 0 when r holds none.
size_t disk_line_end(const std::string& disk, size_t r)
{
    if (r >= disk.size() || (disk[r] != '\n' && disk[r] != '\r'))
        return 0;
    return disk[r] == '\r' && r + 1 < disk.size() && disk[r + 1] == '\n' ? 2 : 1;
}

char end_kind(const char* at, size_t length)
{
    return length == 2 ? 'c' : at[0] == '\r' ? 'r' : 'n';
}

const char* end_bytes(char kind)
{
    return kind == 'c' ? "\r\n" : kind == 'r' ? "\r" : "\n";
}

bool derive(const std::string& text, int cp1252, const std::string& eol, const std::string& ends,
            std::string* out)
{
    bool all = true;
    const unsigned char* p = bytes_of(text);
    size_t line = 0;
    for (size_t t = 0; t < text.size();) {
        size_t end = text_line_end(text, t);
        if (end != 0) {
            // The file's own line end where it is known; else an LF as eol,
            // and CR LF and a lone CR as they are.
            if (line < ends.size())
                *out += end_bytes(ends[line]);
            else if (end == 1 && text[t] == '\n')
                *out += eol;
            else
                out->append(text, t, end);
            ++line;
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

// Whether disk holds the text from byte r on, each character in UTF-8 or
// Windows-1252, with any line end where the text has one; the file's line
// ends into kinds.
bool holds(const std::string& text, const std::string& disk, size_t r, int cp1252, std::string* kinds)
{
    const unsigned char* p = bytes_of(text);
    kinds->clear();
    for (size_t t = 0; t < text.size();) {
        size_t end = text_line_end(text, t);
        if (end != 0) {
            size_t own = disk_line_end(disk, r);
            if (own == 0)
                return false;
            *kinds += end_kind(disk.data() + r, own);
            r += own;
            t += end;
            continue;
        }
        size_t k = zbt::utf8_length(p + t, text.size() - t);
        if (k == 0)
            k = 1;
        if (cp1252) {
            int b = zbt::cp1252_byte(zbt::utf8_code_point(p + t, k));
            if (b < 0 || r >= disk.size() || static_cast<unsigned char>(disk[r]) != b)
                return false;
            ++r;
        } else {
            if (disk.compare(r, k, text, t, k) != 0)
                return false;
            r += k;
        }
        t += k;
    }
    return r == disk.size();
}

lsp_walk start_walk(const lsp_document* d)
{
    if (!d->points.empty())
        return d->points.front();
    lsp_walk w{};
    w.r = d->lead.size();
    return w;
}

const char k_bom[] = "\xef\xbb\xbf";

}  // namespace

int lsp_told_encoding(const std::string& name)
{
    if (name == "utf8")
        return LSP_TOLD_UTF8;
    if (name == "utf8bom")
        return LSP_TOLD_UTF8_BOM;
    if (name == "windows1252")
        return LSP_TOLD_CP1252;
    return 0;
}

bool lsp_derive(const std::string& text, int cp1252, const std::string& eol, std::string* out)
{
    out->clear();
    out->reserve(text.size() + text.size() / 16);
    return derive(text, cp1252, eol, std::string(), out);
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
        bool lf = end == 2 || (end == 1 && text[w->t] == '\n' && d->eol.back() == '\n');
        if (w->line < d->ends.size()) {
            char kind = d->ends[w->line];
            raw_end = kind == 'c' ? 2 : 1;
            lf = kind != 'r';
        }
        // The bytes checked count lines at LF, as zbcheck does.
        if (lf)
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
    lsp_walk w = start_walk(d);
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
    lsp_walk w = it == d->points.begin() ? start_walk(d) : *(it - 1);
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
    lsp_walk w = it == d->points.begin() ? start_walk(d) : *(it - 1);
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
    lsp_walk w = it == d->points.begin() ? start_walk(d) : *(it - 1);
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
    // Unless the file holds the text: the bytes the editor will write.
    d->cp1252 = d->told == LSP_TOLD_CP1252;
    d->lead = d->told == LSP_TOLD_UTF8_BOM ? k_bom : "";
    d->eol = "\n";
    d->ends.clear();
    std::string disk;
    if (d->path.empty() || !lsp_read_file(d->path, LSP_MAX_MESSAGE, &disk))
        return;
    // The editor's text as the file's bytes, in the encoding told or any
    // of the three, whatever line ends the editor gave for the file's.
    std::string kinds;
    for (int e : {LSP_TOLD_UTF8, LSP_TOLD_UTF8_BOM, LSP_TOLD_CP1252}) {
        bool bom = e == LSP_TOLD_UTF8_BOM;
        if ((d->told != 0 && e != d->told) || (bom && disk.compare(0, 3, k_bom) != 0) ||
            !holds(d->text, disk, bom ? 3 : 0, e == LSP_TOLD_CP1252, &kinds))
            continue;
        d->cp1252 = e == LSP_TOLD_CP1252;
        d->lead = bom ? k_bom : "";
        // The text's own line ends, or LF as the file's one line end, or
        // each line's as the file has it.
        std::string own, lfs(kinds.size(), 'n');
        for (size_t t = 0; t < d->text.size();) {
            size_t end = text_line_end(d->text, t);
            if (end != 0)
                own += end_kind(d->text.data() + t, end);
            t += end != 0 ? end : 1;
        }
        if (kinds == own)
            return;
        d->eol = end_bytes(kinds[0]);
        if (own != lfs || kinds != std::string(kinds.size(), kinds[0]))
            d->ends = kinds;
        return;
    }
}

void lsp_edited(lsp_document* d)
{
    d->ends.clear();
    if (d->told != 0)
        d->eol = "\n";  // the editor writes its own line ends
}

void lsp_make_raw(lsp_document* d)
{
    d->identity = !d->cp1252 && d->eol == "\n" && d->lead.empty() && d->ends.empty();
    d->raw.clear();
    if (d->identity) {
        std::string().swap(d->raw);
    } else {
        d->raw.reserve(d->lead.size() + d->text.size() + d->text.size() / 16);
        d->raw = d->lead;
        (void)derive(d->text, d->cp1252, d->eol, d->ends, &d->raw);
    }
    d->points.clear();
    lsp_index(d);
}

size_t lsp_document_bytes(const lsp_document* d)
{
    return d->text.size() + d->raw.size() + d->ends.size() + d->points.size() * sizeof(lsp_walk);
}
