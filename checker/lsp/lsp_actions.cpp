// The language server's code actions (lsp_doc.h): each finding's fix as an
// edit, and an action that silences it. A silencing action is offered only
// when the script with it, checked again, has that finding silenced, the
// same plan and no finding that was not there before: a comment can break
// the very thing it is meant to silence (a directive split over two lines),
// land where the engine reads nothing (after a Ctrl+Z) or push another
// comment out of the lines where it counts.
#include <cstdio>
#include <cstring>

#include "lsp_doc.h"
#include "suppress.h"

using json = nlohmann::json;

namespace {

// Checks of a changed script per request: each costs a whole check.
const int k_most_verified = 16;

const unsigned char* bytes_of(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

struct insertion {
    size_t at;           // raw offset
    std::string insert;  // the editor's text to insert there
};

// The raw line of a finding, [start, end) without its line end.
void raw_line_of(const std::string& raw, const zb_diagnostic* f, size_t* start, size_t* end)
{
    *start = static_cast<size_t>(f->raw_at - (f->column - 1));
    size_t lf = raw.find('\n', *start);
    *end = lf == std::string::npos ? raw.size() : lf;
    if (*end > *start && raw[*end - 1] == '\r')
        --*end;
}

// The end of a silencing comment in raw [from, to) (of the file-wide kind
// when file_wide), 0 when there is none.
size_t comment_end(const std::string& raw, size_t from, size_t to, bool file_wide)
{
    for (size_t i = from; i < to; ++i) {
        if (raw[i] != 'z')
            continue;
        int kind = ZB_SILENCE_UNKNOWN;
        size_t n = zb_suppression_length(bytes_of(raw) + i, to - i, &kind);
        // Only a comment of the same form takes one more code: the line's
        // own ("ignore"), never an ignore-next-line or a block's.
        if (n != 0 && kind == (file_wide ? ZB_SILENCE_FILE : ZB_SILENCE_LINE))
            return i + n;
    }
    return 0;
}

// Where the engine stops reading within [from, to): at a Ctrl+Z byte.
size_t text_end(const std::string& raw, size_t from, size_t to)
{
    size_t z = raw.find('\x1a', from);
    return z < to ? z : to;
}

bool line_action(const lsp_document* d, const zb_diagnostic* f, const char* code, insertion* out)
{
    const std::string& raw = lsp_raw(d);
    size_t start = 0, end = 0;
    raw_line_of(raw, f, &start, &end);
    size_t stop = text_end(raw, start, end);
    size_t after = comment_end(raw, start, stop, false);
    if (after != 0) {
        out->at = after;
        out->insert = std::string(", ") + code;
    } else {
        out->at = stop;
        out->insert = std::string(" // zbcheck: ignore ") + code;
    }
    return end - start + out->insert.size() <= 510;
}

// The editor's own line end: its first one, LF when it has none.
std::string text_eol(const std::string& text)
{
    size_t at = text.find_first_of("\r\n");
    if (at == std::string::npos || text[at] == '\n')
        return "\n";
    return text.compare(at, 2, "\r\n") == 0 ? "\r\n" : "\r";
}

bool file_action(const lsp_document* d, const char* code, insertion* out)
{
    const std::string& raw = lsp_raw(d);
    // A code added to an ignore-file comment of the first lines, where there
    // is one: a new line above it could push it out of them.
    size_t start = 0;
    for (int line = 0; line < ZB_IGNORE_FILE_LINES && start <= raw.size(); ++line) {
        size_t lf = raw.find('\n', start);
        size_t end = lf == std::string::npos ? raw.size() : lf;
        size_t content = end > start && raw[end - 1] == '\r' ? end - 1 : end;
        size_t after = comment_end(raw, start, text_end(raw, start, content), true);
        if (after != 0) {
            out->at = after;
            out->insert = std::string(", ") + code;
            return content - start + out->insert.size() <= 510;
        }
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    // Else a new first line, or a second when line 1 holds "func adminlock",
    // which counts only there.
    std::string eol = text_eol(d->text);
    std::string comment = std::string("// zbcheck: ignore-file ") + code;
    size_t lf = raw.find('\n');
    std::string first = raw.substr(0, lf);
    out->at = 0;
    out->insert = comment + eol;
    if (first.find("func adminlock") != std::string::npos) {
        if (lf != std::string::npos) {
            out->at = lf + 1;
        } else {
            out->at = first.size() - (!first.empty() && first.back() == '\r');
            out->insert = eol + comment;
        }
    }
    return true;
}

// The script with the insertion, checked again: the finding's code has
// more findings silenced, no code more findings open, the plan is the same.
bool silences(const lsp_document* d, int code, const insertion& in)
{
    const std::string& raw = lsp_raw(d);
    std::string bytes;
    (void)lsp_derive(in.insert, d->cp1252, d->eol, &bytes);
    std::string changed = raw.substr(0, in.at) + bytes + raw.substr(in.at);
    lsp_document probe;
    probe.path = d->path;
    probe.choice = d->choice;
    probe.text = std::move(changed);
    lsp_check(&probe);
    if (probe.silenced_by_code[code] <= d->silenced_by_code[code] || probe.omitted > d->omitted)
        return false;
    for (int c = 0; c < ZB_CODE_SLOTS; ++c)
        if (probe.open_by_code[c] > d->open_by_code[c])
            return false;
    const zb_plan& a = d->plan;
    const zb_plan& b = probe.plan;
    return a.refused == b.refused && a.elevation == b.elevation && a.console == b.console &&
           a.window == b.window && strcmp(a.title, b.title) == 0 && strcmp(a.text, b.text) == 0;
}

json insertion_edit(const lsp_document* d, const insertion& in, int utf8)
{
    json at = lsp_position_json(lsp_at_raw(d, in.at, 0), utf8);
    return {{"range", {{"start", at}, {"end", at}}}, {"newText", in.insert}};
}

}  // namespace

json lsp_code_actions(const lsp_document* d, lsp_position start, lsp_position end, int utf8)
{
    json actions = json::array();
    int verified = 0;
    for (const zb_diagnostic& f : d->findings) {
        zb_u64 line = f.line ? lsp_at_raw(d, f.raw_at, 0).line : 0;
        if (line < start.line || line > end.line)
            continue;
        char code[16];
        (void)snprintf(code, sizeof code, "ZB%03d", f.code);
        json diag = json::array({lsp_diagnostic(d, &f, utf8)});
        if (f.has_edit && f.line) {
            zb_u64 from = f.raw_at - (f.column - 1) + (f.edit_column - 1);
            json edit = {{"range", {{"start", lsp_position_json(lsp_at_raw(d, from, 0), utf8)},
                                    {"end", lsp_position_json(lsp_at_raw(d, from + f.edit_length, 1), utf8)}}},
                         {"newText", lsp_unicode(d, f.edit_text)}};
            actions.push_back({{"title", "Fix: " + lsp_unicode(d, f.fix)},
                               {"kind", "quickfix"},
                               {"diagnostics", diag},
                               {"isPreferred", true},
                               {"edit", {{"changes", {{d->uri, json::array({edit})}}}}}});
        }
        // A stale comment's note is mended by its fix, never silenced.
        if (f.code == ZB_STALE)
            continue;
        // On the finding's line, else for the whole file; never one that
        // would push a line past 510 bytes, which would change what the
        // engine reads, and only one that does what it says.
        insertion in;
        bool whole = f.line == 0;
        bool found = false;
        if (!whole && line_action(d, &f, code, &in) && verified < k_most_verified) {
            ++verified;
            found = silences(d, f.code, in);
        }
        if (!found) {
            whole = true;
            found = file_action(d, code, &in) && verified < k_most_verified && (++verified, silences(d, f.code, in));
        }
        if (!found)
            continue;
        actions.push_back({{"title", std::string("Silence ") + code + (whole ? " in this file" : " on this line")},
                           {"kind", "quickfix"},
                           {"diagnostics", diag},
                           {"edit", {{"changes", {{d->uri, json::array({insertion_edit(d, in, utf8)})}}}}}});
    }
    return actions;
}
