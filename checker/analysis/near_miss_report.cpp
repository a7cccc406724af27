// The findings of near misses as they are shown: message, excerpt and the
// edit that writes the directive.
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "near_miss.h"

namespace zbc {

namespace {

// Each finding's fix is an edit that replaces the written text, from..from
// + n of the piece, by the directive. That edit, unless the line's first double quote stands before the near
// miss: "window.text =" there would take that string, not its own (ZB006),
// so the edit starts a line for it; "Title =" cannot leave its window line,
// and a directive with no string of its own after it would take the one
// before: no edit then. Nor for "func adminlock" past the first scanner line.
span near_miss_edit(const piece* pc, size_t length, size_t from, size_t n, const char* directive,
                    char (&text)[24])
{
    // "func adminlock" counts only in the first scanner line: written
    // right anywhere else, it would do nothing (ZB004).
    if (!pc->first && strcmp(directive, "func adminlock") == 0)
        return covering(length);
    // The window mended would make a "Title =" count that its writer
    // commented out after it ("func windw.new # Title = ..."): no edit then.
    if (directive[0] == 'f' && directive[5] == 'w' && (pc->found & HOLDS_TITLE)) {
        size_t title = directive_index(pc, "Title =");
        size_t end = static_cast<size_t>(pc->end - pc->line);
        for (size_t j = from + n; j < title; ++j)
            if (blank_before(pc->masked, j) != 0 && comment_mark_at(pc->masked, j, end, false) != nullptr)
                return covering(length);
    }
    const char* quote = strchr(pc->line, '"');
    bool string_directive = directive[0] != 'f';
    if (!string_directive || quote == nullptr || quote >= pc->line + from)
        return replacing(length, from, n, directive);
    if (directive[0] == 'T')
        return covering(length);
    // On its own line the string after it is the line's first: only a plain
    // one, which gives no finding there (closed, at most 255 bytes, ASCII,
    // no double quote after it).
    const char* open = strchr(pc->line + from + n, '"');
    const char* close = open ? strchr(open + 1, '"') : nullptr;
    if (close == nullptr || close - open - 1 > 255 || strchr(close + 1, '"') != nullptr)
        return covering(length);
    for (const char* c = open; c < close; ++c)
        if (static_cast<unsigned char>(*c) >= 0x80)
            return covering(length);
    // Nor where the new line would take a directive with it.
    for (const phrase& ph : k_phrases)
        if (strstr(pc->line + from, ph.text) != nullptr)
            return covering(length);
    size_t start = from;
    while (start > 0 && (pc->line[start - 1] == ' ' || pc->line[start - 1] == '\t'))
        --start;
    (void)snprintf(text, sizeof text, "\n%s", directive);
    return replacing(length, start, from + n - start, text);
}

}  // namespace

void report_case_shown(context* cx, const piece* pc, size_t at, size_t from, size_t n,
                       const char* directive, const char* fix, bool one_space)
{
    char seen[128];
    char text[24];
    shown(seen, sizeof seen, pc->line + from, n, 40);
    add_finding_at(&cx->store, pc->sl, at, near_miss_edit(pc, from + n - at, from, n, directive, text), ZB_CASE, fix,
                   "\"%s\" is not a directive: letter case differs from \"%s\"%s", seen, directive,
                   one_space ? "" : ", and so do the blanks");
}

void report_blanks_shown(context* cx, const piece* pc, size_t from, size_t n, const char* directive,
                         const char* fix, const char* where)
{
    char seen[128];
    char text[24];
    shown(seen, sizeof seen, pc->line + from, n, 40);
    add_finding_at(&cx->store, pc->sl, from, near_miss_edit(pc, n, from, n, directive, text), ZB_BLANKS, fix,
                   "\"%s\" is not a directive: \"%s\" has exactly one blank %s", seen, directive, where);
}

void report_misspelt_shown(context* cx, const piece* pc, size_t at, size_t from, size_t n,
                           const char* directive, const char* name, const char* fix, spelling how)
{
    char seen[128];
    char text[24];
    shown(seen, sizeof seen, pc->line + from, n, 40);
    span s = near_miss_edit(pc, from + n - at, from, n, directive, text);
    switch (how) {
    case spelling::func_word:
        add_finding_at(&cx->store, pc->sl, at, s, ZB_MISSPELT, fix,
                       "\"%s\" is not a directive: the word before the name is almost \"func\"", seen);
        break;
    case spelling::name:
        add_finding_at(&cx->store, pc->sl, at, s, ZB_MISSPELT, fix,
                       "\"%s\" is not a directive: the name is almost \"%s\"", seen, name);
        break;
    case spelling::one_word:
        add_finding_at(&cx->store, pc->sl, at, s, ZB_MISSPELT, fix,
                       "\"%s\" is not a directive: the name is one word, \"%s\"", seen, name);
        break;
    case spelling::incomplete:
        add_finding_at(&cx->store, pc->sl, at, s, ZB_MISSPELT, fix,
                       "\"%s\" is not a directive: the name is \"%s\"", seen, name);
        break;
    }
}

// "Title: " before the quote becomes "Title = ".
void report_no_equals_shown(context* cx, const piece* pc, size_t from, size_t word, size_t quote,
                            const char* directive, const char* fix, bool colon)
{
    char seen[128];
    char replacement[24];
    size_t shown_end = quote;
    while (shown_end > from + word && (pc->line[shown_end - 1] == ' ' || pc->line[shown_end - 1] == '\t'))
        --shown_end;
    shown(seen, sizeof seen, pc->line + from, shown_end - from, 40);
    char text[24];
    span s = near_miss_edit(pc, shown_end - from, from, quote - from, directive, text);
    bool own_line = s.edit_text != nullptr && s.edit_text[0] == '\n';
    (void)snprintf(replacement, sizeof replacement, "%s%s ", own_line ? "\n" : "", directive);
    if (s.has_edit)
        s.edit_text = replacement;
    add_finding_at(&cx->store, pc->sl, from, s,
                   ZB_NO_EQUALS, fix, "\"%s\" is not a directive: \"%s\" needs its \"=\"%s", seen,
                   directive, colon ? ", not \":\"" : "");
}

}  // namespace zbc
