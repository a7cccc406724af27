// The SARIF 2.1.0 format: one log, one run, for all the files of a run, as
// code-scanning services ingest it. Columns are UTF-16 code units of the
// line read as UTF-8 when it is well-formed UTF-8, else as Windows-1252
// (one unit a byte), which the log declares.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "output.h"
#include "suppress.h"
#include "text.h"

#ifndef ZEMBRA_VERSION
#define ZEMBRA_VERSION "0"
#endif

using json = nlohmann::json;

namespace {

json g_results = json::array();
json g_notifications = json::array();

// The rule's name: its title as one Pascal-case word ("UTF-8 bytes in the
// caption" as "Utf8BytesInTheCaption"), words of one letter left out.
std::string rule_name(int code)
{
    std::string name;
    std::string word;
    const char* title = zb_code_title(code);
    for (size_t i = 0;; ++i) {
        char c = title[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letter) {
            word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            continue;
        }
        if (c == '-' && !word.empty())
            continue;  // "UTF-8" is one word
        if (word.size() > 1) {
            if (word[0] >= 'a' && word[0] <= 'z')
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            name += word;
        }
        word.clear();
        if (c == '\0')
            break;
    }
    return name;
}

json rules()
{
    json list = json::array();
    for (int code = 1; code <= zb_last_code(); ++code) {
        char id[16];
        (void)snprintf(id, sizeof id, "ZB%03d", code);
        bool note = code == 16 || code == ZB_STALE;
        std::string href = zbt::code_href(code);
        json rule = {{"id", id},
                     {"name", rule_name(code)},
                     {"shortDescription", {{"text", zb_code_title(code)}}},
                     {"fullDescription", {{"text", zb_code_explanation(code)}}},
                     {"help", {{"text", zb_code_explanation(code)}}},
                     {"defaultConfiguration", {{"level", note ? "note" : "warning"}}}};
        if (!href.empty())
            rule["helpUri"] = href;
        list.push_back(rule);
    }
    return list;
}

// --- Where a file stands -----------------------------------------------------

std::string g_root;  // the folder the run started in, with "/" as separator, no "/" at the end

std::string slashes(const char* path)
{
    std::string out = path;
#ifdef _WIN32
    for (char& c : out)
        if (c == '\\')
            c = '/';
#endif
    return out;
}

bool absolute(const std::string& p)
{
#ifdef _WIN32
    bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
                 p[1] == ':' && p[2] == '/';
    return drive || (!p.empty() && p[0] == '/');
#else
    return !p.empty() && p[0] == '/';
#endif
}

bool same_prefix(const std::string& p, const std::string& root)
{
    if (root.empty() || p.size() <= root.size() || p[root.size()] != '/')
        return false;
    for (size_t i = 0; i < root.size(); ++i) {
        char a = p[i], b = root[i];
#ifdef _WIN32
        a = a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
        b = b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b;
#endif
        if (a != b)
            return false;
    }
    return true;
}

// A path's bytes percent-encoded where a URI may not hold them; a ":" too,
// which in a relative reference's first segment would read as a scheme.
std::string encoded(const std::string& path, bool keep_colon)
{
    std::string uri;
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            strchr("-._~/!$&'()*+,;=@", c) != nullptr || (c == ':' && keep_colon))
            uri += static_cast<char>(c);
        else {
            char hex[4];
            (void)snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

// Whether a relative path climbs out of the folder it is relative to.
bool climbs_out(const std::string& p)
{
    long depth = 0;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        std::string part = p.substr(start, end - start);
        if (part == "..")
            --depth;
        else if (!part.empty() && part != ".")
            ++depth;
        if (depth < 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::string g_outside_said;  // the paths already said to be outside the root, NUL-separated

// A file's artifactLocation: relative to SRCROOT, the folder the run started
// in; an absolute path outside it as a file: URI with no base (a base is
// for relative references only), which a scanning service cannot map to
// the repository: said in a notification, once a file.
json artifact_location(const char* path)
{
    std::string p = slashes(path);
    while (p.compare(0, 2, "./") == 0)
        p.erase(0, 2);
    if (absolute(p) && same_prefix(p, g_root))
        p.erase(0, g_root.size() + 1);
    if (!absolute(p)) {
        if (climbs_out(p) && g_outside_said.find(p + '\0') == std::string::npos) {
            g_outside_said += p + '\0';
            std::string text = p + " is outside the folder zbcheck was run in (SRCROOT): code scanning cannot place its results";
            g_notifications.push_back({{"level", "warning"}, {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(text.data()), text.size())}}}});
        }
        return {{"uri", encoded(p, false)}, {"uriBaseId", "SRCROOT"}};
    }
    if (g_outside_said.find(p + '\0') == std::string::npos) {
        g_outside_said += p + '\0';
        std::string text = p + " is outside the folder zbcheck was run in (SRCROOT): code scanning cannot place its results";
        g_notifications.push_back({{"level", "warning"}, {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(text.data()), text.size())}}}});
    }
    std::string uri = "file://";
    if (p.compare(0, 2, "//") == 0)  // \\server\share: the server is the authority
        return {{"uri", uri + encoded(p.substr(2), true)}};
    if (p[0] != '/')
        uri += '/';
    return {{"uri", uri + encoded(p, true)}};
}

// --- Where a finding stands ---------------------------------------------------

// One physical line read again from the file, streamed: whether it is
// well-formed UTF-8 and its length are found once a line; the UTF-16 units
// up to a byte are counted on from the last one asked for.
struct line_cursor {
    FILE* file = nullptr;
    zb_u64 start = ~0ull;  // raw offset of the line's first byte
    zb_u64 length = 0;     // without its line end
    bool utf8 = true;
    zb_u64 at = 0, units = 0;  // a byte of the line and the units before it
};

line_cursor g_line;

bool seek(FILE* f, zb_u64 offset)
{
    // fseek takes a long, 32 bits on Windows: a line past 2 GiB is taken from
    // the excerpt instead.
    return offset <= 0x7fffffffu && fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
}

bool open_line(FILE* f, zb_u64 start)
{
    if (g_line.file == f && g_line.start == start)
        return true;
    g_line = line_cursor();
    if (!seek(f, start))
        return false;
    // The length, and whether the bytes are UTF-8, a sequence at a time.
    unsigned char tail[4];
    size_t held = 0, want = 0;
    zb_u64 length = 0;
    bool utf8 = true;
    int c = 0;
    while ((c = getc(f)) != EOF && c != '\n') {
        ++length;
        if (!utf8)
            continue;
        if (held == 0) {
            want = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
            if (want == 0) {
                utf8 = false;
                continue;
            }
        }
        tail[held++] = static_cast<unsigned char>(c);
        if (held == want) {
            utf8 = zbt::utf8_length(tail, want) == want;
            held = 0;
        }
    }
    if (held != 0)
        utf8 = false;
    if (c == '\n' && length > 0) {
        // A CR before the LF ends the line with it.
        if (seek(f, start + length - 1) && getc(f) == '\r')
            --length;
    }
    g_line.file = f;
    g_line.start = start;
    g_line.length = length;
    g_line.utf8 = utf8;
    return true;
}

// UTF-16 units of the line's first n bytes.
zb_u64 units_to(zb_u64 n)
{
    if (!g_line.utf8)
        return n;
    if (n < g_line.at) {
        g_line.at = 0;
        g_line.units = 0;
    }
    if (!seek(g_line.file, g_line.start + g_line.at))
        return n;
    for (; g_line.at < n; ++g_line.at) {
        int c = getc(g_line.file);
        if (c == EOF)
            break;
        // A character counts at its lead byte; one of 4 bytes is 2 units.
        g_line.units += (c & 0xc0) != 0x80;
        g_line.units += c >= 0xf0;
    }
    return g_line.units;
}

// The line's bytes [from, to) as Unicode (at most a few hundred).
std::string text_of(zb_u64 from, zb_u64 to)
{
    std::string bytes;
    if (!seek(g_line.file, g_line.start + from))
        return bytes;
    for (zb_u64 i = from; i < to; ++i) {
        int c = getc(g_line.file);
        if (c == EOF)
            break;
        bytes += static_cast<char>(c);
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return g_line.utf8 ? bytes : zbt::as_unicode(p, bytes.size());
}

// Bounded windows, whatever the line's length: the bytes concerned as the
// snippet up to this many, and this many around them as the context.
const zb_u64 k_snippet = 256, k_context = 100;

struct span {
    zb_u64 start, end;  // columns from 1, end exclusive
    std::string snippet;
    zb_u64 context_start = 0, context_end = 0;  // columns; 0 when there is none
    bool context_whole = false;
    std::string context;
};

// The start of the character at byte i of a UTF-8 line, or i.
zb_u64 character_start(zb_u64 i)
{
    if (!g_line.utf8 || i == 0 || i >= g_line.length)
        return i;
    for (int back = 0; back < 3 && i > 0; ++back) {
        if (!seek(g_line.file, g_line.start + i))
            break;
        int c = getc(g_line.file);
        if ((c & 0xc0) != 0x80)
            break;
        --i;
    }
    return i;
}

// The end of the character that byte i - 1 of a UTF-8 line is part of.
zb_u64 character_end(zb_u64 i)
{
    if (!g_line.utf8 || !seek(g_line.file, g_line.start + i))
        return i;
    for (int ahead = 0; ahead < 3 && i < g_line.length; ++ahead, ++i)
        if ((getc(g_line.file) & 0xc0) != 0x80)
            break;
    return i;
}

span locate(const zb_diagnostic* d, FILE* reread, zb_u64 from_column, zb_u64 length)
{
    span s;
    zb_u64 before = from_column - 1;
    zb_u64 line_start = d->raw_at - (d->column - 1);
    if (reread != nullptr && open_line(reread, line_start) && g_line.length >= before + length) {
        // A region never splits a character: bytes concerned that begin or
        // end inside one (a string cut by the engine, ZB009) take it whole.
        zb_u64 end = character_end(before + length);
        before = character_start(before);
        length = end - before;
        s.start = 1 + units_to(before);
        s.end = 1 + units_to(before + length);
        if (length <= k_snippet)
            s.snippet = text_of(before, before + length);
        zb_u64 cs = character_start(before > k_context ? before - k_context : 0);
        zb_u64 ce = character_start(before + length + k_context < g_line.length ? before + length + k_context : g_line.length);
        s.context_whole = cs == 0 && ce == g_line.length;
        if (ce - cs <= 2 * k_context + k_snippet) {
            s.context_start = 1 + units_to(cs);
            s.context_end = 1 + units_to(ce);
            s.context = text_of(cs, ce);
        }
        return s;
    }
    if (!d->cut_before && !d->cut_after && d->excerpt_length >= before + length) {
        // Standard input: the excerpt holds the whole line.
        const unsigned char* p = d->excerpt;
        bool utf8 = zbt::is_utf8(p, d->excerpt_length);
        s.start = 1 + zbt::utf16_units(p, static_cast<size_t>(before), utf8);
        s.end = s.start + zbt::utf16_units(p + before, static_cast<size_t>(length), utf8);
        std::string bytes(reinterpret_cast<const char*>(p), d->excerpt_length);
        s.snippet = utf8 ? bytes.substr(static_cast<size_t>(before), static_cast<size_t>(length))
                         : zbt::as_unicode(p + before, static_cast<size_t>(length));
        s.context = utf8 ? bytes : zbt::as_unicode(p, bytes.size());
        s.context_whole = true;
        return s;
    }
    s.start = from_column;  // a byte a unit
    s.end = from_column + length;
    return s;
}

// A fingerprint that does not move with the lines around: the code, the
// excerpt of the finding's own line and the caret in it, hashed (FNV-1a).
std::string fingerprint(const zb_diagnostic* d)
{
    unsigned long long h = 0xcbf29ce484222325ull;
    auto mix = [&](unsigned char c) {
        h ^= c;
        h *= 0x100000001b3ull;
    };
    mix(static_cast<unsigned char>(d->code));
    for (size_t i = 0; i < d->excerpt_length; ++i)
        mix(d->excerpt[i]);
    for (size_t c = d->caret; c; c >>= 8)
        mix(static_cast<unsigned char>(c));
    mix(static_cast<unsigned char>(d->line == 0));
    char out[20];
    (void)snprintf(out, sizeof out, "%016llx", h);
    return out;
}

}  // namespace

void sarif_add(const char* path, const zb_report* r, FILE* reread)
{
    json artifact = artifact_location(path);
    json counts = json::object();
    for (size_t i = 0; i < r->count; ++i) {
        const zb_diagnostic* d = &r->diagnostics[i];
        char id[16];
        (void)snprintf(id, sizeof id, "ZB%03d", d->code);
        json location = {{"physicalLocation", {{"artifactLocation", artifact}}}};
        json region;
        if (d->line != 0) {
            span s = locate(d, reread, d->column, d->length ? d->length : 1);
            region = {{"startLine", d->line}, {"startColumn", s.start}, {"endColumn", s.end}};
            if (!s.snippet.empty())
                region["snippet"] = {{"text", s.snippet}};
            if (!s.context.empty()) {
                json context = {{"startLine", d->line}, {"snippet", {{"text", s.context}}}};
                if (!s.context_whole && s.context_start != 0) {
                    context["startColumn"] = s.context_start;
                    context["endColumn"] = s.context_end;
                }
                location["physicalLocation"]["contextRegion"] = context;
            }
        } else {
            region = {{"startLine", 1}};
        }
        location["physicalLocation"]["region"] = region;
        std::string print = fingerprint(d);
        int occurrence = counts.contains(print) ? counts[print].get<int>() + 1 : 1;
        counts[print] = occurrence;
        json result = {{"ruleId", id},
                       {"ruleIndex", d->code - 1},
                       {"level", d->severity == ZB_NOTE ? "note" : "warning"},
                       {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(d->message), strlen(d->message))}}},
                       {"locations", json::array({location})},
                       {"partialFingerprints", {{"zbcheck/v1", print + ":" + std::to_string(occurrence)}}}};
        if (d->has_edit && d->line != 0) {
            span e = locate(d, reread, d->edit_column, d->edit_length);
            json deleted = {{"startLine", d->line}, {"startColumn", e.start}, {"endColumn", e.end}};
            result["fixes"] = json::array(
                {{{"description", {{"text", d->fix}}},
                  {"artifactChanges",
                   json::array({{{"artifactLocation", artifact},
                                 {"replacements",
                                  json::array({{{"deletedRegion", deleted},
                                                {"insertedContent",
                                                 {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(d->edit_text), strlen(d->edit_text))}}}}})}}})}}});
        }
        if (d->suppressed)
            result["suppressions"] = json::array(
                {{{"kind", d->suppressed == ZB_SILENCED_IN_FILE ? "inSource" : "external"},
                  {"justification", d->suppressed == ZB_SILENCED_IN_FILE
                                        ? "a zbcheck: ignore comment in the script"
                                        : "the run's --ignore"}}});
        g_results.push_back(result);
    }
    if (r->omitted != 0) {
        char number[24];
        std::string text = std::string(zb_u64_text(number, r->omitted)) +
                           " more warnings of " + path + " are not shown: zbcheck keeps the first 1000 findings of a file";
        g_notifications.push_back({{"level", "warning"}, {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(text.data()), text.size())}}}});
    }
}

void sarif_unreadable(const char* path, int error)
{
    std::string text = std::string("cannot read ") + path + ": " + strerror(error);
    json location = {{"physicalLocation", {{"artifactLocation", artifact_location(path)}}}};
    g_notifications.push_back(
        {{"level", "error"},
         {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(text.data()), text.size())}}},
         {"locations", json::array({location})}});
}

void sarif_root(const char* folder)
{
    g_root = slashes(folder);
    while (g_root.size() > 1 && g_root.back() == '/')
        g_root.pop_back();
}

namespace {

// Code scanning takes at most 25,000 results a run: beyond this many, the
// most severe are kept (warnings, then notes, then the silenced ones).
const size_t k_most_results = 20000;

int rank(const json& result)
{
    if (result.contains("suppressions"))
        return 2;
    return result["level"] == "warning" ? 0 : 1;
}

void cap_results()
{
    if (g_results.size() <= k_most_results)
        return;
    size_t counts[3] = {0, 0, 0};
    for (const json& r : g_results)
        ++counts[rank(r)];
    // The lowest rank kept, and how many of it.
    int last = 0;
    size_t room = k_most_results;
    while (last < 2 && counts[last] < room) {
        room -= counts[last];
        ++last;
    }
    json kept = json::array();
    for (json& r : g_results) {
        int k = rank(r);
        if (k < last || (k == last && room > 0)) {
            if (k == last)
                --room;
            kept.push_back(std::move(r));
        }
    }
    char total[24], shown[24];
    std::string text = std::string(zb_u64_text(total, g_results.size())) + " results, of which the first " +
                       zb_u64_text(shown, k_most_results) +
                       " are given (warnings before notes, silenced ones last): code scanning takes at most 25000 a run";
    g_results = std::move(kept);
    g_notifications.push_back({{"level", "warning"}, {"message", {{"text", text}}}});
}

}  // namespace

void print_sarif(int status)
{
    cap_results();
    json driver = {{"name", "zbcheck"},
                   {"fullName", "zbcheck " ZEMBRA_VERSION},
                   {"version", ZEMBRA_VERSION},
                   {"semanticVersion", ZEMBRA_VERSION},
                   {"rules", rules()}};
    std::string home = zbt::home_url();
    if (!home.empty())
        driver["informationUri"] = home;
    json invocation = {{"executionSuccessful", status != 2}, {"exitCode", status}};
    if (!g_notifications.empty())
        invocation["toolExecutionNotifications"] = g_notifications;
    json run = {{"tool", {{"driver", driver}}},
                {"invocations", json::array({invocation})},
                {"originalUriBaseIds",
                 {{"SRCROOT", {{"description", {{"text", "the folder zbcheck was run in"}}}}}}},
                {"columnKind", "utf16CodeUnits"},
                {"results", g_results}};
    json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                {"version", "2.1.0"},
                {"runs", json::array({run})}};
    std::string text = log.dump(2, ' ', false, json::error_handler_t::replace);
    put(text.c_str());
    put("\n");
}
