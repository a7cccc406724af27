// Silencing comments: found in the raw bytes by a matcher that is fed the
// file piece by piece (here), then applied to the findings of the analysis
// (suppress_apply.cpp).

#include "suppress.h"

#include "internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char k_marker[] = "zbcheck:";
const char k_ignore[] = "ignore";
const char k_file[] = "file";

// The matcher's states (prefixed: IGNORE is a macro of the Windows headers).
enum state {
    AT_SEARCH,
    AT_AFTER_COLON,
    AT_IGNORE,
    AT_AFTER_IGNORE,
    AT_FILE_WORD,
    AT_BEFORE_NAME,
    AT_NAME,
    AT_AFTER_NAME,
    AT_AFTER_BLANK,  // blanks after a name: a comma or another code may follow
    AT_NEXT_Z        // "z" after them: a code's "zb" when a "b" follows
};

bool code_start(unsigned char a, unsigned char b)
{
    return (a == 'z' || a == 'Z') && (b == 'b' || b == 'B');
}

bool blank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

bool alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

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
    s->items[s->count++] = *it;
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
            s->state = AT_IGNORE;
            s->index = 0;
            continue;
        case AT_IGNORE:
            if (c == static_cast<unsigned char>(k_ignore[s->index])) {
                if (k_ignore[++s->index] == '\0')
                    s->state = AT_AFTER_IGNORE;
                return;
            }
            break;
        case AT_AFTER_IGNORE:
            if (c == '-') {
                s->state = AT_FILE_WORD;
                s->index = 0;
                return;
            }
            if (blank(c)) {
                s->state = AT_BEFORE_NAME;
                return;
            }
            break;
        case AT_FILE_WORD:
            if (s->index == 4 && blank(c)) {
                s->current.file_wide = 1;
                s->state = AT_BEFORE_NAME;
                return;
            }
            if (s->index < 4 && c == static_cast<unsigned char>(k_file[s->index])) {
                ++s->index;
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

int zb_code_named(const char* name, size_t length)
{
    if (length != 5 || (name[0] != 'Z' && name[0] != 'z') || (name[1] != 'B' && name[1] != 'b'))
        return 0;
    int code = 0;
    for (size_t i = 2; i < 5; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        code = code * 10 + (name[i] - '0');
    }
    return zb_code_title(code) != nullptr ? code : 0;
}

int zb_parse_code_list(const char* text, int* out, int max, const char** bad)
{
    int n = 0;
    const char* p = text;
    for (;;) {
        const char* end = p;
        while (*end != '\0' && *end != ',')
            ++end;
        int code = zb_code_named(p, static_cast<size_t>(end - p));
        if (code == 0 || n >= max - 1) {
            *bad = p;
            return 0;
        }
        out[n++] = code;
        if (*end == '\0')
            break;
        p = end + 1;
    }
    out[n] = 0;
    return 1;
}

size_t zb_suppression_length(const unsigned char* p, size_t n)
{
    size_t i = 0;
    auto word = [&](const char* w) {
        size_t k = strlen(w);
        if (n - i < k || memcmp(p + i, w, k) != 0)
            return false;
        i += k;
        return true;
    };
    auto blanks = [&]() {
        size_t from = i;
        while (i < n && blank(p[i]))
            ++i;
        return i > from;
    };
    auto name = [&]() {
        size_t from = i;
        while (i < n && alnum(p[i]))
            ++i;
        return i > from;
    };
    if (!word(k_marker))
        return 0;
    blanks();
    if (!word(k_ignore))
        return 0;
    if (i < n && p[i] == '-' && (++i, !word(k_file)))
        return 0;
    if (!blanks() || !name())
        return 0;
    size_t end = i;
    for (;;) {
        bool spaced = blanks();
        if (i < n && p[i] == ',') {
            ++i;
            blanks();
        } else if (!spaced || i + 1 >= n || !code_start(p[i], p[i + 1])) {
            break;
        }
        if (!name())
            break;
        end = i;
    }
    return end;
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
