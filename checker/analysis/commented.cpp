// Directives after a comment mark, which the engine obeys all the same
// (ZB025); findings whose effect a later line does again, which are notes;
// and the lone-CR finding, whose edit must reach every lone CR of its line.
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "scan.h"

namespace zbc {

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The line's first quoted string as the engine copies it, for a message.
const char* first_string(char* out, size_t out_size, const piece* pc)
{
    const char* open = strchr(pc->line, '"');
    const char* close = open ? strchr(open + 1, '"') : nullptr;
    if (close == nullptr)
        return nullptr;
    return shown(out, out_size, open + 1, static_cast<size_t>(close - open - 1), 40);
}

void report_commented(context* cx, const piece* pc, const phrase& ph, size_t at, const char* mark,
                      bool editable)
{
    // The fix writes the phrase's first letter in the other case: the line
    // reads as before, and the engine no longer sees the phrase. Where the
    // phrase stands once more on the line, before it (in quoted text, say)
    // or after it, one letter does not break it.
    char broken[24];
    (void)snprintf(broken, sizeof broken, "%s", ph.text);
    broken[0] = broken[0] >= 'a' ? static_cast<char>(broken[0] - 'a' + 'A')
                                 : static_cast<char>(broken[0] - 'A' + 'a');
    char fix[64];
    (void)snprintf(fix, sizeof fix, "write \"%s\", which the engine does not see", broken);
    bool once = editable && strstr(pc->line, ph.text) == pc->line + at &&
                strstr(pc->line + at + 1, ph.text) == nullptr;
    span s = once ? replacing(ph.length, at, ph.length, broken) : covering(ph.length);
    char seen[128];
    // The caption and the text are named with their string.
    bool named = ph.bit == HOLDS_TITLE || ph.bit == HOLDS_TEXT;
    const char* what = ph.bit == HOLDS_TITLE ? "caption" : "text";
    finding_mark before = mark_findings(cx);
    bool captioned = ph.bit == HOLDS_WINDOW && (pc->found & HOLDS_TITLE);
    // A window line with its caption does two things: the caption counts
    // too, unless it is the one shown before.
    int effect = captioned && strcmp(cx->file.scan.window_title, cx->file.title_before) != 0
                     ? HOLDS_WINDOW | HOLDS_TITLE
                     : ph.bit;
    if (captioned && first_string(seen, sizeof seen, pc) != nullptr)
        add_finding_at(&cx->store, pc->sl, at, s, ZB_COMMENTED, fix,
                       "\"%s\" follows the comment mark \"%s\", but the engine knows no comments: it "
                       "opens the window captioned \"%s\"",
                       ph.text, mark, seen);
    else if (!named)
        add_finding_at(&cx->store, pc->sl, at, s, ZB_COMMENTED, fix,
                       "\"%s\" follows the comment mark \"%s\", but the engine knows no comments: it %s%s",
                       ph.text, mark, directive_effect(ph.bit),
                       ph.bit == HOLDS_ADMINLOCK ? ": the script runs elevated" : "");
    else if (first_string(seen, sizeof seen, pc) != nullptr)
        add_finding_at(&cx->store, pc->sl, at, s, ZB_COMMENTED, fix,
                       "\"%s\" follows the comment mark \"%s\", but the engine knows no comments: it "
                       "sets the %s to \"%s\"",
                       ph.text, mark, what, seen);
    else
        add_finding_at(&cx->store, pc->sl, at, s, ZB_COMMENTED, fix,
                       "\"%s\" follows the comment mark \"%s\", but the engine knows no comments: it "
                       "makes the %s empty",
                       ph.text, mark, what);
    tag_effect(cx, before, effect);
}

}  // namespace

// A comment mark at byte j of the masked line: "//", "/*", "#" and "--"
// anywhere a word may begin (where a directive is meant, see mark_before);
// "'", ";", "::" and "rem" only at the line's start, where they begin a
// comment in the languages that use them (later on a line, "'" and ";" are
// more often text or a separator).
const char* comment_mark_at(const char* m, size_t j, size_t n, bool line_start)
{
    static const char* const anywhere[] = {"//", "/*", "--", "#"};
    static const char* const at_start[] = {"::", "'", ";"};
    // The cheap test first: the bytes a mark can begin with. The search
    // asks this at every place where a directive is meant.
    char c = m[j];
    if (!may_begin_mark(c, line_start))
        return nullptr;
    for (const char* mark : anywhere)
        if (strncmp(m + j, mark, strlen(mark)) == 0)
            return mark;
    if (!line_start)
        return nullptr;
    for (const char* mark : at_start)
        if (strncmp(m + j, mark, strlen(mark)) == 0)
            return mark;
    // "rem" and "@rem" in any letter case, as the command interpreter takes them.
    size_t at = m[j] == '@' ? j + 1 : j;
    if (at + 3 <= n && same_ignoring_case(m + at, "rem", 3) && (at + 3 == n || blank(m[at + 3])))
        return at == j ? "rem" : "@rem";
    return nullptr;
}

const char* mark_before(const context* cx, const piece* pc, size_t at, size_t* where)
{
    *where = 0;
    if (pc->continued && cx->carry.mark != nullptr)
        return cx->carry.mark;
    const char* m = pc->masked;
    size_t n = static_cast<size_t>(pc->end - pc->line);
    size_t s = 0;
    if (pc->first && !pc->continued && n >= 3 && memcmp(pc->line, "\xef\xbb\xbf", 3) == 0)
        s = 3;  // the UTF-8 byte-order mark
    s = skip_blanks(m, s, at);
    // Later on the line a mark counts where a directive is meant: after the
    // directives, near misses and strings the line begins with, not after
    // a word of prose ("words -- func console").
    const unsigned char* um = reinterpret_cast<const unsigned char*>(m);
    for (size_t j = s; j < at; ++j) {
        // Past the first place only these three bytes can begin a mark.
        if (j > s && (j += find_any(um + j, at - j, '/', '#', '-')) >= at)
            break;
        char c = m[j];
        bool start = j == s && !pc->continued;
        if (!may_begin_mark(c, start))
            continue;
        if (j > s && blank_before(m, j) == 0)
            continue;
        const char* mark = comment_mark_at(m, j, n, start);
        if (mark != nullptr && (j == s || intended_at(cx, pc, j))) {
            *where = j;
            return mark;
        }
    }
    return nullptr;
}

int check_commented(context* cx, const piece* pc)
{
    size_t n = static_cast<size_t>(pc->end - pc->line);
    // The line's first comment mark: a directive after it is commented out.
    size_t mark_at_index = 0;
    const char* mark = mark_before(cx, pc, n, &mark_at_index);
    int after_mark = 0;
    for (const phrase& ph : k_phrases) {
        if (!(pc->outside & ph.bit))
            continue;
        size_t at = static_cast<size_t>(strstr(pc->masked, ph.text) - pc->masked);
        if (mark == nullptr || at < mark_at_index) {
            zb_u64* plain = ph.bit == HOLDS_CONSOLE  ? &cx->file.console_plain_line
                            : ph.bit == HOLDS_WINDOW ? &cx->file.window_plain_line
                                                     : nullptr;
            if (plain != nullptr && *plain == 0)
                *plain = pc->sl->line;
            continue;
        }
        after_mark |= ph.bit;
    }
    for (const phrase& ph : k_phrases) {
        // Only what acts: "func adminlock" in the first scanner line,
        // "Title =" on a window line, told with the window when that is
        // commented out too (broken, it takes the caption with it).
        if (!(after_mark & ph.bit) || (ph.bit == HOLDS_ADMINLOCK && !pc->first) ||
            (ph.bit == HOLDS_TITLE && (!(pc->found & HOLDS_WINDOW) || (after_mark & HOLDS_WINDOW))))
            continue;
        // Broken, the window would leave a "Title =" before the mark
        // without its window (ZB005): no edit then.
        bool editable = !(ph.bit == HOLDS_WINDOW && (pc->outside & HOLDS_TITLE) && !(after_mark & HOLDS_TITLE));
        size_t at = static_cast<size_t>(strstr(pc->masked, ph.text) - pc->masked);
        report_commented(cx, pc, ph, at, mark, editable);
    }
    if (pc->found & HOLDS_TEXT)
        cx->file.text_commented = (after_mark & HOLDS_TEXT) != 0;
    // A comment mark goes on into the next piece of the line.
    cx->carry.mark = pc->next != nullptr ? mark : nullptr;
    return after_mark;
}

namespace {

int effect_index(int effect)
{
    switch (effect) {
    case HOLDS_CONSOLE:
        return 0;
    case HOLDS_WINDOW:
        return 1;
    case HOLDS_TITLE:
        return 2;
    case HOLDS_TEXT:
        return 3;
    default:
        return -1;
    }
}

// n open findings past the cap of a code on a line become notes.
void past_notes(context* cx, int code, zb_u64 line, zb_u64 n, bool waiting)
{
    zb_report* r = cx->store.report;
    r->warnings -= n;
    r->omitted_notes[code] += n;
    zb_omitted_count* w = waiting ? zb_suppress_waiting(cx->store.silencing, line, code) : nullptr;
    if (w != nullptr)
        w->notes += n;
}

// Of the waiting findings, those of lines before line: how many, taken off.
zb_u64 take_before(zb_pending* p, zb_u64 line)
{
    zb_u64 n = 0;
    if (p->count == 0 || p->first_line >= line)
        return 0;
    if (p->last_line < line) {
        n = p->count;
        *p = zb_pending{};
        return n;
    }
    // Later lines decided for all but the last line's: they are the rest.
    n = p->count - p->at_last;
    *p = {p->at_last, p->last_line, p->at_last, p->last_line, p->at_last};
    return n;
}

// The first line that asks for the console or the window outside a
// comment, else the first that asks at all (0: none), and whether that is
// final: the first plain one is.
zb_u64 other_asking(const context* cx, int e, bool* final)
{
    zb_u64 plain = e == 0 ? cx->file.console_plain_line : cx->file.window_plain_line;
    *final = plain != 0;
    if (plain != 0)
        return plain;
    return e == 0 ? cx->store.report->plan.console_line : cx->store.report->plan.window_line;
}

// What the lines read so far decide for the waiting findings of earlier
// lines (those of the line at hand may still be silenced by its comment):
// a caption or text set again later, a plain line that asks for the
// console or the window.
void decide_waiting(context* cx, int e, zb_u64 line)
{
    const zb_plan* plan = &cx->store.report->plan;
    zb_u64 upto = 0;
    if (e >= 2) {
        upto = e == 2 ? plan->title_line : plan->text_line;
    } else {
        bool final = false;
        zb_u64 other = other_asking(cx, e, &final);
        if (!final)
            return;
        // Waiting since before that line was read: none on a later one.
        upto = other;
    }
    if (upto > line)
        upto = line;
    zb_suppress_silence_passed(cx->store.silencing, cx->store.report, 0);
    for (int code = 1; code < ZB_CODE_SLOTS; ++code) {
        zb_pending* p = &cx->store.silencing->pending[e][code];
        zb_u64 n = take_before(p, upto);
        if (n != 0)
            past_notes(cx, code, 0, n, false);
    }
}

}  // namespace

void tag_effect(context* cx, const finding_mark& before, int effect)
{
    zb_report* r = cx->store.report;
    for (size_t i = before.count; i < r->count; ++i)
        r->diagnostics[i].effect = effect;
    int e = effect_index(effect);
    if (e < 0 || cx->store.counted_total == before.counted)
        return;
    decide_waiting(cx, e, cx->store.counted[(cx->store.counted_total - 1) % ZB_COUNTED_RECENT].line);
    zb_u64 from = cx->store.counted_total - before.counted > ZB_COUNTED_RECENT ? cx->store.counted_total - ZB_COUNTED_RECENT
                                                                         : before.counted;
    for (zb_u64 i = from; i < cx->store.counted_total; ++i) {
        const counted_finding* c = &cx->store.counted[i % ZB_COUNTED_RECENT];
        if (!c->open || zb_code(c->code) == nullptr)
            continue;
        bool final = false;
        zb_u64 other = e < 2 ? other_asking(cx, e, &final) : 0;
        if (final) {
            // As demote_repeated_effects: another line asks for it too.
            if (other != c->line)
                past_notes(cx, c->code, c->line, 1, true);
            continue;
        }
        // Later lines decide.
        zb_pending* p = &cx->store.silencing->pending[e][c->code];
        if (p->count == 0)
            *p = {0, c->line, 0, c->line, 0};
        if (c->line != p->last_line) {
            p->last_line = c->line;
            p->at_last = 0;
        }
        ++p->count;
        ++p->at_last;
        if (c->line == p->first_line)
            ++p->at_first;
        zb_omitted_count* w = zb_suppress_waiting(cx->store.silencing, c->line, c->code);
        if (w != nullptr)
            ++w->pending[e];
    }
}

void make_note(context* cx, const finding_mark& before)
{
    zb_report* r = cx->store.report;
    if (r->count > before.count) {
        zb_diagnostic* d = &r->diagnostics[r->count - 1];
        if (d->severity == ZB_WARNING) {
            d->severity = ZB_NOTE;
            --r->warnings;
        }
    } else if (cx->store.counted_total > before.counted) {
        // Past the cap it was counted as a warning.
        const counted_finding* c = &cx->store.counted[(cx->store.counted_total - 1) % ZB_COUNTED_RECENT];
        if (c->open && zb_code(c->code) != nullptr)
            past_notes(cx, c->code, c->line, 1, true);
    }
}

// At the end, for the findings past the cap that still wait: as
// demote_repeated_effects decides for the kept ones.
void demote_past_effects(context* cx)
{
    // Every line's comments are read: the counts they silence are taken
    // first, so that a note is never taken off the warnings twice.
    zb_suppress_silence_passed(cx->store.silencing, cx->store.report, 1);
    const zb_plan* plan = &cx->store.report->plan;
    for (int e = 0; e < ZB_EFFECTS; ++e)
        for (int code = 1; code < ZB_CODE_SLOTS; ++code) {
            zb_pending* p = &cx->store.silencing->pending[e][code];
            if (p->count == 0)
                continue;
            zb_u64 n = 0;
            if (e >= 2) {
                n = take_before(p, e == 2 ? plan->title_line : plan->text_line);
                if (e == 3 && !plan->window)
                    n += p->count;  // no window shows it
            } else {
                bool final = false;
                zb_u64 other = other_asking(cx, e, &final);
                // The first that asks is on the first of their lines or
                // before; a first plain one on the last of them or after.
                if (other != 0)
                    n = p->count - (other == p->first_line ? p->at_first : other == p->last_line ? p->at_last : 0);
            }
            *p = zb_pending{};
            if (n != 0)
                past_notes(cx, code, 0, n, false);
        }
}

void demote_repeated_effects(context* cx)
{
    demote_past_effects(cx);
    zb_report* r = cx->store.report;
    const zb_plan* plan = &r->plan;
    char number[24];
    for (size_t i = 0; i < r->count; ++i) {
        zb_diagnostic* d = &r->diagnostics[i];
        if (d->code == ZB_LONE_CR && cx->reader->lone_cr_elsewhere)
            d->has_edit = 0;
        if (d->effect == 0 || d->severity != ZB_WARNING)
            continue;
        // Why the line's effect does not show: another line does it too.
        char why[64] = "";
        zb_u64 other = 0;
        switch (d->effect) {
        case HOLDS_CONSOLE:
        case HOLDS_WINDOW:
            // Another line asks outside comments, or an earlier one asks
            // at all: the first that asks is the one to warn about.
            other = d->effect == HOLDS_CONSOLE ? cx->file.console_plain_line : cx->file.window_plain_line;
            if (other == 0)
                other = d->effect == HOLDS_CONSOLE ? plan->console_line : plan->window_line;
            if (other != 0 && other != d->line)
                (void)snprintf(why, sizeof why, "; line %s asks for it too", zb_u64_text(number, other));
            break;
        case HOLDS_WINDOW | HOLDS_TITLE: {
            // The window asked for elsewhere is not enough: the caption is
            // this line's until a later line sets it again.
            other = cx->file.window_plain_line != 0 ? cx->file.window_plain_line : plan->window_line;
            char line_number[24];
            if (other != 0 && other != d->line && plan->title_line > d->line)
                (void)snprintf(why, sizeof why, "; line %s asks for it too, line %s sets the caption again",
                               zb_u64_text(number, other), zb_u64_text(line_number, plan->title_line));
            else if (other != 0 && other != d->line) {
                size_t used = strlen(d->message);
                (void)snprintf(d->message + used, sizeof d->message - used,
                               "; line %s asks for the window too, but not for this caption",
                               zb_u64_text(number, other));
            }
            break;
        }
        case HOLDS_TITLE:
        case HOLDS_TEXT:
            other = d->effect == HOLDS_TITLE ? plan->title_line : plan->text_line;
            if (other > d->line)
                (void)snprintf(why, sizeof why, "; line %s sets the %s again", zb_u64_text(number, other),
                               d->effect == HOLDS_TITLE ? "caption" : "text");
            else if (d->effect == HOLDS_TEXT && !plan->window)
                (void)snprintf(why, sizeof why, "; no window shows it");
            break;
        default:
            break;
        }
        if (why[0] == '\0')
            continue;
        d->severity = ZB_NOTE;
        --r->warnings;
        size_t used = strlen(d->message);
        (void)snprintf(d->message + used, sizeof d->message - used, "%s", why);
    }
}

void report_lone_cr(context* cx, int at_end)
{
    zb_reader* r = cx->reader;
    zb_u64 from = cx->lone_cr.at;
    // The rest of the line is looked at while it is in the ring: a line
    // that goes on further gets no edit.
    const zb_u64 look = 2048;
    if (!at_end && r->line == cx->lone_cr.line && r->pos < from + look)
        return;
    cx->lone_cr.pending = 0;
    zb_u64 limit = r->pos;
    if (r->text_ended && r->ctrl_z_at < limit)
        limit = r->ctrl_z_at;
    // The line's end, and its last lone CR: one whose run of CRs is
    // followed by something other than a line end or the end of the text.
    zb_u64 end = limit;
    bool ends = at_end || (r->text_ended && r->ctrl_z_at <= r->pos);
    for (zb_u64 o = from; o < limit; ++o)
        if (r->ring[o % ZB_RING] == '\n') {
            end = o;
            ends = true;
            break;
        }
    if (r->pos - from > ZB_RING)
        ends = false;  // cannot happen: reported before the ring turns
    zb_u64 last = from;
    for (zb_u64 o = from; ends && o < end; ++o) {
        if (r->ring[o % ZB_RING] != '\r')
            continue;
        zb_u64 k = o;
        while (k < end && r->ring[k % ZB_RING] == '\r')
            ++k;
        if (k < end)
            last = k - 1;
        o = k;
    }
    zb_diagnostic d;
    zb_u64 column = from - cx->lone_cr.line_start + 1;
    make_finding(&d, cx->lone_cr.line, column, from, ZB_LONE_CR, "save with CR LF or LF line ends",
                 "a lone CR ends no line for the engine: the lines around it are one scanner line");
    size_t crs = 0;
    for (zb_u64 o = from; ends && o <= last && o - from < sizeof d.edit_text; ++o) {
        crs += r->ring[o % ZB_RING] == '\r';
        if (r->ring[o % ZB_RING] == 0)
            ends = false;  // the edit's text is NUL-terminated
    }
    // Every CR of the stretch is lone (none stands right before the LF),
    // and each becomes CR LF; a lone CR on a later line keeps the finding,
    // so then the edit would not fix it (demote_repeated_effects drops it).
    if (ends && last - from < sizeof d.edit_text && last - from + 1 + crs < sizeof d.edit_text) {
        size_t t = 0;
        for (zb_u64 o = from; o <= last; ++o) {
            unsigned char c = r->ring[o % ZB_RING];
            d.edit_text[t++] = static_cast<char>(c);
            if (c == '\r')
                d.edit_text[t++] = '\n';
        }
        d.edit_text[t] = '\0';
        d.has_edit = 1;
        d.edit_column = column;
        d.edit_length = last - from + 1;
    }
    store_finding(&cx->store, &d, 1);
}

}  // namespace zbc
