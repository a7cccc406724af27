// The SARIF 2.1.0 format: one log, one run, for all the files of a run, as
// code-scanning services ingest it; where files and findings stand is in
// output_sarif_where.cpp. Columns are UTF-16 code units, which the log
// declares.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "output.h"
#include "sarif_where.h"
#include "suppress.h"
#include "links.h"
#include "unicode.h"

#ifndef ZEMBRA_VERSION
// Must be a string literal, quotes included: print_sarif pastes it onto "zbcheck " at compile
// time.
#define ZEMBRA_VERSION "0"
#endif

using json = nlohmann::json;

namespace {

// Results of every file added so far, in the order of the sarif_add calls. Nothing is printed
// until print_sarif, and nothing is cleared after it.
json g_results = json::array();
// Messages about the run rather than about a finding: unreadable files, broken configurations,
// paths outside the root, omitted findings and a capped result list. artifact_location appends
// here too, through the pointer it is given.
json g_notifications = json::array();

// Builds one rule for each entry of zb_codes, in table order. Results point into this list by
// position (ruleIndex is the code less 1), so the table must run from 1 upwards without gaps.
json rules()
{
    json list = json::array();
    for (const zb_code_info& code : zb_codes) {
        char id[16];
        (void)snprintf(id, sizeof id, "ZB%03d", code.number);
        std::string href = zbt::code_href(code.number);
        json rule = {{"id", id},
                     {"name", code.rule},
                     {"shortDescription", {{"text", code.title}}},
                     {"fullDescription", {{"text", code.explanation}}},
                     {"help", {{"text", code.explanation}}},
                     {"defaultConfiguration", {{"level", code.severity == ZB_NOTE ? "note" : "warning"}}}};
        // code_href gives an empty string when there is no documentation to link to; the property
        // is then left out rather than written empty.
        if (!href.empty())
            rule["helpUri"] = href;
        list.push_back(rule);
    }
    return list;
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
    // Only the low byte of the code goes into the hash.
    mix(static_cast<unsigned char>(d->code));
    for (size_t i = 0; i < d->excerpt_length; ++i)
        mix(d->excerpt[i]);
    // The caret goes in low byte first and stops at the last nonzero one: 0x105 mixes 05, then 01,
    // and a caret of 0 mixes nothing.
    for (size_t c = d->caret; c; c >>= 8)
        mix(static_cast<unsigned char>(c));
    mix(static_cast<unsigned char>(d->line == 0));
    char out[20];
    (void)snprintf(out, sizeof out, "%016llx", h);
    return out;
}

}  // namespace

// Turns one file's report into results. The root must be set before, since the file's location is
// worked out here and not when the log is printed. reread may be null: locate then falls back on
// the excerpt.
void sarif_add(const char* path, const zb_report* r, FILE* reread, const char* const* reasons)
{
    sarif::forget_file();
    json artifact = sarif::artifact_location(path, &g_notifications);
    // How often each fingerprint has come up in this file; it starts empty for each file.
    json counts = json::object();
    for (size_t i = 0; i < r->count; ++i) {
        const zb_diagnostic* d = &r->diagnostics[i];
        char id[16];
        (void)snprintf(id, sizeof id, "ZB%03d", d->code);
        json location = {{"physicalLocation", {{"artifactLocation", artifact}}}};
        json region;
        if (d->line != 0) {
            // A finding of length 0 is widened to one byte, so that its region is not empty.
            sarif::span s = sarif::locate(d, reread, d->column, d->length ? d->length : 1);
            region = {{"startLine", d->line}, {"startColumn", s.start}, {"endColumn", s.end}};
            if (!s.snippet.empty())
                region["snippet"] = {{"text", s.snippet}};
            if (!s.context.empty()) {
                json context = {{"startLine", d->line}, {"snippet", {{"text", s.context}}}};
                // A region with only a startLine stands for the whole line, so columns are needed
                // only when the window is cut out of a longer line. A context_start of 0 means the
                // window has no known columns.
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
        // Identical lines with the same finding share a hash, so a counter tells them apart: the
        // first ends in ":1", the second in ":2".
        int occurrence = counts.contains(print) ? counts[print].get<int>() + 1 : 1;
        counts[print] = occurrence;
        json result = {{"ruleId", id},
                       {"ruleIndex", d->code - 1},
                       {"level", d->severity == ZB_NOTE ? "note" : "warning"},
                       {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(d->message), strlen(d->message))}}},
                       {"locations", json::array({location})},
                       {"partialFingerprints", {{"zbcheck/v1", print + ":" + std::to_string(occurrence)}}}};
        // Unlike the finding's own length, the edit's is passed as it is: with length 0 at the
        // start of a character, start and end columns are equal, which makes the replacement a
        // pure insertion.
        if (d->has_edit && d->line != 0) {
            sarif::span e = sarif::locate(d, reread, d->edit_column, d->edit_length);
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
        if (d->suppressed) {
            // Silenced findings stay in the log with their justification. For those silenced by
            // configuration, zb_code confirms that the code is known before it indexes reasons;
            // with no reason given, a general wording is used.
            const char* why = d->suppressed == ZB_SILENCED_IN_FILE ? "a zbcheck: ignore comment in the script"
                              : d->suppressed == ZB_SILENCED_BY_RUN ? "the run's --ignore"
                              : reasons != nullptr && zb_code(d->code) != nullptr && reasons[d->code] != nullptr
                                  ? reasons[d->code]
                                  : "the configuration file";
            result["suppressions"] = json::array(
                {{{"kind", d->suppressed == ZB_SILENCED_IN_FILE ? "inSource" : "external"},
                  {"justification", zbt::as_unicode(reinterpret_cast<const unsigned char*>(why), strlen(why))}}});
        }
        g_results.push_back(result);
    }
    if (r->omitted != 0) {
        std::string text = omitted_text(r) + " of " + path + (r->omitted == 1 ? " is" : " are") +
                           " not shown: zbcheck keeps the first 1000 findings of a file";
        g_notifications.push_back({{"level", "warning"}, {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(text.data()), text.size())}}}});
    }
}

// error is an errno value, kept by the caller from the failed call. The file gets no results, only
// this notification.
void sarif_unreadable(const char* path, int error)
{
    // Path and system message may hold bytes that are not UTF-8, so the joined text goes through
    // as_unicode below.
    std::string text = std::string("cannot read ") + path + ": " + strerror(error);
    json location = {{"physicalLocation", {{"artifactLocation", sarif::artifact_location(path, &g_notifications)}}}};
    g_notifications.push_back(
        {{"level", "error"},
         {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(text.data()), text.size())}}},
         {"locations", json::array({location})}});
}

void sarif_unconfigured(const char* path)
{
    std::string text = std::string("not checked: the configuration that governs ") + path + " is broken";
    json location = {{"physicalLocation", {{"artifactLocation", sarif::artifact_location(path, &g_notifications)}}}};
    g_notifications.push_back(
        {{"level", "error"},
         {"message", {{"text", zbt::as_unicode(reinterpret_cast<const unsigned char*>(text.data()), text.size())}}},
         {"locations", json::array({location})}});
}

void sarif_root(const char* folder)
{
    sarif::set_root(folder);
}

namespace {

// Code scanning takes at most 25,000 results a run: beyond this many, the
// most severe are kept (warnings, then notes, then the silenced ones).
const size_t k_most_results = 20000;

// 0 for a warning, 1 for a note, 2 for anything silenced, whatever its level. Lower ranks are kept
// first.
int rank(const json& result)
{
    if (result.contains("suppressions"))
        return 2;
    return result["level"] == "warning" ? 0 : 1;
}

// Example: with 15000 warnings, 8000 notes and 500 silenced, the warnings leave room for 5000. The
// notes do not fit whole, so last is 1: every warning, the first 5000 notes and no silenced result
// stay.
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
    // The survivors keep their original order; they are not sorted by rank. The rank is taken
    // before the move, which empties the element.
    for (json& r : g_results) {
        int k = rank(r);
        if (k < last || (k == last && room > 0)) {
            if (k == last)
                --room;
            kept.push_back(std::move(r));
        }
    }
    char total[24], shown[24];
    // Moving elements out leaves the array's size as it was, so the old total can still be read
    // here, but not after the assignment below.
    std::string text = std::string(zb_u64_text(total, g_results.size())) + " results, of which the first " +
                       zb_u64_text(shown, k_most_results) +
                       " are given (warnings before notes, silenced ones last): code scanning takes at most 25000 a run";
    g_results = std::move(kept);
    g_notifications.push_back({{"level", "warning"}, {"message", {{"text", text}}}});
}

}  // namespace

void print_sarif(int status)
{
    // Has to come before the invocation is built: it may add a notification, and the JSON values
    // below are copies.
    cap_results();
    json driver = {{"name", "zbcheck"},
                   {"fullName", "zbcheck " ZEMBRA_VERSION},
                   {"version", ZEMBRA_VERSION},
                   {"semanticVersion", ZEMBRA_VERSION},
                   {"rules", rules()}};
    std::string home = zbt::home_url();
    if (!home.empty())
        driver["informationUri"] = home;
    // Status 2 is the one exit code that counts as a failed run; findings alone do not make it
    // unsuccessful.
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
    // With the default handler, dump throws on a string that is not UTF-8. Here bad bytes become
    // U+FFFD, which matters for texts not passed through as_unicode, such as the fix.
    std::string text = log.dump(2, ' ', false, json::error_handler_t::replace);
    // A C string is enough: JSON escapes control characters, so the text holds no NUL that would
    // cut it short.
    put(text.c_str());
    put("\n");
}
