// The language server's documents (lsp_doc.h): positions between the bytes
// checked and the editor's text, and the findings, fixes and hovers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lsp.h"
#include "lsp_doc.h"
#include "lsp_files.h"
#include "suppress.h"
#include "unicode.h"
#include "links.h"

using json = nlohmann::json;

namespace {

const unsigned char* bytes_of(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// Decodes by the document's own encoding, because titles, texts and messages may quote bytes of
// the script. raw must be zero-ended.
std::string lsp_unicode(const lsp_document* d, const char* raw)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(raw);
    size_t n = strlen(raw);
    return d->cp1252 ? zbt::from_cp1252(p, n) : zbt::as_unicode(p, n);
}

// The range of raw bytes [from, to): from a character's start to a
// character's end, so that a range never splits one.
namespace {

json raw_range(const lsp_document* d, zb_u64 from, zb_u64 to, int utf8)
{
    return {{"start", lsp_position_json(lsp_at_raw(d, from, 0), utf8)},
            {"end", lsp_position_json(lsp_at_raw(d, to, 1), utf8)}};
}

}  // namespace

json lsp_diagnostic(const lsp_document* d, const zb_diagnostic* f, int utf8)
{
    char code[16];
    (void)snprintf(code, sizeof code, "ZB%03d", f->code);
    // A finding without a line has no place in the text and goes to the very start as an empty
    // range. One of length 0 is widened to a byte, so that its range covers a character.
    json r = f->line ? raw_range(d, f->raw_at, f->raw_at + (f->length ? f->length : 1), utf8)
                     : json{{"start", {{"line", 0}, {"character", 0}}},
                            {"end", {{"line", 0}, {"character", 0}}}};
    // The protocol's numbers for severity: 2 is a warning, 3 is information.
    json out = {{"range", r},
                {"severity", f->severity == ZB_NOTE ? 3 : 2},
                {"code", code},
                {"source", "zbcheck"},
                {"message", lsp_unicode(d, f->message)}};
    std::string href = zbt::code_href(f->code);
    if (!href.empty())
        out["codeDescription"] = {{"href", href}};
    return out;
}

std::string lsp_uri_path(const std::string& uri)
{
    if (uri.compare(0, 7, "file://") != 0)
        return std::string();
    std::string path;
    for (size_t i = 7; i < uri.size(); ++i) {
        char c = uri[i];
        // Both characters after the % must lie within the URI, and strtol must use both: "%20"
        // becomes a space, while the % of "%zz" is kept as it stands. The loop's own step passes
        // the third character.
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

// Reads the bytes of lsp_raw and the document's choice, so lsp_make_raw and lsp_configure must
// have run for the text as it stands. The results replace those of the check before.
void lsp_check(lsp_document* d)
{
    const std::string& raw = lsp_raw(d);
    zb_report report;
    // The name as zbcheck judges it: the engine could not open a file whose
    // name the ANSI code page cannot carry (ZB023).
    int name_not_ansi = !d->path.empty() && !lsp_name_fits_ansi(d->path);
    zb_check_named(bytes_of(raw), raw.size(), d->path.empty() ? nullptr : d->path.c_str(),
                   name_not_ansi, &report);
    zb_report_ignore_as(&report, d->choice.ignore.data(), ZB_SILENCED_BY_CONFIG);
    zb_report_select(&report, d->choice.select.data(), d->choice.severity);
    d->findings.clear();
    // The document outlives each check, so the counts start again from zero before the loop below
    // adds to them.
    for (auto* counts : {d->open_by_code, d->silenced_by_code})
        for (size_t i = 0; i < ZB_CODE_SLOTS; ++i)
            counts[i] = 0;
    // A silenced finding is only counted, while the others are kept and counted. The code is the
    // index, so it must stay below ZB_CODE_SLOTS.
    for (size_t i = 0; i < report.count; ++i) {
        const zb_diagnostic* f = &report.diagnostics[i];
        if (!f->suppressed)
            d->findings.push_back(*f);
        ++(f->suppressed ? d->silenced_by_code : d->open_by_code)[f->code];
    }
    d->omitted = report.omitted;
    d->plan = report.plan;
    zb_report_free(&report);
}

void lsp_replace(lsp_document* d, lsp_position start, lsp_position end, const std::string& text,
                 int utf8)
{
    // The map walks the text alone: made again only for a second edit of
    // the same change; the bytes checked follow once the change is done.
    if (!d->indexed)
        lsp_index(d);
    // Both offsets are taken before the text changes, since the positions refer to the text before
    // this edit. A character past its line's end stops at that end.
    size_t from = lsp_at_position(d, start, utf8).t;
    size_t to = lsp_at_position(d, end, utf8).t;
    if (to < from)
        return;  // a range that ends before it starts means no edit
    d->text.replace(from, to - from, text);
    // The kept points, and raw where it is held apart, still describe the old text until
    // lsp_make_raw runs.
    d->indexed = 0;
}

json lsp_diagnostics(const lsp_document* d, int utf8)
{
    json list = json::array();
    for (const zb_diagnostic& f : d->findings)
        list.push_back(lsp_diagnostic(d, &f, utf8));
    return list;
}

namespace {

// What the engine does with a directive of line (from 1), from the plan.
std::string directive_effect(const lsp_document* d, const char* directive, zb_u64 line,
                             const std::string& raw_line)
{
    const zb_plan* p = &d->plan;
    char n[24];
    std::string title = lsp_unicode(d, p->title);
    std::string text = lsp_unicode(d, p->text);
    std::string s = std::string("`") + directive + "`: ";
    // The names compared here must be spelled as in the directives list of lsp_hover. "window.text
    // =" has no test of its own and is what remains at the end.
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
        // For the caption and the text the last line wins, unlike the console and the window,
        // where the first does; hence "again later" here and "already" above.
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
    lsp_walk w = lsp_at_position(d, at, utf8);
    // The walk stops at the end of the text, so a position on a line beyond it comes back with a
    // smaller line and gets no hover.
    if (w.line != at.line)
        return nullptr;
    zb_u64 k = w.r;
    // The physical line as zbcheck reads it (up to LF), around byte k.
    const std::string& raw = lsp_raw(d);
    // The search starts one byte before k, so that a cursor on an LF belongs to the line it ends;
    // k of 0 is kept apart because k - 1 would wrap. In "ab\ncd", k = 4 finds the LF at 2 and the
    // line starts at 3, while k = 2 finds none and it starts at 0.
    size_t rs = k == 0 ? 0 : raw.rfind('\n', static_cast<size_t>(k) - 1);
    rs = rs == std::string::npos || k == 0 ? 0 : rs + 1;
    size_t re = raw.find('\n', static_cast<size_t>(k));
    if (re == std::string::npos)
        re = raw.size();
    if (re > rs && raw[re - 1] == '\r')
        --re;
    std::string raw_line = raw.substr(rs, re - rs);
    // The walk counts lines from 0, the plan from 1. This is the count at LF, which differs from
    // at.line when the text has lone CRs.
    zb_u64 line = w.raw_line + 1;
    // What the engine does with a directive under the cursor, then the
    // explanation of each finding there; the range is the first one's.
    std::string value;
    json where;
    static const char* const directives[] = {"func adminlock", "func console", "func window.new",
                                             "Title =", "window.text ="};
    for (const char* directive : directives) {
        size_t n = strlen(directive);
        // A line may hold the same directive more than once, so each occurrence is tried until one
        // covers k. at_byte counts from the line's start, so rs is added to compare it with k.
        for (size_t at_byte = raw_line.find(directive); at_byte != std::string::npos && value.empty();
             at_byte = raw_line.find(directive, at_byte + 1)) {
            if (k < rs + at_byte || k >= rs + at_byte + n)
                continue;
            value = directive_effect(d, directive, line, raw_line);
            where = raw_range(d, rs + at_byte, rs + at_byte + n, utf8);
        }
    }
    for (const zb_diagnostic& f : d->findings) {
        // The same widening to one byte as in lsp_diagnostic, so that the hover answers wherever
        // the finding is marked.
        zb_u64 length = f.length ? f.length : 1;
        if (f.line == 0 || k < f.raw_at || k >= f.raw_at + length)
            continue;
        char text[64];
        (void)snprintf(text, sizeof text, "**ZB%03d** ", f.code);
        if (!value.empty())
            value += "\n\n---\n\n";
        value += text + std::string(zb_code_title(f.code)) + "\n\n" + zb_code_explanation(f.code);
        if (where.is_null())
            where = raw_range(d, f.raw_at, f.raw_at + length, utf8);
    }
    // Nothing under the cursor: a JSON null, which the protocol takes as no hover.
    if (value.empty())
        return nullptr;
    return {{"contents", {{"kind", "markdown"}, {"value", value}}}, {"range", where}};
}
