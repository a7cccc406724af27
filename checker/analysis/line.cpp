// The checks of one scanner piece: which directives it holds inside and
// outside quoted text, and the findings about where they stand.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "suppress.h"
#include "scan.h"

namespace zbc {

const phrase k_phrases[5] = {
    {"func adminlock", 14, HOLDS_ADMINLOCK}, {"func console", 12, HOLDS_CONSOLE},
    {"func window.new", 15, HOLDS_WINDOW},   {"Title =", 7, HOLDS_TITLE},
    {"window.text =", 13, HOLDS_TEXT},
};

// Where the directive that the engine obeys stands: outside quoted text when
// it is there, else the first occurrence.
size_t directive_index(const piece* pc, const char* directive)
{
    const char* at = strstr(pc->masked, directive);
    if (at != nullptr)
        return static_cast<size_t>(at - pc->masked);
    at = strstr(pc->line, directive);
    return at ? static_cast<size_t>(at - pc->line) : 0;
}

bool word_start_in(const piece* pc, size_t i)
{
    return !word_char(i == 0 ? pc->before : pc->line[i - 1]);
}

void note_miss(piece_misses* m, size_t start, size_t end)
{
    if (m->ends < static_cast<int>(sizeof m->end / sizeof m->end[0])) {
        m->start[m->ends] = start;
        m->end[m->ends++] = end;
    }
}

// Whether a directive is meant at byte i: the rule that tells a near miss
// from prose (docs/checks.md). It is meant at the start of the line, after
// blanks, and right after a directive, a near miss or quoted text that is
// itself meant, with only blanks between; after any other word (a comment
// mark, a sentence) it is prose.
bool intended_at(const context* cx, const piece* pc, size_t i)
{
    const char* m = pc->masked;
    size_t j = i;
    for (;;) {
        // Eight spaces at a time first: lines padded with blanks are common.
        while (j >= 8 && j <= sizeof pc->masked && memcmp(m + j - 8, "        ", 8) == 0)
            j -= 8;
        for (size_t b = 0; (b = blank_before(m, j)) != 0;)
            j -= b;
        if (j == 0 || m[j - 1] != '\x01')
            break;
        // Quoted text is meant where its quote is.
        while (j > 0 && m[j - 1] == '\x01')
            --j;
    }
    if (j == 0)
        return pc->continued ? cx->carry.intended != 0 : true;
    if (pc->first && !pc->continued && j == 3 && memcmp(pc->line, "\xef\xbb\xbf", 3) == 0)
        return true;  // the UTF-8 byte-order mark
    for (const phrase& ph : k_phrases)
        if (j >= ph.length && memcmp(pc->line + j - ph.length, ph.text, ph.length) == 0)
            return true;
    for (int k = 0; k < cx->misses.ends; ++k)
        if (cx->misses.end[k] == j)
            return true;
    return !pc->continued && j == cx->misses.split_rest_end && pc->sl->line == cx->misses.split_rest_line;
}

size_t check_split_at(context* cx, const piece* pc, bool* unmeant, size_t s)
{
    auto meant = [&](size_t from) {
        bool is = intended_at(cx, pc, from);
        *unmeant = *unmeant || !is;
        return is;
    };
    const zb_scanner_line* sl = pc->sl;
    const zb_scanner_line* nx = pc->following;
    size_t n = static_cast<size_t>(pc->end - pc->line);
    size_t e = n - 1;
    while (e > 0 && (pc->line[e - 1] == ' ' || pc->line[e - 1] == '\t' || pc->line[e - 1] == '\r'))
        --e;
    // The head begins with the line's last word, or with a "func" right
    // before it, where a directive is meant.
    size_t last_word = e;
    while (last_word > 0 && pc->line[last_word - 1] != ' ' && pc->line[last_word - 1] != '\t')
        --last_word;
    size_t starts[2] = {last_word, SIZE_MAX};
    if (last_word >= 5 && memcmp(pc->line + last_word - 5, "func ", 5) == 0)
        starts[1] = last_word - 5;
    bool candidate = false;
    for (size_t from : starts)
        if (from != SIZE_MAX && e - from >= 4 && e - from < 15 &&
            (pc->line[from] == 'f' || pc->line[from] == 'T' || pc->line[from] == 'w') &&
            word_start_in(pc, from) && meant(from))
            candidate = true;
    if (!candidate)
        return SIZE_MAX;
    // Bit k: a head of k bytes would begin with 'f', 'T' or 'w', as the
    // phrases do. Only those heads are compared, shortest first.
    unsigned heads_f = 0;
    unsigned heads_t = 0;
    unsigned heads_w = 0;
    for (size_t k = 4; k < 16 && k <= e; ++k) {
        char c = pc->line[e - k];
        heads_f |= static_cast<unsigned>(c == 'f') << k;
        heads_t |= static_cast<unsigned>(c == 'T') << k;
        heads_w |= static_cast<unsigned>(c == 'w') << k;
    }
    for (const phrase& ph : k_phrases) {
        unsigned heads = ph.text[0] == 'f' ? heads_f : ph.text[0] == 'T' ? heads_t : heads_w;
        heads &= (1u << ph.length) - 1;
        for (; heads != 0; heads &= heads - 1) {
            size_t k = static_cast<size_t>(__builtin_ctz(heads));
            // The head without a blank at its end ("func"), the rest
            // without one at its start ("console").
            size_t head = k;
            if (ph.text[k - 1] == ' ')
                continue;
            size_t from = e - head;
            if (memcmp(pc->line + from, ph.text, head) != 0 ||
                pc->masked[from] == '\x01' || !word_start_in(pc, from) || !meant(from))
                continue;
            const char* rest = ph.text + k;
            while (*rest == ' ')
                ++rest;
            size_t rest_length = strlen(rest);
            if (strncmp(nx->bytes + s, rest, rest_length) != 0 ||
                (word_char(rest[rest_length - 1]) && word_char(nx->bytes[s + rest_length])))
                continue;
            cx->misses.split_rest_line = nx->line;
            cx->misses.split_rest_end = s + rest_length;
            add_finding_at(&cx->store, sl, from, covering(head), ZB_SPLIT_LINES, "write the directive on one line",
                           "\"%s\" is split over two lines: the engine finds a directive only within "
                           "one line",
                           ph.text);
            // A window split so is meant as a near miss is: its own fix
            // gives the window, which ZB017 would add a second time.
            if (ph.bit == HOLDS_WINDOW)
                cx->file.window_missed = 1;
            return from;
        }
    }
    return SIZE_MAX;
}

// A directive that starts in the tail of a full scanner line and ends in the
// head of the next: the length of its head there, 0 when there is none.
size_t check_border(piece* pc, const zb_scanner_line* next, size_t* tail_from)
{
    const zb_scanner_line* sl = pc->sl;
    // The cheap test first: a phrase's head begins with "f", "T" or "w"
    // among the piece's last 14 bytes.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(sl->bytes);
    if (sl->length >= 14 && find_any(bytes + sl->length - 14, 14, 'f', 'T', 'w') == 14)
        return 0;
    for (size_t p = 0; p < sizeof k_phrases / sizeof k_phrases[0]; ++p) {
        const phrase& ph = k_phrases[p];
        for (size_t split = 1; split < ph.length; ++split) {
            size_t rest = ph.length - split;
            if (rest > next->length || sl->bytes[sl->length - split] != ph.text[0])
                continue;
            if (memcmp(sl->bytes + sl->length - split, ph.text, split) != 0 ||
                memcmp(next->bytes, ph.text + split, rest) != 0)
                continue;
            // The edit breaks the line before the directive, where that
            // gives what the line meant: not for "func adminlock", which
            // counts only on line 1, nor for "Title =", which needs its
            // window line, nor for a directive whose line the break would
            // part from a "Title =" or from its string.
            pc->cut_breaks = ph.bit == HOLDS_CONSOLE ||
                             (ph.bit == HOLDS_WINDOW && strstr(sl->bytes, "Title =") == nullptr &&
                              strstr(next->bytes, "Title =") == nullptr) ||
                             (ph.bit == HOLDS_TEXT && strchr(next->bytes + rest, '"') != nullptr);
            pc->cut_phrase = static_cast<int>(p) + 1;
            pc->cut_at = sl->length - split;
            *tail_from = sl->length - split;
            return rest;
        }
    }
    return 0;
}

// The finding of a directive cut by the border. After a comment mark it
// does nothing, as its writer meant: no finding. In quoted text a break
// would end the string there and make the directive act: no edit.
void report_border(context* cx, const piece* pc)
{
    const phrase& ph = k_phrases[pc->cut_phrase - 1];
    size_t at = pc->cut_at;
    size_t split = pc->sl->length - at;
    size_t where = 0;
    size_t seen = static_cast<size_t>(pc->end - pc->line);
    if (mark_before(cx, pc, at < seen ? at : seen, &where) != nullptr)
        return;
    add_finding_at(&cx->store, pc->sl, at,
                   pc->cut_breaks && !pc->cut_quoted ? replacing(split, at, 0, "\n") : covering(split),
                   ZB_BORDER, "break the line before the directive",
                   "\"%s\" crosses the 511-byte border of a scanner line and is not seen", ph.text);
}


// Masks what the engine sees of the line: each quoted stretch, quotes
// included, up to the next double quote or the line's end, becomes 0x01.
// A piece that begins inside quoted text, opened in an earlier piece of the
// same line, begins masked: the writer's quotes do not end at the border.
void mask_quotes(piece* pc)
{
    size_t n = static_cast<size_t>(pc->end - pc->line);
    copy_bytes(pc->masked, pc->line, n);
    pc->masked[n] = '\0';
    bool quoted = pc->quoted_at_start;
    const unsigned char* q = find_byte(pc->line, n, '"');
    pc->quote_at = q != nullptr ? static_cast<size_t>(reinterpret_cast<const char*>(q) - pc->line) : SIZE_MAX;
    pc->has_mask = quoted || q != nullptr;
    if (!pc->has_mask)
        return;
    // Eight bytes at a time: each byte whose lane holds a quote, or follows
    // an odd number of them (the prefix XOR of the quote lanes), is masked.
    const zb_u64 lows = 0x7f7f7f7f7f7f7f7full;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        zb_u64 x = 0;
        memcpy(&x, pc->masked + i, 8);
        zb_u64 v = x ^ (k_ones * '"');
        zb_u64 quotes = ((~(((v & lows) + lows) | v) & k_highs) >> 7) * 0xff;
        zb_u64 odd = quotes ^ (quotes << 8);
        odd ^= odd << 16;
        odd ^= odd << 32;
        zb_u64 inside = (odd ^ quotes ^ (quoted ? ~0ull : 0)) | quotes;
        x = (x & ~inside) | (k_ones & inside);
        memcpy(pc->masked + i, &x, 8);
        quoted = quoted != ((odd >> 63) != 0);
    }
    for (; i < n; ++i) {
        bool quote = pc->masked[i] == '"';
        if (quoted || quote)
            pc->masked[i] = '\x01';
        if (quote)
            quoted = !quoted;
    }
}

// A silencing comment ("zbcheck: ignore ZB003") is data too: its words are
// never read as a near miss.
void mask_suppressions(piece* pc)
{
    size_t n = static_cast<size_t>(pc->end - pc->line);
    const unsigned char* m = reinterpret_cast<const unsigned char*>(pc->masked);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* z = find_byte(m + i, n - i, 'z');
        if (z == nullptr)
            break;
        i = static_cast<size_t>(z - m);
        size_t length = zb_suppression_length(m + i, n - i);
        memset(pc->masked + i, '\x01', length);
        i += length;
    }
}

void drop_quoted_suppressions(context* cx, const piece* pc)
{
    size_t n = static_cast<size_t>(pc->end - pc->line);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(pc->line);
    for (size_t i = 0; i + 8 <= n; ++i) {
        const unsigned char* z = find_byte(u + i, n - i, 'z');
        if (z == nullptr)
            break;
        i = static_cast<size_t>(z - u);
        if (i + 8 <= n && pc->masked[i] == '\x01' && memcmp(pc->line + i, "zbcheck:", 8) == 0)
            zb_suppress_drop(cx->store.silencing, pc->sl->line, column_of(pc->sl, i));
    }
}

// The cut halves of a directive at the 511-byte borders become 0x01 too:
// ZB010 tells of them, and no near miss may.
void mask_cuts(piece* pc, size_t head_cut, size_t tail_from)
{
    size_t n = static_cast<size_t>(pc->end - pc->line);
    if (head_cut == 0 && tail_from >= n)
        return;
    pc->has_mask = 1;
    for (size_t i = 0; i < n; ++i)
        if (i < head_cut || i >= tail_from)
            pc->masked[i] = '\x01';
}

// What a directive does, for messages.
const char* directive_effect(int bit)
{
    switch (bit) {
    case HOLDS_ADMINLOCK:
        return "demands administrator rights";
    case HOLDS_CONSOLE:
        return "opens a console";
    case HOLDS_WINDOW:
        return "opens the window";
    case HOLDS_TITLE:
        return "sets the caption";
    default:
        return "sets the text";
    }
}

namespace {

void check_hidden(context* cx, const piece* pc)
{
    const zb_scanner_line* sl = pc->sl;
    size_t nul = static_cast<size_t>(pc->end - pc->line);
    if (nul >= sl->length)
        return;
    char number[24];
    for (size_t i = nul + 1; i < sl->length; ++i) {
        // i < length <= 511: within the line buffer.
        char c = sl->bytes[i];  // NOLINT(clang-analyzer-alpha.security.ArrayBoundV2)
        if (c != 'f' && c != 'T' && c != 'w')
            continue;
        for (const phrase& ph : k_phrases) {
            if (i + ph.length <= sl->length && memcmp(sl->bytes + i, ph.text, ph.length) == 0) {
                char kept[160];
                span s = nuls_removed_keep(pc, nul, i, ph.bit) ? without_nuls(sl, ph.length, nul, i, kept)
                                                               : covering(ph.length);
                add_finding_at(&cx->store, sl, i, s, ZB_NUL, "remove the NUL bytes",
                               "\"%s\" stands behind a NUL byte (column %s) and is not seen", ph.text,
                               zb_u64_text(number, column_of(sl, nul)));
                return;
            }
        }
    }
}


// Directives that count only because they stand in quoted text.
void check_quoted(context* cx, const piece* pc)
{
    int quoted = pc->found & ~pc->outside;
    char message[320];
    for (const phrase& ph : k_phrases) {
        if (!(quoted & ph.bit))
            continue;
        if (ph.bit == HOLDS_ADMINLOCK && !pc->first)
            continue;  // does nothing there, like any quoted text
        if (ph.bit == HOLDS_TITLE && !(pc->found & HOLDS_WINDOW))
            continue;
        const char* at = strstr(pc->line, ph.text);
        size_t index = static_cast<size_t>(at - pc->line);
        (void)snprintf(message, sizeof message,
                       "\"%s\" stands in quoted text, but the engine knows no quoting: it %s",
                       ph.text, directive_effect(ph.bit));
        const char* fix = "reword the quoted text, or write the directive on a line of its own";
        // Console and window: the warning is given at the end, and only
        // when no line asks for them outside quoted text.
        if (ph.bit == HOLDS_CONSOLE || ph.bit == HOLDS_WINDOW) {
            held* h = ph.bit == HOLDS_CONSOLE ? &cx->store.quoted_console : &cx->store.quoted_window;
            if (!h->valid) {
                hold_finding_at(&cx->store, h, pc->sl, index, ZB_QUOTED_DIRECTIVE, fix, message);
                set_span(&h->d, pc->sl, index, covering(ph.length));
            }
            continue;
        }
        add_finding_at(&cx->store, pc->sl, index, covering(ph.length), ZB_QUOTED_DIRECTIVE, fix, "%s", message);
    }
}

// Whether the directive at byte at (length bytes) is named in prose rather
// than written: after a word of a sentence, where no directive is meant, or
// at the line's start and followed by a sentence, three words or more
// before any comment mark, the first no quoted string ("Title = is only
// read on the window line"). One that does nothing where it stands is then
// a mention. (Quotes later on do not count, so that an edit that quotes a
// string there leaves the reading as it was.)
bool mentioned(const context* cx, const piece* pc, size_t at, size_t length)
{
    if (!intended_at(cx, pc, at))
        return true;
    const char* m = pc->masked;
    size_t n = static_cast<size_t>(pc->end - pc->line);
    size_t words = 0;
    for (size_t i = skip_blanks(m, at + length, n); i < n && m[i] != '\r' && m[i] != '\n';) {
        bool quote = m[i] == '\x01' || m[i] == '"' || curly_at(m + i, m + n) != 0;
        if ((words == 0 && quote) || comment_mark_at(m, i, n, false) != nullptr)
            break;
        ++words;
        while (i < n && m[i] != ' ' && m[i] != '\t' && m[i] != '\r' && m[i] != '\n')
            ++i;
        i = skip_blanks(m, i, n);
    }
    return words >= 3;
}

void check_title_alone(context* cx, const piece* pc)
{
    size_t at = directive_index(pc, "Title =");
    char number[24];
    int next_window = pc->next && (directives_in_line(pc->next->bytes) & HOLDS_WINDOW);
    if (pc->continued && cx->carry.window != 0)
        add_finding_at(&cx->store, pc->sl, at, covering(7), ZB_TITLE_WITHOUT_WINDOW,
                       "keep it within the same 511-byte piece as \"func window.new\"",
                       "\"Title =\" lies past the 511-byte border, in another scanner piece than the "
                       "line's \"func window.new\" (column %s): it sets no caption",
                       zb_u64_text(number, cx->carry.window));
    else if (next_window) {
        const char* w = strstr(pc->next->bytes, "func window.new");
        add_finding_at(&cx->store, pc->sl, at, covering(7), ZB_TITLE_WITHOUT_WINDOW,
                       "keep it within the same 511-byte piece as \"func window.new\"",
                       "\"Title =\" lies before the 511-byte border, in another scanner piece than the "
                       "line's \"func window.new\" (column %s): it sets no caption",
                       zb_u64_text(number, column_of(pc->next, static_cast<size_t>(w - pc->next->bytes))));
    } else if (!mentioned(cx, pc, at, 7))
        add_finding_at(&cx->store, pc->sl, at, covering(7), ZB_TITLE_WITHOUT_WINDOW,
                       "put it on the line with \"func window.new\"",
                       "\"Title =\" counts only on a line with \"func window.new\": it sets no caption here");
}

}  // namespace

void check_line(context* cx, const piece* pc)
{
    const zb_scanner_line* sl = pc->sl;
    int found = pc->found;
    if (pc->first && (found & HOLDS_ADMINLOCK))
        cx->file.elevated = 1;
    // The near misses first: a "Title =" on a line with a misspelt
    // "func window.new" is told by the misspelling, not by ZB005.
    check_misses(cx, pc, near_misses);
    // Directives after a comment mark (which near misses tell where it
    // stands): what they do is ZB025's to tell, and one that does nothing
    // there is what its writer meant.
    int after_mark = 0;
    if (pc->outside != 0 || pc->next != nullptr || cx->carry.mark != nullptr)
        after_mark = check_commented(cx, pc);
    // Past line 1 a mention in prose does nothing, as its writer knows.
    size_t admin_at = (pc->outside & HOLDS_ADMINLOCK) ? directive_index(pc, "func adminlock") : 0;
    if (!pc->first && (pc->outside & HOLDS_ADMINLOCK) && !(after_mark & HOLDS_ADMINLOCK) &&
        (sl->line == 1 || !mentioned(cx, pc, admin_at, 14))) {
        size_t at = admin_at;
        finding_mark before = mark_findings(cx);
        if (cx->file.elevated) {
            // The script runs elevated as meant: at most a note. The edit
            // removes it, where it stands once on the line, between blanks
            // (else the bytes around it would join).
            char after = pc->line[at + 14];
            bool once = strstr(pc->line + at + 1, "func adminlock") == nullptr &&
                        (at == 0 || pc->line[at - 1] == ' ' || pc->line[at - 1] == '\t') &&
                        (after == '\0' || after == ' ' || after == '\t' || after == '\r' || after == '\n');
            add_finding_at(&cx->store, sl, at, once ? replacing(14, at, 14, "") : covering(14), ZB_ADMINLOCK_LATE,
                           "remove it",
                           "\"func adminlock\" counts only in the first scanner line, which already "
                           "demands administrator rights: this one does nothing");
            make_note(cx, before);
        } else if (sl->line == 1) {
            add_finding_at(&cx->store, sl, at, covering(14), ZB_ADMINLOCK_LATE, "move it to the start of line 1",
                           "\"func adminlock\" lies beyond the first 511 bytes of line 1: it does nothing");
        } else {
            add_finding_at(&cx->store, sl, at, covering(14), ZB_ADMINLOCK_LATE, "move it to line 1",
                           "\"func adminlock\" counts only on line 1: here it does nothing");
        }
    }
    if ((pc->outside & HOLDS_TITLE) && !(found & HOLDS_WINDOW) && !cx->misses.window_meant &&
        !(after_mark & HOLDS_TITLE))
        check_title_alone(cx, pc);
    // A string's findings are notes when a later line writes it again. The
    // caption of a line with a near miss of "func window.new" is checked as
    // if it were right, so that its fix brings no finding of its own.
    finding_mark before = mark_findings(cx);
    if ((found & HOLDS_WINDOW || cx->misses.window_meant) && (pc->outside & HOLDS_TITLE) &&
        !(after_mark & HOLDS_TITLE)) {
        check_write(cx, pc, "Title =", "caption");
        tag_effect(cx, before, HOLDS_TITLE);
    }
    before = mark_findings(cx);
    if ((pc->outside & HOLDS_TEXT) && !(after_mark & HOLDS_TEXT)) {
        check_write(cx, pc, "window.text =", "text");
        tag_effect(cx, before, HOLDS_TEXT);
    }
    check_quoted(cx, pc);
    if (pc->cut_phrase != 0)
        report_border(cx, pc);
    if (!cx->utf16)
        check_hidden(cx, pc);
}

}  // namespace zbc
