// Silencing applied (suppress.h): what the comments and the run's --ignore
// silence among the findings kept and the ones only counted past the cap,
// and the notes for the names that silence nothing.

#include "suppress.h"

#include "internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool listed(const int* codes, int code)
{
    for (; codes != nullptr && *codes != 0; ++codes)
        if (*codes == code)
            return true;
    return false;
}

// Whether a comment's form reaches a finding on line (0: the file as a
// whole). The next line's and a block's never reach the comment's own line:
// what the engine does there is said, whatever the comment silences.
bool covers(const zb_suppression* it, zb_u64 line)
{
    switch (it->kind) {
    case ZB_SILENCE_LINE:
        return line != 0 && it->line == line;
    case ZB_SILENCE_FILE:
        return it->line <= ZB_IGNORE_FILE_LINES;
    case ZB_SILENCE_NEXT:
        return line != 0 && it->line + 1 == line;
    case ZB_SILENCE_START:
        return line > it->line && (it->block_end == 0 || line < it->block_end);
    default:
        return false;
    }
}

bool room_for_one(zb_report* r)
{
    if (r->count < r->capacity)
        return true;
    size_t capacity = r->capacity ? r->capacity * 2 : 16;
    void* grown = realloc(r->diagnostics, capacity * sizeof *r->diagnostics);
    if (grown == nullptr) {
        r->out_of_memory = 1;
        return false;
    }
    r->diagnostics = static_cast<zb_diagnostic*>(grown);
    r->capacity = capacity;
    return true;
}

// The note for a name of a comment that silenced nothing.
void add_stale(zb_report* r, const zb_suppression* it, int k, size_t sequence)
{
    if (!room_for_one(r))
        return;
    zb_diagnostic* d = &r->diagnostics[r->count++];
    memset(d, 0, sizeof *d);
    d->line = it->line;
    d->column = it->column;
    d->raw_at = it->raw_at;
    d->length = it->length ? it->length : 1;
    d->severity = ZB_NOTE;
    d->code = ZB_STALE;
    d->sequence = sequence;
    const char* word = it->keyword;
    char line[24];
    if (it->kind == ZB_SILENCE_UNKNOWN) {
        (void)snprintf(d->message, sizeof d->message,
                       "\"zbcheck: %s\" is no zbcheck keyword, so it silences nothing (the keywords: ignore, "
                       "ignore-next-line, ignore-start ... ignore-end, ignore-file)",
                       it->keyword);
        (void)snprintf(d->fix, sizeof d->fix, "write one of the keywords");
    } else if (it->kind == ZB_SILENCE_END) {
        (void)snprintf(d->message, sizeof d->message,
                       "\"zbcheck: ignore-end\" ends nothing: no \"zbcheck: ignore-start\" is open before it");
        (void)snprintf(d->fix, sizeof d->fix, "remove the comment");
    } else {
        if (it->codes[k] == 0)
            (void)snprintf(d->message, sizeof d->message,
                           "\"zbcheck: %s\" names \"%s\", which is no zbcheck code: it silences nothing",
                           word, it->names[k]);
        else if (it->kind == ZB_SILENCE_FILE && it->line > ZB_IGNORE_FILE_LINES)
            (void)snprintf(d->message, sizeof d->message,
                           "\"zbcheck: ignore-file %s\" counts only in the first %d lines of a file, not "
                           "on line %s: it silences nothing",
                           it->names[k], ZB_IGNORE_FILE_LINES, zb_u64_text(line, it->line));
        else
            (void)snprintf(d->message, sizeof d->message, "\"zbcheck: %s %s\" silences nothing: %s has no %s finding",
                           word, it->names[k],
                           it->kind == ZB_SILENCE_FILE   ? "the file"
                           : it->kind == ZB_SILENCE_NEXT ? "the next line"
                           : it->kind == ZB_SILENCE_START ? "the block"
                                                          : "this line",
                           it->names[k]);
        (void)snprintf(d->fix, sizeof d->fix, "remove \"%s\" from the comment", it->names[k]);
    }
    memcpy(d->excerpt, it->excerpt, it->excerpt_length);
    d->excerpt_length = it->excerpt_length;
    d->caret = it->caret;
    d->cut_before = it->cut_before;
    d->cut_after = it->cut_after;
    d->excerpt_done = 1;
}

}  // namespace

namespace {

// n findings of a code past the cap, notes of them, silenced: off the counts.
void silence_omitted(zb_report* r, int code, zb_u64 n, zb_u64 notes)
{
    r->warnings -= n - notes;
    r->omitted -= n;
    r->suppressed += n;
    r->omitted_codes[code] -= n;
    r->omitted_notes[code] -= notes;
}

// Silenced, findings whose severity waited leave their counts.
void unpend(zb_pending* p, zb_u64 line, zb_u64 n)
{
    p->count -= n;
    if (line == p->first_line)
        p->at_first -= n;
    if (line == p->last_line)
        p->at_last -= n;
}

// A line's waiting count, once the line's comments are all read; whether
// a comment silenced it.
bool silence_waiting_count(zb_suppressions* s, zb_report* r, const zb_omitted_count* w)
{
    // The kept comments come in line order: those of the line and the one
    // before (ignore-next-line) are found from the end, then the recent
    // ones past the kept, then the blocks.
    size_t from = s->count;
    while (from > 0 && s->items[from - 1].line + 1 >= w->line)
        --from;
    size_t recent = s->recent_count < 8 ? s->recent_count : 8;
    size_t near = s->count - from;
    size_t total = near + recent + static_cast<size_t>(s->start_count);
    for (size_t j = 0; j < total; ++j) {
        zb_suppression* it = j < near            ? &s->items[from + j]
                             : j < near + recent ? &s->recent[j - near]
                                                 : &s->items[s->starts[j - near - recent]];
        if (it->file_wide || !covers(it, w->line))
            continue;
        for (int k = 0; k < it->count; ++k)
            if (it->codes[k] == w->code) {
                it->used[k] = 1;
                silence_omitted(r, w->code, w->count, w->notes);
                for (int e = 0; e < ZB_EFFECTS; ++e)
                    if (w->pending[e] != 0)
                        unpend(&s->pending[e][w->code], w->line, w->pending[e]);
                return true;
            }
    }
    return false;
}

// The waiting counts of the lines the matcher has passed (all of them when
// all is set, at the end of the input).
void silence_passed_lines(zb_suppressions* s, zb_report* r, int all)
{
    // The counts wait in line order: none has passed while the oldest waits.
    if (!all && (s->waiting_count == 0 || s->waiting[0].line >= s->line))
        return;
    int kept = 0;
    for (int i = 0; i < s->waiting_count; ++i) {
        if (all || s->waiting[i].line < s->line)
            (void)silence_waiting_count(s, r, &s->waiting[i]);
        else
            s->waiting[kept++] = s->waiting[i];
    }
    s->waiting_count = kept;
}

}  // namespace

zb_omitted_count* zb_suppress_waiting(zb_suppressions* s, zb_u64 line, int code)
{
    for (int i = s->waiting_count - 1; i >= 0 && s->waiting[i].line >= line; --i)
        if (s->waiting[i].line == line && s->waiting[i].code == code)
            return &s->waiting[i];
    return nullptr;
}

void zb_suppress_silence_passed(zb_suppressions* s, zb_report* report, int all)
{
    silence_passed_lines(s, report, all);
}

bool zb_suppress_omitted_slow(zb_suppressions* s, zb_report* report, zb_u64 line, int code)
{
    if (s->waiting_count > 0)
        silence_passed_lines(s, report, 0);
    // A line the matcher has passed has all its comments read: silenced now.
    if (line < s->line) {
        zb_omitted_count w = {line, 1, code, 0, {}};
        return (s->count != 0 || s->recent_count != 0) && silence_waiting_count(s, report, &w);
    }
    // The newest first: a line's findings come together.
    for (int i = s->waiting_count - 1; i >= 0 && s->waiting[i].line == line; --i)
        if (s->waiting[i].code == code) {
            ++s->waiting[i].count;
            return false;
        }
    if (s->waiting_count == ZB_OMITTED_WAITING) {
        // Cannot happen: findings come for the line being read. The oldest
        // is silenced with what is read of its line.
        (void)silence_waiting_count(s, report, &s->waiting[0]);
        memmove(s->waiting, s->waiting + 1, (ZB_OMITTED_WAITING - 1) * sizeof *s->waiting);
        --s->waiting_count;
    }
    s->waiting[s->waiting_count++] = {line, 1, code, 0, {}};
    return false;
}

void zb_suppress_apply(zb_report* report, zb_suppressions* s)
{
    silence_passed_lines(s, report, 1);
    // The blocks once more, over the comments that stand: each ignore-end
    // ends every block open before it.
    for (size_t j = 0; j < s->count; ++j) {
        zb_suppression* it = &s->items[j];
        if (it->kind == ZB_SILENCE_START)
            it->block_end = 0;
        if (it->kind != ZB_SILENCE_END || it->count == 0)
            continue;
        it->ends_nothing = 1;
        for (size_t k = 0; k < j; ++k)
            if (s->items[k].kind == ZB_SILENCE_START && s->items[k].count > 0 && s->items[k].block_end == 0) {
                s->items[k].block_end = it->line;
                it->ends_nothing = 0;
            }
    }
    size_t found = report->count;
    size_t sequence = 0;
    for (size_t i = 0; i < found; ++i)
        if (report->diagnostics[i].sequence >= sequence)
            sequence = report->diagnostics[i].sequence + 1;
    for (size_t i = 0; i < found; ++i) {
        zb_diagnostic* d = &report->diagnostics[i];
        int in_file = 0;
        for (size_t j = 0; j < s->count; ++j) {
            zb_suppression* it = &s->items[j];
            if (!covers(it, d->line))
                continue;
            for (int k = 0; k < it->count; ++k)
                if (it->codes[k] == d->code && d->code != ZB_STALE) {
                    it->used[k] = 1;
                    in_file = 1;
                }
        }
        if (in_file) {
            d->suppressed = ZB_SILENCED_IN_FILE;
            ++report->suppressed;
            if (d->severity == ZB_WARNING)
                --report->warnings;
        }
    }
    // ignore-file reaches the findings past the cap too, by their code.
    for (size_t j = 0; j < s->count; ++j) {
        zb_suppression* it = &s->items[j];
        if (!it->file_wide || it->line > ZB_IGNORE_FILE_LINES)
            continue;
        for (int k = 0; k < it->count; ++k) {
            int code = it->codes[k];
            if (zb_code(code) != nullptr && report->omitted_codes[code] != 0) {
                it->used[k] = 1;
                silence_omitted(report, code, report->omitted_codes[code], report->omitted_notes[code]);
            }
        }
    }
    for (size_t j = 0; j < s->count; ++j) {
        const zb_suppression* it = &s->items[j];
        if (it->count > 0 && (it->kind == ZB_SILENCE_UNKNOWN || (it->kind == ZB_SILENCE_END && it->ends_nothing)))
            add_stale(report, it, 0, sequence++);
        for (int k = 0; k < it->count; ++k)
            if (!it->used[k])
                add_stale(report, it, k, sequence++);
    }
    if (report->count > 1)
        qsort(report->diagnostics, report->count, sizeof *report->diagnostics, zbc::compare_diagnostics);
}

void zb_report_ignore(zb_report* report, const int* codes)
{
    zb_report_ignore_as(report, codes, ZB_SILENCED_BY_RUN);
}

void zb_report_ignore_as(zb_report* report, const int* codes, int how)
{
    for (size_t i = 0; i < report->count; ++i) {
        zb_diagnostic* d = &report->diagnostics[i];
        if (d->suppressed || !listed(codes, d->code))
            continue;
        d->suppressed = how;
        ++report->suppressed;
        if (d->severity == ZB_WARNING)
            --report->warnings;
    }
    for (; codes != nullptr && *codes != 0; ++codes)
        if (zb_code(*codes) != nullptr && report->omitted_codes[*codes] != 0)
            silence_omitted(report, *codes, report->omitted_codes[*codes], report->omitted_notes[*codes]);
}

void zb_report_select(zb_report* report, const int* select, int lowest)
{
    bool every = select == nullptr || *select == 0;
    size_t kept = 0;
    for (size_t i = 0; i < report->count; ++i) {
        zb_diagnostic* d = &report->diagnostics[i];
        bool wanted = (every || listed(select, d->code)) && !(lowest == ZB_WARNING && d->severity == ZB_NOTE);
        if (wanted) {
            report->diagnostics[kept++] = *d;
            continue;
        }
        if (d->suppressed)
            --report->suppressed;
        else if (d->severity == ZB_WARNING)
            --report->warnings;
    }
    report->count = kept;
    // Those only counted past the cap go by their code.
    for (int code = 1; !every && code < ZB_CODE_SLOTS; ++code) {
        zb_u64 n = report->omitted_codes[code];
        if (n == 0 || listed(select, code))
            continue;
        report->omitted -= n < report->omitted ? n : report->omitted;
        report->warnings -= n < report->warnings ? n : report->warnings;
        report->omitted_codes[code] = 0;
    }
}
