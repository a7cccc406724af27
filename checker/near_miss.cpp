// Near misses: words that are almost a directive (ZB001, ZB002, ZB003,
// ZB021).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "scan.h"

namespace zbc {

// Tries every word of the piece that starts with f, in either case, as a possible "func" and
// compares what follows with the three names. A word gives at most one finding, from the first
// name in the table that fits.
void near_miss_func(context* cx, const piece* pc)
{
    // Matching runs on the masked text and quoting on the raw line. An offset taken in one is used
    // in the other, so both must keep the same length and alignment.
    const char* line = pc->masked;
    const char* raw_line = pc->line;
    const char* end = line + (pc->end - pc->line);
    char seen[128];
    struct func_name {
        const char* name;
        size_t length;
        // The largest edit distance still taken for a misspelling; the shortest name allows one
        // edit, the longer two allow two.
        int limit;
        const char* directive;
        int bit;
        const char* fix;
    };
    static const func_name names[] = {
        {"adminlock", 9, 2, "func adminlock", HOLDS_ADMINLOCK, "write \"func adminlock\""},
        {"console", 7, 1, "func console", HOLDS_CONSOLE, "write \"func console\""},
        {"window.new", 10, 2, "func window.new", HOLDS_WINDOW, "write \"func window.new\""},
    };

    // Three characters must remain because the shortest word accepted below has three letters.
    for (const char* p = line; p + 3 <= end; ++p) {
        if (!word_start(line, p) || lower(*p) != 'f')
            continue;
        // "func" in any case, or a word one typing mistake away from it
        // ("fun", "fucn") when an exact name follows.
        size_t letters = 0;
        while (p + letters < end && lower(p[letters]) >= 'a' && lower(p[letters]) <= 'z')
            ++letters;
        // Only the first four characters are compared, so the name may follow directly:
        // "funcconsole" leaves "console" as the token with no blanks and is reported for its
        // blanks.
        bool func_word = p + 4 <= end && same_ignoring_case(p, "func", 4);
        size_t word = func_word ? 4 : letters;
        // One edit from four letters leaves three to five, so the length test spares the distance
        // call for other words.
        if (!func_word && (letters < 3 || letters > 5 || distance(p, letters, "func", 4) != 1))
            continue;
        bool one_space = false;
        const char* q = p + word;
        size_t blanks = blank_run(q, end, &one_space);
        const char* t = q + blanks;
        size_t token = token_at(t, end);
        // A misspelt "func" needs blanks after it, or the token would be the tail of the same
        // word.
        if (token == 0 || (!func_word && blanks == 0))
            continue;
        // A second token after blanks, for a name written in two words.
        bool unused = false;
        const char* u = t + token + blank_run(t + token, end, &unused);
        // Without blanks in between there is no second token, and 0 turns off the two-word test.
        size_t token2 = u > t + token ? token_at(u, end) : 0;
        for (const func_name& n : names) {
            int code = 0;
            size_t whole = 0;
            const char* at = p;
            if (!func_word) {
                // With "func" itself in doubt the name must match in full, letter case aside; two
                // guesses at once would catch prose.
                if (token != n.length || !same_ignoring_case(t, n.name, n.length))
                    continue;
                code = ZB_MISSPELT;
                whole = static_cast<size_t>(t + token - p);
            } else if (token >= n.length && same_ignoring_case(t, n.name, n.length)) {
                bool exact = memcmp(p, "func", 4) == 0 && memcmp(t, n.name, n.length) == 0;
                // This is the directive itself. Moving on here also keeps a longer token such as
                // "consoles" from reaching the distance test for the same name.
                if (exact && one_space)
                    continue;
                // With both words exact only the blanks can differ. When case and blanks are both
                // off, the case code wins and its message mentions the blanks.
                code = exact ? ZB_BLANKS : ZB_CASE;
                whole = static_cast<size_t>(t + n.length - p);
            } else if (distance(t, token, n.name, n.length) <= n.limit) {
                code = ZB_MISSPELT;
                // The finding points at the name, while the quoted text still starts at "func":
                // for "func consle" at the line's start, index is 5 and whole is 11.
                at = t;
                whole = static_cast<size_t>(t + token - p);
            } else if (token2 != 0 && joined_is(t, token, u, token2, n.name)) {
                code = ZB_MISSPELT;
                at = t;
                // Reaching past the first token is what later selects the "one word" message.
                whole = static_cast<size_t>(u + token2 - p);
            } else {
                continue;
            }
            // A piece that already holds this directive gets no near miss for it; the remaining
            // names are still tried.
            if (pc->found & n.bit)
                continue;
            shown(seen, sizeof seen, raw_line + (p - line), whole, 40);
            size_t index = static_cast<size_t>(at - line);
            if (!func_word)
                add_at(cx, pc->sl, index, code, n.fix,
                       "\"%s\" is not a directive: the word before the name is almost \"func\"",
                       seen);
            else if (code == ZB_MISSPELT && at == t && token2 != 0 && whole > static_cast<size_t>(t + token - p))
                add_at(cx, pc->sl, index, code, n.fix,
                       "\"%s\" is not a directive: the name is one word, \"%s\"", seen, n.name);
            else if (code == ZB_MISSPELT)
                add_at(cx, pc->sl, index, code, n.fix,
                       "\"%s\" is not a directive: the name is almost \"%s\"", seen, n.name);
            else if (code == ZB_CASE)
                add_at(cx, pc->sl, index, code, n.fix,
                       "\"%s\" is not a directive: letter case differs from \"%s\"%s", seen,
                       n.directive, one_space ? "" : ", and so do the blanks");
            else
                add_at(cx, pc->sl, index, code, n.fix,
                       "\"%s\" is not a directive: \"%s\" has exactly one blank after \"func\"",
                       seen, n.directive);
            break;
        }
    }
}

// "Title =" and "window.text =": a word, blanks, "=".
void near_miss_assign(context* cx, const piece* pc)
{
    const char* line = pc->masked;
    const char* raw_line = pc->line;
    const char* end = line + (pc->end - pc->line);
    char seen[128];
    struct assign {
        const char* word;
        size_t length;
        const char* directive;
        int bit;
        const char* fix;
    };
    static const assign assigns[] = {
        {"Title", 5, "Title =", HOLDS_TITLE, "write \"Title =\""},
        {"window.text", 11, "window.text =", HOLDS_TEXT, "write \"window.text =\""},
    };
    // The line is scanned once per word, so findings are added by word first and by position
    // second.
    for (const assign& a : assigns) {
        if (pc->found & a.bit)
            continue;
        for (const char* p = line; p < end; ++p) {
            if (!word_start(line, p) || !token_char(*p))
                continue;
            size_t word = 0;
            bool misspelt = false;
            bool split = false;
            size_t token = token_at(p, end);
            // The character after the word must not continue it, so "Titles =" is not taken for
            // "Title".
            if (p + a.length <= end && same_ignoring_case(p, a.word, a.length) &&
                (p + a.length == end || !word_char(p[a.length]))) {
                word = a.length;
            } else if (a.bit == HOLDS_TEXT) {
                // The cheap test first: only a word before "=" can be meant.
                bool unused = false;
                const char* after = p + token + blank_run(p + token, end, &unused);
                size_t token2 = after > p + token ? token_at(after, end) : 0;
                if (after < end && after[0] == '=' && distance(p, token, a.word, a.length) <= 2) {
                    word = token;
                    misspelt = true;
                } else if (token2 != 0 && joined_is(p, token, after, token2, a.word)) {
                    // The word now spans both tokens. Unlike the branch above, this one has not
                    // yet looked for "=", so the test below still has to.
                    word = static_cast<size_t>(after + token2 - p);
                    misspelt = split = true;
                } else {
                    continue;
                }
            } else {
                continue;
            }
            bool one_space = false;
            size_t blanks = blank_run(p + word, end, &one_space);
            const char* eq = p + word + blanks;
            size_t at = static_cast<size_t>(p - line);
            // The order of tests matters here: a misspelt word can be shorter than a.length, and
            // ruling it out first keeps memcmp within the line.
            if (eq >= end || eq[0] != '=') {
                // "Title: "Hi"", "window.text "Hi"": the "=" missing or
                // replaced, told by the double quote that follows.
                // Only the exact word: "title: "x"" is more often prose.
                if (misspelt || eq >= end || memcmp(p, a.word, a.length) != 0)
                    continue;
                const char* r = raw_line + (eq - line);
                const char* raw_end = pc->end;
                bool colon = *r == ':';
                if (colon) {
                    ++r;
                    // Skipping "=" as well lets ":=" before the quote count as a wrong "=".
                    while (r < raw_end && (*r == ' ' || *r == '\t' || *r == '='))
                        ++r;
                }
                if (r >= raw_end || *r != '"')
                    continue;
                const char* shown_end = r;
                // Blanks before the quote are left out, but the word is kept whole: Title: "Hi"
                // has its quote at 7 and is shown as "Title:", six characters.
                while (shown_end > raw_line + at + word && (shown_end[-1] == ' ' || shown_end[-1] == '\t'))
                    --shown_end;
                shown(seen, sizeof seen, raw_line + at, static_cast<size_t>(shown_end - (raw_line + at)), 40);
                add_at(cx, pc->sl, at, ZB_NO_EQUALS, a.fix,
                       "\"%s\" is not a directive: \"%s\" needs its \"=\"%s", seen, a.directive,
                       colon ? ", not \":\"" : "");
                // Resumes after the reported word, so that no part of it is tried again.
                p += word;
                continue;
            }
            bool exact = !misspelt && memcmp(p, a.word, a.length) == 0;
            if (exact && one_space)
                continue;  // cannot happen while the bit is clear; kept for safety
            // The quoted text includes the "=", so "title  =" is shown with its two blanks, eight
            // characters in all.
            shown(seen, sizeof seen, raw_line + at, static_cast<size_t>(eq + 1 - p), 40);
            if (split)
                add_at(cx, pc->sl, at, ZB_MISSPELT, a.fix,
                       "\"%s\" is not a directive: the name is one word, \"%s\"", seen, a.word);
            else if (misspelt)
                add_at(cx, pc->sl, at, ZB_MISSPELT, a.fix,
                       "\"%s\" is not a directive: the name is almost \"%s\"", seen, a.word);
            else if (!exact)
                add_at(cx, pc->sl, at, ZB_CASE, a.fix,
                       "\"%s\" is not a directive: letter case differs from \"%s\"%s", seen,
                       a.directive, one_space ? "" : ", and so do the blanks");
            else
                add_at(cx, pc->sl, at, ZB_BLANKS, a.fix,
                       "\"%s\" is not a directive: \"%s\" has exactly one blank before \"=\"",
                       seen, a.directive);
            // The loop's own step then moves past the "=", and a later assignment in the same
            // piece can still be reported.
            p = eq;
        }
    }
}

}  // namespace zbc
