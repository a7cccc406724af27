// Silencing comments: found in the raw bytes by a matcher that is fed the
// file piece by piece (here), then applied to the findings of the analysis
// (suppress_apply.cpp).

#include "suppress.h"

#include "internal.h"
#include "suppress_words.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace zbs;

namespace {

// The matcher's states (prefixed: IGNORE is a macro of the Windows headers).
enum state {
    AT_SEARCH,
    AT_AFTER_COLON,
    AT_KEYWORD,
    AT_UNKNOWN_BLANK,  // blanks after a word that is no keyword: a code may follow
    AT_UNKNOWN_Z,      // "z" after them
    AT_BEFORE_NAME,
    AT_NAME,
    AT_AFTER_NAME,
    AT_AFTER_BLANK,  // blanks after a name: a comma or another code may follow
    AT_NEXT_Z        // "z" after them: a code's "zb" when a "b" follows
};

void push_item(zb_suppressions* s, zb_u64 end_column)
{
    zb_suppression* it = &s->current;
    it->length = end_column - s->start_column;
    it->line = s->line;
    it->column = s->start_column;
    it->raw_at = s->start_raw;
    if (s->count >= ZB_SUPPRESS_KEPT) {
        s->recent[s->recent_count++ % 8] = *it;
        return;
    }
    if (s->count == s->capacity) {
        size_t capacity = s->capacity ? s->capacity * 2 : 8;
        void* grown = realloc(s->items, capacity * sizeof *s->items);
        if (grown == nullptr) {
            s->out_of_memory = 1;
            return;
        }
        s->items = static_cast<zb_suppression*>(grown);
        s->capacity = capacity;
    }
    // The excerpt: up to 40 bytes before the comment and the comment itself,
    // at most 100 bytes; what follows on the line is added as it comes.
    // The line's bytes held, ending at end_column - 1.
    zb_u64 have = s->before_length < sizeof s->before ? s->before_length : sizeof s->before;
    zb_u64 back = s->column - end_column;  // held bytes after the comment's end
    have = have > back ? have - back : 0;
    zb_u64 from = it->column > 40 ? it->column - 40 : 1;
    if (end_column - from > 100)
        from = end_column - 100;
    if (end_column - from > have)
        from = end_column - have;
    size_t take = static_cast<size_t>(end_column - from);
    for (size_t i = 0; i < take; ++i)
        it->excerpt[i] = s->before[(s->before_length - back - take + i) % sizeof s->before];
    it->excerpt_length = take;
    it->caret = static_cast<size_t>(it->column - from);
    it->cut_before = from > 1;
    it->cut_after = 0;
    it->capturing = 1;
    if (it->kind == ZB_SILENCE_END) {
        // Ends every block still open before it.
        it->ends_nothing = 1;
        for (size_t j = s->count; j > 0; --j) {
            zb_suppression* open = &s->items[j - 1];
            if (open->kind == ZB_SILENCE_START && open->block_end == 0) {
                open->block_end = it->line;
                it->ends_nothing = 0;
            }
        }
    }
    if (it->kind == ZB_SILENCE_START && s->start_count < static_cast<int>(sizeof s->starts / sizeof *s->starts))
        s->starts[s->start_count++] = s->count;
    s->items[s->count++] = *it;
}

// A comment that needs no code: an "ignore-end", or a keyword zbcheck does
// not know; it ends at the keyword. Its one name stands for the comment
// (used: no note of its own), so that a comment taken back (count 0) is
// taken back whatever its form.
void push_keyword(zb_suppressions* s, int kind)
{
    s->current.kind = kind;
    s->current.count = 1;
    s->current.codes[0] = 0;
    s->current.names[0][0] = '\0';
    s->current.used[0] = 1;
    push_item(s, s->keyword_end);
}

// The keyword read, once a byte that is not part of it comes (a line end
// when at_end): the state that follows, or false when it is no comment.
bool end_keyword(zb_suppressions* s, unsigned char c, bool at_end)
{
    zb_suppression* it = &s->current;
    s->keyword_end = s->column;
    it->keyword[s->keyword_length] = '\0';
    if (s->keyword_length == 0)
        return false;
    int kind = kind_of(it->keyword, static_cast<size_t>(s->keyword_length));
    it->kind = kind;
    it->file_wide = kind == ZB_SILENCE_FILE;
    if (kind == ZB_SILENCE_END) {
        push_keyword(s, kind);
        return false;
    }
    if (kind == ZB_SILENCE_UNKNOWN) {
        // A word meant as a keyword (one like "ignore", or with a hyphen) is
        // said at once; any other only when a code follows, so that prose
        // after "zbcheck:" stays prose.
        if (strncmp(it->keyword, "ignore", 6) == 0 || strchr(it->keyword, '-') != nullptr) {
            push_keyword(s, kind);
            return false;
        }
        if (!at_end && blank(c)) {
            s->state = AT_UNKNOWN_BLANK;
            return true;
        }
        return false;
    }
    if (!at_end && blank(c)) {
        s->state = AT_BEFORE_NAME;
        return true;
    }
    return false;
}

void end_name(zb_suppressions* s)
{
    zb_suppression* it = &s->current;
    s->name_end = s->column;
    if (s->name_bad)
        s->name[0] = '?';
    if (it->count < ZB_SUPPRESS_CODES) {
        memcpy(it->names[it->count], s->name, static_cast<size_t>(s->name_length));
        it->names[it->count][s->name_length] = '\0';
        it->codes[it->count] = zb_code_named(s->name, static_cast<size_t>(s->name_length));
        it->used[it->count] = 0;
        ++it->count;
    }
    s->name_length = 0;
    s->name_bad = 0;
}

// Ends the comment being matched: kept when it names a code at least, and
// then it ends with its last name.
void end_comment(zb_suppressions* s)
{
    if (s->state == AT_KEYWORD)
        (void)end_keyword(s, '\n', true);
    if (s->state == AT_NAME)
        end_name(s);
    if ((s->state == AT_NAME || s->state == AT_AFTER_NAME || s->state == AT_BEFORE_NAME ||
         s->state == AT_AFTER_BLANK || s->state == AT_NEXT_Z) &&
        s->current.count > 0)
        push_item(s, s->name_end);
    s->state = AT_SEARCH;
    s->index = 0;
}

// One byte through the matcher, at column s->column of line s->line.
void step(zb_suppressions* s, unsigned char c)
{
    for (;;) {
        switch (s->state) {
        case AT_SEARCH:
            if (c == static_cast<unsigned char>(k_marker[s->index])) {
                if (s->index == 0) {
                    s->start_column = s->column;
                    s->start_raw = s->pos;
                }
                if (k_marker[++s->index] == '\0') {
                    s->state = AT_AFTER_COLON;
                    memset(&s->current, 0, sizeof s->current);
                }
                return;
            }
            if (s->index == 0)
                return;
            s->index = 0;
            continue;  // "zbcheck:" overlaps itself only at its "z"
        case AT_AFTER_COLON:
            if (blank(c))
                return;
            s->state = AT_KEYWORD;
            s->keyword_length = 0;
            continue;
        case AT_KEYWORD:
            if (keyword_byte(c) && s->keyword_length + 1 < static_cast<int>(sizeof s->current.keyword)) {
                s->current.keyword[s->keyword_length++] = static_cast<char>(c);
                return;
            }
            if (keyword_byte(c) || !end_keyword(s, c, false))
                break;
            return;
        case AT_UNKNOWN_BLANK:
            if (blank(c))
                return;
            if (c == 'z' || c == 'Z') {
                s->state = AT_UNKNOWN_Z;
                return;
            }
            break;
        case AT_UNKNOWN_Z:
            if (c == 'b' || c == 'B') {
                push_keyword(s, ZB_SILENCE_UNKNOWN);
                s->state = AT_SEARCH;
                s->index = 0;
                return;
            }
            break;
        case AT_BEFORE_NAME:
            if (blank(c))
                return;
            if (alnum(c)) {
                s->state = AT_NAME;
                s->name_length = 0;
                continue;
            }
            if (s->current.count > 0) {
                end_comment(s);
                continue;
            }
            break;
        case AT_NAME:
            if (alnum(c)) {
                if (s->name_length < 5)
                    s->name[s->name_length++] = static_cast<char>(c);
                else
                    s->name_bad = 1;  // too long to be a code
                return;
            }
            end_name(s);
            s->state = AT_AFTER_NAME;
            continue;
        case AT_AFTER_NAME:
        case AT_AFTER_BLANK:
            if (c == ',') {
                s->state = AT_BEFORE_NAME;
                return;
            }
            if (blank(c)) {
                s->state = AT_AFTER_BLANK;
                return;
            }
            if (s->state == AT_AFTER_BLANK && (c == 'z' || c == 'Z')) {
                s->name[0] = static_cast<char>(c);
                s->state = AT_NEXT_Z;
                return;
            }
            end_comment(s);
            continue;
        case AT_NEXT_Z:
            // "ignore ZB001 ZB002": a list may be written with blanks only,
            // as long as each name reads as a code; another word ends it.
            if (code_start(static_cast<unsigned char>(s->name[0]), c)) {
                s->name[1] = static_cast<char>(c);
                s->name_length = 2;
                s->name_bad = 0;
                s->state = AT_NAME;
                return;
            }
            end_comment(s);
            continue;
        }
        // Not a comment after all: this byte may start one.
        if (s->state == AT_BEFORE_NAME && s->current.count > 0) {
            end_comment(s);
        } else {
            s->state = AT_SEARCH;
            s->index = 0;
        }
        continue;
    }
}

}  // namespace

void zb_suppress_init(zb_suppressions* s)
{
    memset(s, 0, sizeof *s);
    s->line = 1;
    s->column = 1;
}

namespace {

// Whether a comment of the line being fed still takes the bytes that follow.
bool capturing(const zb_suppressions* s)
{
    for (size_t k = s->count; k > 0 && s->items[k - 1].line == s->line; --k)
        if (s->items[k - 1].capturing)
            return true;
    return false;
}

// Bytes that neither begin a comment nor end a line, fed while no comment is
// being matched or captured: only the position and the line's last bytes
// move.
void pass_over(zb_suppressions* s, const unsigned char* bytes, size_t n)
{
    size_t from = n > sizeof s->before ? n - sizeof s->before : 0;
    // The last bytes into the ring, in at most two copies.
    for (size_t i = from; i < n;) {
        size_t at = (s->before_length + i) % sizeof s->before;
        size_t k = n - i < sizeof s->before - at ? n - i : sizeof s->before - at;
        zbc::copy_bytes(s->before + at, bytes + i, k);
        i += k;
    }
    s->before_length += n;
    s->column += n;
    s->pos += n;
}

}  // namespace

void zb_suppress_feed(zb_suppressions* s, const unsigned char* bytes, size_t n)
{
    // The usual piece, one line to its LF without a "z" while nothing is
    // matched or captured, only moves the position.
    if (n > 0 && bytes[n - 1] == '\n' && s->state == AT_SEARCH && s->index == 0 &&
        zbc::find_either(bytes, n - 1, 'z', '\n') == n - 1 && !capturing(s)) {
        ++s->line;
        s->column = 1;
        s->before_length = 0;
        s->pos += n;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = bytes[i];
        if (s->state == AT_SEARCH && s->index == 0 && !capturing(s)) {
            // Nothing to match before the next "z": the bytes up to it only
            // move the position, line by line.
            for (;;) {
                size_t end = i + zbc::find_either(bytes + i, n - i, 'z', '\n');
                if (end < n && bytes[end] == '\n') {
                    // The line ends here: its last bytes are not needed.
                    s->column += end - i;
                    s->pos += end - i;
                } else {
                    pass_over(s, bytes + i, end - i);
                }
                i = end;
                if (i == n)
                    return;
                if (bytes[i] != '\n')
                    break;
                ++s->line;
                s->column = 1;
                s->before_length = 0;
                ++s->pos;
                if (++i == n)
                    return;
            }
            c = bytes[i];
        }
        if (c == '\n' || c == '\r') {
            // A line end ends a comment; a CR (of CR LF) is no blank.
            end_comment(s);
        } else {
            step(s, c);
        }
        // The excerpts of this line's comments take the bytes that follow.
        for (size_t k = s->count; k > 0 && s->items[k - 1].line == s->line; --k) {
            zb_suppression* it = &s->items[k - 1];
            if (!it->capturing || c == '\n' || c == '\r') {
                it->capturing = 0;
                continue;
            }
            if (it->excerpt_length < 100)
                it->excerpt[it->excerpt_length++] = c;
            else {
                it->cut_after = 1;
                it->capturing = 0;
            }
        }
        if (c == '\n') {
            ++s->line;
            s->column = 1;
            s->before_length = 0;
        } else {
            s->before[s->before_length % sizeof s->before] = c;
            ++s->before_length;
            ++s->column;
        }
        ++s->pos;
    }
}

void zb_suppress_end(zb_suppressions* s)
{
    end_comment(s);
}

void zb_suppress_free(zb_suppressions* s)
{
    free(s->items);
    s->items = nullptr;
    s->count = s->capacity = 0;
}

void zb_suppress_drop(zb_suppressions* s, zb_u64 line, zb_u64 column)
{
    // The line's comments are the last ones kept, or among the recent ones.
    for (size_t k = s->count; k > 0 && s->items[k - 1].line >= line; --k)
        if (s->items[k - 1].line == line && s->items[k - 1].column == column)
            s->items[k - 1].count = 0;
    for (zb_suppression& it : s->recent)
        if (it.line == line && it.column == column)
            it.count = 0;
}

bool zb_suppress_any_on(const zb_suppressions* s, zb_u64 line)
{
    for (size_t k = s->count; k > 0 && s->items[k - 1].line >= line; --k)
        if (s->items[k - 1].line == line)
            return true;
    for (const zb_suppression& it : s->recent)
        if (it.line == line && s->count >= ZB_SUPPRESS_KEPT)
            return true;
    return false;
}
