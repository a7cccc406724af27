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
        list.push_back({{"id", id},
                        {"name", rule_name(code)},
                        {"shortDescription", {{"text", zb_code_title(code)}}},
                        {"fullDescription", {{"text", zb_code_explanation(code)}}},
                        {"help", {{"text", zb_code_explanation(code)}}},
                        {"helpUri", href},
                        {"defaultConfiguration", {{"level", note ? "note" : "warning"}}}});
    }
    return list;
}

// The URI of a path relative to the run's folder: its bytes percent-encoded
// where a URI may not hold them, backslashes as slashes.
std::string relative_uri(const char* path)
{
    std::string uri;
    const char* p = path;
    while (p[0] == '.' && (p[1] == '/' || p[1] == '\\'))
        p += 2;
    for (; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\')
            uri += '/';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 strchr("-._~/!$&'()*+,;=:@", c) != nullptr)
            uri += static_cast<char>(c);
        else {
            char hex[4];
            (void)snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

// Where a finding stands in UTF-16 units: the physical line's bytes up to
// the end of what it concerns, read again from the file (or taken from the
// excerpt of standard input, which holds the line's start when not cut).
struct span {
    zb_u64 start, end;  // columns from 1, end exclusive
    std::string snippet;
    std::string line_text;  // the bytes of the line read, as Unicode
};

span locate(const zb_diagnostic* d, FILE* reread, zb_u64 from_column, zb_u64 length)
{
    span s;
    zb_u64 before = from_column - 1;
    std::string bytes;  // the physical line, without its line end
    bool have = false;
    const zb_u64 most = 1u << 20;  // longer lines count a byte a unit
    if (reread != nullptr && before + length < most) {
        zb_u64 line_start = d->raw_at - (d->column - 1);
        // fseek takes a long, 32 bits on Windows: a line past 2 GiB is
        // taken from the excerpt instead.
        if (line_start <= 0x7fffffffu && fseek(reread, static_cast<long>(line_start), SEEK_SET) == 0) {
            int c = 0;
            while (bytes.size() < most && (c = getc(reread)) != EOF && c != '\n')
                bytes += static_cast<char>(c);
            if (!bytes.empty() && bytes.back() == '\r')
                bytes.pop_back();
            have = bytes.size() >= before + length && bytes.size() < most;
        }
    }
    if (!have && !d->cut_before && !d->cut_after && d->excerpt_length >= before + length) {
        bytes.assign(reinterpret_cast<const char*>(d->excerpt), d->excerpt_length);
        have = true;
    }
    if (!have) {  // a byte a unit
        s.start = from_column;
        s.end = from_column + length;
        return s;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    bool utf8 = zbt::is_utf8(p, bytes.size());
    s.start = 1 + zbt::utf16_units(p, static_cast<size_t>(before), utf8);
    s.end = s.start + zbt::utf16_units(p + before, static_cast<size_t>(length), utf8);
    s.snippet = utf8 ? bytes.substr(static_cast<size_t>(before), static_cast<size_t>(length))
                     : zbt::as_unicode(p + before, static_cast<size_t>(length));
    s.line_text = utf8 ? bytes : zbt::as_unicode(p, bytes.size());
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
    std::string uri = relative_uri(path);
    json counts = json::object();
    for (size_t i = 0; i < r->count; ++i) {
        const zb_diagnostic* d = &r->diagnostics[i];
        char id[16];
        (void)snprintf(id, sizeof id, "ZB%03d", d->code);
        json location = {{"physicalLocation",
                          {{"artifactLocation", {{"uri", uri}, {"uriBaseId", "SRCROOT"}}}}}};
        json region;
        if (d->line != 0) {
            span s = locate(d, reread, d->column, d->length ? d->length : 1);
            region = {{"startLine", d->line}, {"startColumn", s.start}, {"endColumn", s.end}};
            if (!s.snippet.empty())
                region["snippet"] = {{"text", s.snippet}};
            if (!s.line_text.empty())
                location["physicalLocation"]["contextRegion"] = {
                    {"startLine", d->line}, {"snippet", {{"text", s.line_text}}}};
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
                   json::array({{{"artifactLocation", {{"uri", uri}, {"uriBaseId", "SRCROOT"}}},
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
    json location = {{"physicalLocation",
                      {{"artifactLocation", {{"uri", relative_uri(path)}, {"uriBaseId", "SRCROOT"}}}}}};
    g_notifications.push_back(
        {{"level", "error"},
         {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(text.data()), text.size())}}},
         {"locations", json::array({location})}});
}

void print_sarif(int status)
{
    json driver = {{"name", "zbcheck"},
                   {"fullName", "zbcheck " ZEMBRA_VERSION},
                   {"version", ZEMBRA_VERSION},
                   {"semanticVersion", ZEMBRA_VERSION},
                   {"informationUri", zbt::home_url()},
                   {"rules", rules()}};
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
