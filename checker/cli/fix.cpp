#include "fix.h"

#include "suppress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Passes over a file, and checks of single edits when a pass's edits
// together do not pass: each costs a whole check of the file.
const int k_most_passes = 32;
const int k_most_single_tries = 32;

struct edit {
    size_t from, length;
    std::string text;
    fix_change change;
};

struct tally {
    std::vector<zb_u64> open = std::vector<zb_u64>(ZB_CODE_SLOTS);      // findings not silenced, by code
    std::vector<zb_u64> warnings = std::vector<zb_u64>(ZB_CODE_SLOTS);  // the warnings among them
    zb_u64 total = 0;
};

void count(const zb_report& r, tally* t)
{
    for (size_t i = 0; i < r.count; ++i) {
        const zb_diagnostic& d = r.diagnostics[i];
        if (!d.suppressed && d.code > 0 && d.code < ZB_CODE_SLOTS) {
            ++t->open[d.code];
            t->warnings[d.code] += d.severity == ZB_WARNING;
            ++t->total;
        }
    }
    for (int c = 0; c < ZB_CODE_SLOTS; ++c) {
        t->open[c] += r.omitted_codes[c];
        t->warnings[c] += r.omitted_codes[c];
        t->total += r.omitted_codes[c];
    }
}

// The rule each edit the checker offers is held to: fewer findings of the
// edited codes, and no warning of a code more often than there were
// findings of it. A note may come (a line commented out by its fix leaves a
// script that asks for nothing), and a warning about the script as a whole
// that an edit elsewhere shows without causing; the lone CR's edit parts the
// lines, and what their joining hid then comes, rightly.
bool better(const tally& before, const tally& after, const std::vector<edit>& edits)
{
    bool parts_lines = edits.size() == 1 && edits[0].change.code == ZB_LONE_CR;
    for (const edit& e : edits)
        if (after.open[e.change.code] >= before.open[e.change.code])
            return false;
    for (int c = 0; c < ZB_CODE_SLOTS && !parts_lines; ++c)
        if (after.warnings[c] > before.open[c] && c != ZB_NOTHING && c != ZB_TEXT_WITHOUT_WINDOW &&
            c != ZB_QUOTED_DIRECTIVE)
            return false;
    return true;
}

struct checked {
    tally counts;
    std::vector<edit> edits;  // in order of the bytes, none overlapping
    bool ok;
};

checked check(const std::string& raw, const char* path, int name_not_ansi, const int* ignore)
{
    checked c;
    zb_report r;
    zb_check_named(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), path, name_not_ansi, &r);
    zb_report_ignore(&r, ignore);
    c.ok = !r.out_of_memory;
    count(r, &c.counts);
    for (size_t i = 0; i < r.count; ++i) {
        const zb_diagnostic& d = r.diagnostics[i];
        if (!d.has_edit || d.line == 0 || d.suppressed)
            continue;
        edit e;
        e.from = static_cast<size_t>(d.raw_at - (d.column - 1) + (d.edit_column - 1));
        e.length = static_cast<size_t>(d.edit_length);
        e.text = d.edit_text;
        e.change = {d.line, d.column, d.code, d.fix};
        if (e.from + e.length <= raw.size())
            c.edits.push_back(std::move(e));
    }
    zb_report_free(&r);
    std::stable_sort(c.edits.begin(), c.edits.end(), [](const edit& a, const edit& b) { return a.from < b.from; });
    std::vector<edit> apart;
    for (edit& e : c.edits)
        if (apart.empty() || e.from >= apart.back().from + apart.back().length + (apart.back().length == 0))
            apart.push_back(std::move(e));
    c.edits = std::move(apart);
    return c;
}

std::string applied(const std::string& raw, const std::vector<edit>& edits)
{
    std::string out;
    out.reserve(raw.size() + 64);
    size_t at = 0;
    for (const edit& e : edits) {
        out.append(raw, at, e.from - at);
        out += e.text;
        at = e.from + e.length;
    }
    out.append(raw, at, std::string::npos);
    return out;
}

}  // namespace

std::string fix_script(const std::string& raw, const char* path, int name_not_ansi, const int* ignore,
                       std::vector<fix_change>* changes)
{
    std::string text = raw;
    checked now = check(text, path, name_not_ansi, ignore);
    int singles = 0;
    for (int pass = 0; pass < k_most_passes && now.ok && !now.edits.empty(); ++pass) {
        std::string all = applied(text, now.edits);
        checked next = check(all, path, name_not_ansi, ignore);
        if (next.ok && better(now.counts, next.counts, now.edits)) {
            for (const edit& e : now.edits)
                changes->push_back(e.change);
            text = std::move(all);
            now = std::move(next);
            continue;
        }
        // Together they do not pass: the first that passes alone, then a new pass.
        bool found = false;
        for (const edit& e : now.edits) {
            if (singles++ >= k_most_single_tries)
                break;
            std::string one = applied(text, {e});
            checked after = check(one, path, name_not_ansi, ignore);
            if (after.ok && better(now.counts, after.counts, {e})) {
                changes->push_back(e.change);
                text = std::move(one);
                now = std::move(after);
                found = true;
                break;
            }
        }
        if (!found)
            break;
    }
    return text;
}

namespace {

std::vector<std::string> lines_of(const std::string& s)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < s.size()) {
        size_t lf = s.find('\n', at);
        size_t end = lf == std::string::npos ? s.size() : lf + 1;
        lines.push_back(s.substr(at, end - at));
        at = end;
    }
    return lines;
}

enum { SAME, GONE, ADDED };

struct step {
    int kind;
    size_t line;  // index in the old lines (SAME, GONE) or the new (ADDED)
};

// How to go from a to b, line by line. The edits change lines here and
// there, so the next pair of equal lines is looked for within a window
// after each difference; beyond it, the rest is taken as changed. Whatever
// it finds is a correct diff, if not always the shortest.
std::vector<step> steps(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    const size_t window = 64;
    std::vector<step> out;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            out.push_back({SAME, i++});
            ++j;
            continue;
        }
        size_t gone = a.size() - i, added = b.size() - j;
        bool found = false;
        for (size_t d = 1; d <= 2 * window && !found; ++d) {
            for (size_t k = 0; k <= d && !found; ++k) {
                size_t l = d - k;
                if (i + k < a.size() && j + l < b.size() && a[i + k] == b[j + l]) {
                    gone = k;
                    added = l;
                    found = true;
                }
            }
        }
        for (size_t k = 0; k < gone; ++k)
            out.push_back({GONE, i++});
        for (size_t l = 0; l < added; ++l)
            out.push_back({ADDED, j++});
    }
    return out;
}

void put_line(char mark, const std::string& line)
{
    putchar(mark);
    (void)fwrite(line.data(), 1, line.size(), stdout);
    if (line.empty() || line.back() != '\n')
        (void)fputs("\n\\ No newline at end of file\n", stdout);
}

}  // namespace

void print_diff(const char* name, const std::string& before, const std::string& after)
{
    if (before == after)
        return;
    std::vector<std::string> a = lines_of(before), b = lines_of(after);
    std::vector<step> all = steps(a, b);
    const size_t context = 3;
    printf("--- a/%s\n+++ b/%s\n", name, name);
    size_t k = 0;
    while (k < all.size()) {
        if (all[k].kind == SAME) {
            ++k;
            continue;
        }
        // A hunk: context before, changes until more than twice the context
        // of equal lines comes, context after.
        size_t start = k >= context ? k - context : 0;
        size_t end = k;
        size_t same_run = 0;
        for (size_t m = k; m < all.size(); ++m) {
            if (all[m].kind == SAME) {
                if (++same_run > 2 * context)
                    break;
            } else {
                same_run = 0;
                end = m + 1;
            }
        }
        size_t stop = std::min(all.size(), end + context);
        for (size_t m = end; m < stop; ++m)
            if (all[m].kind != SAME) {
                stop = m;
                break;
            }
        // The first line of each side in the hunk, and how many.
        size_t old_first = 0, new_first = 0, old_count = 0, new_count = 0;
        size_t old_at = 0, new_at = 0;  // lines of each side before the hunk
        for (size_t m = 0; m < start; ++m) {
            old_at += all[m].kind != ADDED;
            new_at += all[m].kind != GONE;
        }
        for (size_t m = start; m < stop; ++m) {
            old_count += all[m].kind != ADDED;
            new_count += all[m].kind != GONE;
        }
        old_first = old_count ? old_at + 1 : old_at;
        new_first = new_count ? new_at + 1 : new_at;
        char n[4][24];
        printf("@@ -%s,%s +%s,%s @@\n", zb_u64_text(n[0], old_first), zb_u64_text(n[1], old_count),
               zb_u64_text(n[2], new_first), zb_u64_text(n[3], new_count));
        for (size_t m = start; m < stop; ++m) {
            if (all[m].kind == SAME)
                put_line(' ', a[all[m].line]);
            else if (all[m].kind == GONE)
                put_line('-', a[all[m].line]);
            else
                put_line('+', b[all[m].line]);
        }
        k = stop;
    }
}
