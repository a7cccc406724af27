// Near misses: words that are almost a directive. A near miss is reported
// only where a directive is meant (intended_at): prose and comments that
// happen to hold a word like "fun console" or "Title:" stay silent.
#include <cstdio>
#include <cstring>

#include "internal.h"
#include "near_miss.h"
#include "scan.h"

namespace zbc {

namespace {

size_t letters_at(const char* p, const char* end)
{
    size_t n = 0;
    while (p + n < end && letter(p[n]))
        ++n;
    return n;
}

// A word of 3 to 5 letters one typing mistake away from "func": "fun",
// "fucn", "funcc", "ufnc". The cheap test first: most of its letters are
// those of "func".
bool almost_func(const char* p, size_t letters)
{
    if (letters < 3 || letters > 5)
        return false;
    size_t common = 0;
    for (size_t i = 0; i < letters; ++i) {
        char c = lower(p[i]);
        common += c == 'f' || c == 'u' || c == 'n' || c == 'c';
    }
    return common >= 3 && distance(p, letters, "func", 4, 2) == 1;
}

}  // namespace

size_t try_func(context* cx, const piece* pc, size_t i)
{
    const char* line = pc->masked;
    const char* end = line + (pc->end - pc->line);
    const char* p = line + i;
    struct func_name {
        const char* name;
        size_t length;
        size_t before_dot;  // the name's part before its dot, 0 when it has none
        int limit;
        const char* directive;
        int bit;
        const char* fix;
        zb_u64 set;
        const char* dotless;
    };
    static constexpr func_name names[] = {
        {"adminlock", 9, 0, 2, "func adminlock", HOLDS_ADMINLOCK, "write \"func adminlock\"",
         byte_set("adminlock", 9), nullptr},
        {"console", 7, 0, 1, "func console", HOLDS_CONSOLE, "write \"func console\"",
         byte_set("console", 7), nullptr},
        {"window.new", 10, 6, 2, "func window.new", HOLDS_WINDOW, "write \"func window.new\"",
         byte_set("window.new", 10), "windownew"},
    };
    // Past the first scanner line "func adminlock" does nothing where it is
    // written: the fix says where it counts (and near_miss_edit gives none).
    auto fix_of = [](const func_name& n, const piece* in) {
        return n.bit == HOLDS_ADMINLOCK && !in->first ? "write \"func adminlock\" at the start of line 1"
                                                      : n.fix;
    };
    size_t letters = letters_at(p, end);
    bool func_first = letters >= 4 && same_ignoring_case(p, "func", 4);
    // "funcconsole", "funcwindow.new": the blank left out is a wrong blank.
    if (letters > 4 && func_first) {
        for (const func_name& n : names) {
            const char* t = p + 4;
            if ((pc->found & n.bit) || t + n.length > end || !same_ignoring_case(t, n.name, n.length) ||
                (t + n.length < end && word_char(t[n.length])))
                continue;
            size_t whole = 4 + n.length;
            if (same_bytes(p, "func", 4) && same_bytes(t, n.name, n.length))
                report_blanks(cx, pc, i, whole, n.directive, fix_of(n, pc), "after \"func\"");
            else
                report_case(cx, pc, i, i, whole, n.directive, fix_of(n, pc), false);
            if (n.bit == HOLDS_WINDOW)
                cx->misses.window_meant = 1;
            return i + whole;
        }
    }
    // "func" in any case, or a word one typing mistake away from it when an
    // exact name follows.
    bool func_word = letters == 4 && func_first;
    if (!func_word && !almost_func(p, letters))
        return 0;
    bool one_space = false;
    const char* q = p + letters;
    size_t blanks = blank_run(q, end, &one_space);
    const char* t = q + blanks;
    size_t token = name_at(t, end);
    if (token == 0 || (!func_word && blanks == 0))
        return 0;
    // A second token after blanks, for a name written in two words, and
    // the token's bytes for distance: each found when first asked for.
    const char* u = nullptr;
    size_t token2 = 0;
    auto second = [&] {
        if (u == nullptr) {
            bool unused = false;
            u = t + token + blank_run(t + token, end, &unused);
            token2 = u > t + token ? token_at(u, end) : 0;
        }
        return token2 != 0;
    };
    zb_u64 token_set = 0;
    auto within = [&](const func_name& n) {
        if (token_set == 0)
            token_set = byte_set(t, token < 16 ? token : 16);
        return may_be_within(token_set, n.set, n.limit);
    };
    size_t ti = static_cast<size_t>(t - line);
    for (const func_name& n : names) {
        if (pc->found & n.bit)
            continue;
        size_t whole = 0;
        if (!func_word) {
            if (token != n.length || !same_ignoring_case(t, n.name, n.length))
                continue;
            whole = static_cast<size_t>(t + token - p);
            report_misspelt(cx, pc, i, i, whole, n.directive, n.name, fix_of(n, pc), spelling::func_word);
        } else if (token >= n.length && same_ignoring_case(t, n.name, n.length)) {
            bool exact = same_bytes(p, "func", 4) && same_bytes(t, n.name, n.length);
            if (exact && one_space)
                continue;
            whole = static_cast<size_t>(t + n.length - p);
            if (exact)
                report_blanks(cx, pc, i, whole, n.directive, fix_of(n, pc), "after \"func\"");
            else
                report_case(cx, pc, i, i, whole, n.directive, fix_of(n, pc), one_space);
        } else if (token <= 16 && within(n) && distance(t, token, n.name, n.length, n.limit + 1) <= n.limit) {
            whole = static_cast<size_t>(t + token - p);
            report_misspelt(cx, pc, ti, i, whole, n.directive, n.name, fix_of(n, pc), spelling::name);
        } else if (second() && joined_is(t, token, u, token2, n.name, n.length, n.dotless)) {
            whole = static_cast<size_t>(u + token2 - p);
            report_misspelt(cx, pc, ti, i, whole, n.directive, n.name, fix_of(n, pc), spelling::one_word);
        } else if (n.before_dot != 0 && token == n.before_dot && same_ignoring_case(t, n.name, token) &&
                   cx->misses.split_from != i) {
            // "func window" without its ".new".
            whole = static_cast<size_t>(t + token - p);
            report_misspelt(cx, pc, ti, i, whole, n.directive, n.name, fix_of(n, pc), spelling::incomplete);
        } else {
            continue;
        }
        if (n.bit == HOLDS_WINDOW)
            cx->misses.window_meant = 1;
        return i + whole;
    }
    return 0;
}

namespace {

enum { TRY_TITLE = 1, TRY_TEXT = 2, TRY_FUNC = 4 };

// The string of a near miss of "Title =" or "window.text =", checked as if
// it were right, so that its fix brings no finding of its own; notes when a
// later line writes the same string.
void check_meant_write(context* cx, const piece* pc, size_t at, size_t written, const char* directive)
{
    bool title = directive[0] == 'T';
    finding_mark before = mark_findings(cx);
    check_write_at(cx, pc, at, written, directive, title ? "caption" : "text", true);
    tag_effect(cx, before, title ? HOLDS_TITLE : HOLDS_TEXT);
}

// The near miss of "Title =" or "window.text =" (as which says) that begins
// at byte i, reported: the index after it, or 0.
size_t try_assign(context* cx, const piece* pc, size_t i, int which)
{
    const char* line = pc->masked;
    const char* end = line + (pc->end - pc->line);
    const char* p = line + i;
    struct assign {
        const char* word;
        size_t length;
        int limit;
        const char* directive;
        int bit;
        const char* fix;
        const char* dotless;
    };
    static const assign assigns[] = {
        {"Title", 5, 1, "Title =", TRY_TITLE, "write \"Title =\"", nullptr},
        {"window.text", 11, 2, "window.text =", TRY_TEXT, "write \"window.text =\"", "windowtext"},
    };
    for (const assign& a : assigns) {
        if (!(which & a.bit))
            continue;
        size_t word = 0;
        bool misspelt = false;
        bool split = false;
        if (p + a.length <= end && same_ignoring_case(p, a.word, a.length) &&
            (p + a.length == end || !word_char(p[a.length]))) {
            word = a.length;
        } else {
            // The cheap test first: only a word before "=" can be meant.
            size_t token = name_at(p, end);
            bool unused = false;
            const char* after = p + token + blank_run(p + token, end, &unused);
            if (after < end && after[0] == '=' &&
                distance(p, token, a.word, a.length, a.limit + 1) <= a.limit) {
                word = token;
                misspelt = true;
            } else if (a.bit == TRY_TEXT && after > p + token && lower(*p) == 'w') {
                size_t token2 = token_at(after, end);
                if (token2 == 0 || !joined_is(p, token, after, token2, a.word, a.length, a.dotless))
                    continue;
                word = static_cast<size_t>(after + token2 - p);
                misspelt = split = true;
            } else {
                continue;
            }
        }
        bool one_space = false;
        size_t blanks = blank_run(p + word, end, &one_space);
        const char* eq = p + word + blanks;
        if (eq >= end || eq[0] != '=') {
            // "Title: "Hi"", "window.text "Hi"": the "=" missing or replaced,
            // told by the double quote that follows. Only the exact word:
            // "title: "x"" is more often prose.
            if (misspelt || eq >= end || !same_bytes(p, a.word, a.length))
                continue;
            const char* r = pc->line + (eq - line);
            bool colon = *r == ':';
            if (colon) {
                ++r;
                while (r < pc->end && (*r == ' ' || *r == '\t' || *r == '='))
                    ++r;
            }
            if (r >= pc->end || *r != '"')
                continue;
            report_no_equals(cx, pc, i, word, static_cast<size_t>(r - pc->line), a.directive, a.fix,
                             colon);
            check_meant_write(cx, pc, i, word, a.directive);
            return i + word;
        }
        bool exact = !misspelt && same_bytes(p, a.word, a.length);
        if (exact && one_space)
            continue;  // cannot happen while the directive is not found
        size_t whole = static_cast<size_t>(eq + 1 - p);
        if (split)
            report_misspelt(cx, pc, i, i, whole, a.directive, a.word, a.fix, spelling::one_word);
        else if (misspelt)
            report_misspelt(cx, pc, i, i, whole, a.directive, a.word, a.fix, spelling::name);
        else if (!exact)
            report_case(cx, pc, i, i, whole, a.directive, a.fix, one_space);
        else
            report_blanks(cx, pc, i, whole, a.directive, a.fix, "before \"=\"");
        check_meant_write(cx, pc, i, whole, a.directive);
        return i + whole;
    }
    return 0;
}

// The length of the exact directive at byte i, 0 when none begins there.
size_t directive_at(const piece* pc, size_t i)
{
    for (const phrase& ph : k_phrases)
        if ((pc->found & ph.bit) && same_bytes(pc->line + i, ph.text, ph.length))
            return ph.length;
    return 0;
}

// One pass over the places where a directive is meant (intended_at): the
// start of the piece's text, and after blanks that follow a directive, a
// near miss or quoted text that is meant itself. Prose is walked over at the cost of a look at
// each byte. which says the near misses tried for.
void meant_pass(context* cx, const piece* pc, int which)
{
    const char* m = pc->masked;
    size_t n = static_cast<size_t>(pc->end - pc->line);
    bool meant = pc->continued ? cx->carry.intended != 0 : true;
    size_t i = 0;
    if (pc->first && !pc->continued && n >= 3 && memcmp(pc->line, "\xef\xbb\xbf", 3) == 0)
        i = 3;  // the UTF-8 byte-order mark
    size_t first = skip_blanks(m, i, n);
    while (i < n) {
        char c = m[i];
        if (c == ' ' || c == '\t') {
            ++i;
            while (n - i >= 8 && memcmp(m + i, "        ", 8) == 0)
                i += 8;  // eight spaces at a time, in lines padded with blanks
            continue;
        }
        // The blanks that are not ASCII, which an editor draws as blanks
        // or as nothing, count as blanks.
        if (static_cast<unsigned char>(c) >= 0x80) {
            size_t b = blank_at(m + i, m + n);
            if (b != 0) {
                i += b;
                continue;
            }
        }
        if (c == '\x01') {
            // Quoted text is meant where its quote is: after it, as before it.
            while (n - i >= 8 && memcmp(m + i, "\x01\x01\x01\x01\x01\x01\x01\x01", 8) == 0)
                i += 8;
            while (i < n && m[i] == '\x01')
                ++i;
            continue;
        }
        // A comment mark where a directive is meant: the rest of the line is
        // a comment, prose to the near-miss search (its directives are
        // ZB025's).
        bool line_start = i == first && !pc->continued;
        if (meant && may_begin_mark(c, line_start) && comment_mark_at(m, i, n, line_start) != nullptr)
            break;
        bool known = false;
        for (int k = 0; k < cx->misses.ends && !known; ++k)
            known = cx->misses.start[k] == i;
        if (meant && !known && letter(c) && word_start_in(pc, i)) {
            size_t after = (which & TRY_FUNC) ? try_func(cx, pc, i) : 0;
            if (after == 0 && (which & (TRY_TITLE | TRY_TEXT)))
                after = try_assign(cx, pc, i, which);
            if (after != 0) {
                note_miss(&cx->misses, i, after);
                i = after;
                continue;
            }
        }
        // A near miss of an earlier pass goes on counting as one.
        size_t d = pc->found ? directive_at(pc, i) : 0;
        for (int k = 0; d == 0 && k < cx->misses.ends; ++k)
            if (cx->misses.start[k] == i)
                d = cx->misses.end[k] - i;
        meant = d != 0;
        i += d ? d : 1;
        // Prose: nothing further on can make a directive meant again (quoted
        // text leaves it as it is).
        if (!meant && !pc->found && cx->misses.ends == 0)
            break;
    }
}

// Whether a near miss of "Title =" can be in the piece at all: it needs an
// "=" after its word or the word itself, "Title" in any case, outside
// quoted text. The second pass is skipped where neither is.
bool title_possible(const piece* pc)
{
    const unsigned char* m = reinterpret_cast<const unsigned char*>(pc->masked);
    size_t n = static_cast<size_t>(pc->end - pc->line);
    // One pass for both: the first "=" tells at once.
    for (size_t i = 0; i < n; ++i) {
        i += find_any(m + i, n - i, '=', 't', 'T');
        if (i < n && (m[i] == '=' || (i + 5 <= n && same_ignoring_case(pc->masked + i, "title", 5))))
            return true;
    }
    return false;
}

}  // namespace

void near_misses(context* cx, const piece* pc)
{
    int title = TRY_TITLE;
    if (pc->found & HOLDS_TITLE)
        title = 0;
    int text = (pc->found & HOLDS_TEXT) ? 0 : TRY_TEXT;
    // "Title =" only on a line with "func window.new", where it would count;
    // a misspelt one counts too, wherever on the line it stands.
    meant_pass(cx, pc, TRY_FUNC | text | ((pc->found & HOLDS_WINDOW) ? title : 0));
    // Again with "Title =" where a near miss of the window makes it count,
    // and with the near misses that its own near miss brings within reach
    // ("Titl = func consle"; those found before are known and not told
    // again): only where the piece could hold a "Title =", since without
    // one the pass means nothing the first did not.
    if (title && !(pc->found & HOLDS_WINDOW) && cx->misses.window_meant && title_possible(pc))
        meant_pass(cx, pc, TRY_FUNC | title | text);
}

}  // namespace zbc
