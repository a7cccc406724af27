// The language server's documents (lsp_doc.h): positions between the bytes
// checked and the editor's text, and the findings, fixes and hovers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lsp.h"
#include "lsp_doc.h"
#include "lsp_files.h"
#include "suppress.h"
#include "text.h"

using json = nlohmann::json;

namespace {

const unsigned char* bytes_of(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The text as single bytes; false when a character has no byte (it becomes
// "?", as the ANSI interfaces would write it).
bool encode_cp1252(const std::string& text, std::string* out)
{
    out->clear();
    bool all = true;
    const unsigned char* p = bytes_of(text);
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        size_t k = zbt::utf8_length(p + i, n - i);
        unsigned cp = 0;
        if (k == 0) {
            cp = 0xfffd;
            k = 1;
        } else if (k == 1) {
            cp = p[i];
        } else {
            cp = p[i] & (0x7f >> k);
            for (size_t j = 1; j < k; ++j)
                cp = (cp << 6) | (p[i + j] & 0x3f);
        }
        int b = zbt::cp1252_byte(cp);
        if (b < 0) {
            all = false;
            b = '?';
        }
        *out += static_cast<char>(b);
        i += k;
    }
    return all;
}

void line_starts(const std::string& s, std::vector<size_t>* out)
{
    out->assign(1, 0);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n')
            out->push_back(i + 1);
}

// [start, end) of line l of s, its line end excluded.
void line_bounds(const std::string& s, const std::vector<size_t>& starts, size_t l, size_t* start,
                 size_t* end)
{
    if (l >= starts.size())
        l = starts.size() - 1;
    *start = starts[l];
    *end = l + 1 < starts.size() ? starts[l + 1] - 1 : s.size();
}

// The editor's offset in its line of raw byte k of line l.
size_t text_offset(const lsp_document* d, size_t l, zb_u64 k)
{
    size_t ts = 0, te = 0;
    line_bounds(d->text, d->text_lines, l, &ts, &te);
    if (!d->cp1252)
        return k < te - ts ? static_cast<size_t>(k) : te - ts;
    size_t i = ts;
    for (zb_u64 n = 0; n < k && i < te; ++n) {
        size_t len = zbt::utf8_length(bytes_of(d->text) + i, te - i);
        i += len ? len : 1;
    }
    return i - ts;
}

json position(const lsp_document* d, zb_u64 line, zb_u64 k, int utf8)
{
    size_t l = line < d->text_lines.size() ? static_cast<size_t>(line) : d->text_lines.size() - 1;
    size_t ts = 0, te = 0;
    line_bounds(d->text, d->text_lines, l, &ts, &te);
    size_t off = text_offset(d, l, k);
    zb_u64 character = utf8 ? off : zbt::utf16_units(bytes_of(d->text) + ts, off, true);
    return {{"line", l}, {"character", character}};
}

json range(const lsp_document* d, zb_u64 line, zb_u64 from, zb_u64 length, int utf8)
{
    return {{"start", position(d, line, from, utf8)}, {"end", position(d, line, from + length, utf8)}};
}

// The editor's offset in the whole text of a protocol position.
size_t offset_of(const lsp_document* d, lsp_position p, int utf8)
{
    if (p.line >= d->text_lines.size())
        return d->text.size();
    size_t ts = 0, te = 0;
    line_bounds(d->text, d->text_lines, static_cast<size_t>(p.line), &ts, &te);
    size_t i = ts;
    zb_u64 units = 0;
    while (i < te && units < p.character) {
        size_t len = zbt::utf8_length(bytes_of(d->text) + i, te - i);
        if (len == 0)
            len = 1;
        units += utf8 ? len : (len == 4 ? 2 : 1);
        i += len;
    }
    return i;
}

// The raw byte of line l for the editor's offset off in that line.
zb_u64 raw_offset(const lsp_document* d, size_t l, size_t off)
{
    if (!d->cp1252)
        return off;
    size_t ts = 0, te = 0;
    line_bounds(d->text, d->text_lines, l, &ts, &te);
    zb_u64 n = 0;
    for (size_t i = ts; i < ts + off && i < te; ++n) {
        size_t len = zbt::utf8_length(bytes_of(d->text) + i, te - i);
        i += len ? len : 1;
    }
    return n;
}

std::string unicode_of(const lsp_document* d, const char* raw)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(raw);
    size_t n = strlen(raw);
    if (!d->cp1252)
        return zbt::as_unicode(p, n);
    std::string out;
    for (size_t i = 0; i < n; ++i)
        zbt::append_utf8(out, zbt::cp1252_char(p[i]));
    return out;
}

json diagnostic(const lsp_document* d, const zb_diagnostic* f, int utf8)
{
    char code[16];
    (void)snprintf(code, sizeof code, "ZB%03d", f->code);
    json r = f->line ? range(d, f->line - 1, f->column - 1, f->length ? f->length : 1, utf8)
                     : json{{"start", {{"line", 0}, {"character", 0}}},
                            {"end", {{"line", 0}, {"character", 0}}}};
    return {{"range", r},
            {"severity", f->severity == ZB_NOTE ? 3 : 2},
            {"code", code},
            {"codeDescription", {{"href", zbt::code_href(f->code)}}},
            {"source", "zbcheck"},
            {"message", unicode_of(d, f->message)}};
}

}  // namespace

std::string lsp_uri_path(const std::string& uri)
{
    if (uri.compare(0, 7, "file://") != 0)
        return std::string();
    std::string path;
    for (size_t i = 7; i < uri.size(); ++i) {
        char c = uri[i];
        if (c == '%' && i + 2 < uri.size()) {
            char hex[3] = {uri[i + 1], uri[i + 2], 0};
            char* end = nullptr;
            long v = strtol(hex, &end, 16);
            if (end == hex + 2) {
                path += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        path += c;
    }
#ifdef _WIN32
    if (path.size() >= 3 && path[0] == '/' && path[2] == ':')
        path.erase(0, 1);
#endif
    return path;
}

void lsp_settle_encoding(lsp_document* d)
{
    d->path = lsp_uri_path(d->uri);
    if (d->path.empty())
        return;
    std::string disk;
    if (!lsp_read_file(d->path, LSP_MAX_MESSAGE, &disk))
        return;
    if (disk == d->text) {
        d->cp1252 = 0;
        return;
    }
    std::string single;
    if (encode_cp1252(d->text, &single) && single == disk)
        d->cp1252 = 1;
    else
        d->cp1252 = 0;
}

void lsp_check(lsp_document* d)
{
    if (d->cp1252)
        (void)encode_cp1252(d->text, &d->raw);
    else
        d->raw = d->text;
    line_starts(d->raw, &d->raw_lines);
    line_starts(d->text, &d->text_lines);
    zb_report report;
    // The name as zbcheck judges it: the engine could not open a file whose
    // name the ANSI code page cannot carry (ZB023).
    int name_not_ansi = !d->path.empty() && !lsp_name_fits_ansi(d->path);
    zb_check_named(bytes_of(d->raw), d->raw.size(), d->path.empty() ? nullptr : d->path.c_str(),
                   name_not_ansi, &report);
    d->findings.clear();
    for (size_t i = 0; i < report.count; ++i)
        if (!report.diagnostics[i].suppressed)
            d->findings.push_back(report.diagnostics[i]);
    d->plan = report.plan;
    zb_report_free(&report);
}

void lsp_replace(lsp_document* d, lsp_position start, lsp_position end, const std::string& text,
                 int utf8)
{
    line_starts(d->text, &d->text_lines);
    size_t from = offset_of(d, start, utf8);
    size_t to = offset_of(d, end, utf8);
    if (to < from)
        to = from;
    d->text.replace(from, to - from, text);
    line_starts(d->text, &d->text_lines);
}

json lsp_diagnostics(const lsp_document* d, int utf8)
{
    json list = json::array();
    for (const zb_diagnostic& f : d->findings)
        list.push_back(diagnostic(d, &f, utf8));
    return list;
}

namespace {

// What the engine does with a directive of line (from 1), from the plan.
std::string directive_effect(const lsp_document* d, const char* directive, zb_u64 line,
                             const std::string& raw_line)
{
    const zb_plan* p = &d->plan;
    char n[24];
    std::string title = unicode_of(d, p->title);
    std::string text = unicode_of(d, p->text);
    std::string s = std::string("`") + directive + "`: ";
    if (strcmp(directive, "func adminlock") == 0)
        return s + (line == 1 ? "demands administrator rights: an engine without them asks for "
                                "elevation and starts again elevated, and that copy does the rest"
                              : "has no effect here: it counts only in the first line of the script");
    if (strcmp(directive, "func console") == 0)
        return s + (p->console_line == line
                        ? "opens a console with the banner and the run report"
                        : "asks for the console again: line " +
                              std::string(zb_u64_text(n, p->console_line)) + " already opens it");
    if (strcmp(directive, "func window.new") == 0)
        return s + (p->window_line == line
                        ? "opens a window captioned \"" + title + "\", and the engine ends when it is closed"
                        : "asks for the window again: line " +
                              std::string(zb_u64_text(n, p->window_line)) + " already opens it");
    if (strcmp(directive, "Title =") == 0) {
        if (raw_line.find("func window.new") == std::string::npos)
            return s + "has no effect: the caption is set only on a line with `func window.new`";
        if (p->title_line == line)
            return s + "sets the window's caption to \"" + title + "\"";
        return s + "sets the caption, but line " + zb_u64_text(n, p->title_line) +
               " sets it again later";
    }
    if (p->text_line == line)
        return s + "sets the window's text to \"" + text + "\"" +
               (p->window ? "" : ", but no line opens a window, so it is never shown");
    return s + "sets the text, but line " + zb_u64_text(n, p->text_line) + " sets it again later";
}

}  // namespace

json lsp_hover(const lsp_document* d, lsp_position at, int utf8)
{
    if (at.line >= d->text_lines.size())
        return nullptr;
    size_t l = static_cast<size_t>(at.line);
    size_t ts = 0, te = 0;
    line_bounds(d->text, d->text_lines, l, &ts, &te);
    zb_u64 k = raw_offset(d, l, offset_of(d, at, utf8) - ts);
    // What the engine does with a directive under the cursor, then the
    // explanation of each finding there; the range is the first one's.
    std::string value;
    json where;
    size_t rs = 0, re = 0;
    line_bounds(d->raw, d->raw_lines, l, &rs, &re);
    std::string raw_line = d->raw.substr(rs, re - rs);
    static const char* const directives[] = {"func adminlock", "func console", "func window.new",
                                             "Title =", "window.text ="};
    for (const char* directive : directives) {
        size_t n = strlen(directive);
        for (size_t at_byte = raw_line.find(directive); at_byte != std::string::npos && value.empty();
             at_byte = raw_line.find(directive, at_byte + 1)) {
            if (k < at_byte || k >= at_byte + n)
                continue;
            value = directive_effect(d, directive, l + 1, raw_line);
            where = range(d, l, at_byte, n, utf8);
        }
    }
    for (const zb_diagnostic& f : d->findings) {
        zb_u64 length = f.length ? f.length : 1;
        if (f.line != l + 1 || k < f.column - 1 || k >= f.column - 1 + length)
            continue;
        char text[64];
        (void)snprintf(text, sizeof text, "**ZB%03d** ", f.code);
        if (!value.empty())
            value += "\n\n---\n\n";
        value += text + std::string(zb_code_title(f.code)) + "\n\n" + zb_code_explanation(f.code);
        if (where.is_null())
            where = range(d, f.line - 1, f.column - 1, length, utf8);
    }
    if (value.empty())
        return nullptr;
    return {{"contents", {{"kind", "markdown"}, {"value", value}}}, {"range", where}};
}

json lsp_code_actions(const lsp_document* d, lsp_position start, lsp_position end, int utf8)
{
    json actions = json::array();
    for (const zb_diagnostic& f : d->findings) {
        zb_u64 l0 = f.line ? f.line - 1 : 0;
        if (l0 < start.line || l0 > end.line)
            continue;
        char code[16];
        (void)snprintf(code, sizeof code, "ZB%03d", f.code);
        json diag = json::array({diagnostic(d, &f, utf8)});
        if (f.has_edit && f.line) {
            json edit = {{"range", range(d, l0, f.edit_column - 1, f.edit_length, utf8)},
                         {"newText", unicode_of(d, f.edit_text)}};
            actions.push_back({{"title", "Fix: " + unicode_of(d, f.fix)},
                               {"kind", "quickfix"},
                               {"diagnostics", diag},
                               {"isPreferred", true},
                               {"edit", {{"changes", {{d->uri, json::array({edit})}}}}}});
        }
        // Silencing: on the finding's line, or for the whole file near its
        // top; never where it would move the first line or push a line past
        // 510 bytes, which would change what the engine reads.
        size_t rs = 0, re = 0;
        line_bounds(d->raw, d->raw_lines, static_cast<size_t>(l0), &rs, &re);
        size_t content_end = re > rs && d->raw[re - 1] == '\r' ? re - 1 : re;
        std::string insert;
        zb_u64 at_line = l0, at_byte = 0;
        if (f.line) {
            at_byte = content_end - rs;
            insert = std::string(" // zbcheck: ignore ") + code;
            for (size_t i = rs; i < content_end; ++i) {
                size_t n = d->raw[i] == 'z' ? zb_suppression_length(bytes_of(d->raw) + i, content_end - i) : 0;
                if (n != 0 && d->raw.compare(i, 20, "zbcheck: ignore-file") != 0) {
                    at_byte = i + n - rs;
                    insert = std::string(", ") + code;
                    break;
                }
            }
            if (content_end - rs + insert.size() > 510)
                continue;
        } else {
            std::string eol = content_end < re ? "\r\n" : "\n";
            std::string first = d->raw.substr(rs, content_end - rs);
            insert = std::string("// zbcheck: ignore-file ") + code + eol;
            if (first.find("func adminlock") != std::string::npos) {
                if (d->raw_lines.size() > 1) {
                    at_line = 1;
                } else {
                    at_byte = content_end - rs;
                    insert = eol + "// zbcheck: ignore-file " + code;
                }
            }
        }
        json edit = {{"range", range(d, at_line, at_byte, 0, utf8)}, {"newText", insert}};
        actions.push_back({{"title", std::string("Silence ") + code + (f.line ? " on this line" : " in this file")},
                           {"kind", "quickfix"},
                           {"diagnostics", diag},
                           {"edit", {{"changes", {{d->uri, json::array({edit})}}}}}});
    }
    return actions;
}
