// The analysis of one script: the reader feeds the engine's own scanner for
// the plan, and each scanner piece to the checks; the findings about the file
// as a whole come at the end.
#include <cerrno>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "suppress.h"
#include "scan.h"

namespace {

using namespace zbc;

// UTF-16 by its byte-order mark, or by NUL bytes at every other position.
int looks_utf16(const unsigned char* raw, size_t length)
{
    if (length >= 2 && ((raw[0] == 0xff && raw[1] == 0xfe) || (raw[0] == 0xfe && raw[1] == 0xff)))
        return 1;
    size_t pairs = (length < 1024 ? length : 1024) / 2;
    if (pairs < 2)
        return 0;
    size_t even = 0;
    size_t odd = 0;
    for (size_t i = 0; i < pairs; ++i) {
        even += raw[2 * i] == 0;
        odd += raw[2 * i + 1] == 0;
    }
    return (odd * 2 >= pairs && even * 8 < pairs) || (even * 2 >= pairs && odd * 8 < pairs);
}

// Feeds the raw bytes from offset from to the reader's position to the
// UTF-16 reading.
void utf16_feed(utf16_state* u, const zb_reader* r, zb_u64 from)
{
    for (zb_u64 o = from; o < r->pos; ++o) {
        unsigned char b = r->ring[o % ZB_RING];
        if (!u->have_half) {
            u->half = b;
            u->have_half = 1;
            continue;
        }
        u->have_half = 0;
        unsigned char lo = u->big_endian ? b : u->half;
        unsigned char hi = u->big_endian ? u->half : b;
        memmove(u->tail, u->tail + 1, sizeof u->tail - 1);
        u->tail[sizeof u->tail - 1] = hi == 0 && lo != 0 ? static_cast<char>(lo) : '?';
        for (const phrase& ph : k_phrases)
            if (memcmp(u->tail + sizeof u->tail - ph.length, ph.text, ph.length) == 0)
                u->found |= ph.bit;
    }
}

// The raw bytes from offset from up to the reader's position, out of its
// ring, up to a Ctrl+Z that ends the text.
void feed_silenced(zb_suppressions* s, const zb_reader* r, zb_u64 from)
{
    zb_u64 to = r->text_ended && r->ctrl_z_at < r->pos ? r->ctrl_z_at : r->pos;
    // At most two stretches of the ring: to its end, then from its start.
    while (from < to) {
        size_t at = static_cast<size_t>(from % ZB_RING);
        size_t n = static_cast<size_t>(to - from < ZB_RING - at ? to - from : ZB_RING - at);
        zb_suppress_feed(s, &r->ring[at], n);
        from += n;
    }
}

int g_relaunch_asked;

int record_relaunch_question()
{
    g_relaunch_asked = 1;
    return 0;  // as an engine with administrator rights: the scan goes on
}
// A byte after the Ctrl+Z that is neither another Ctrl+Z, a line end nor a
// blank.
bool more_than_blank(unsigned char c)
{
    return c != 0x1a && c != '\r' && c != '\n' && c != ' ' && c != '\t';
}

// Reads the bytes after the Ctrl+Z to the end: how many there are, and
// whether any of them is more than a line end or a blank.
zb_u64 skip_rest(context* cx, int* more_than_blanks)
{
    zb_reader* r = cx->reader;
    zb_u64 from = r->pos;
    zb_u64 fed = from;
    *more_than_blanks = 0;
    while (raw_peek(r) >= 0) {
        // The first bytes through the ring, for the excerpts that reach
        // past the Ctrl+Z, and all of them for the UTF-16 reading; the rest
        // a chunk at a time.
        if (r->pos - from < 256 || cx->utf16) {
            if (more_than_blank(r->chunk[r->chunk_at]))
                *more_than_blanks = 1;
            raw_take(r);
            if (cx->utf16 && r->pos - fed >= 1024) {
                utf16_feed(&cx->u16, r, fed);
                fed = r->pos;
            }
            if (r->pos - from == 256)
                settle_excerpts(cx);
            continue;
        }
        const unsigned char* p = r->chunk + r->chunk_at;
        size_t n = r->chunk_length - r->chunk_at;
        for (size_t i = 0; i < n && !*more_than_blanks; ++i)
            if (more_than_blank(p[i]))
                *more_than_blanks = 1;
        r->pos += n;
        r->chunk_at = r->chunk_length;
    }
    if (cx->utf16)
        utf16_feed(&cx->u16, r, fed);
    settle_excerpts(cx);
    return r->pos - from;
}

// The findings for the file as a whole and the held ones, after the reading.
void finish(context* cx, const char* path, int name_not_ansi)
{
    zb_report* report = cx->report;
    zb_plan* plan = &report->plan;

    if (cx->ctrl_z.valid) {
        int more = 0;
        zb_u64 after = skip_rest(cx, &more);
        if (more) {
            char number[24];
            (void)snprintf(cx->ctrl_z.d.message, sizeof cx->ctrl_z.d.message,
                           "the engine stops reading at this Ctrl+Z byte: the %s bytes after it "
                           "are ignored",
                           zb_u64_text(number, after - 1));
            keep_held(cx, &cx->ctrl_z);
        }
    }
    if (cx->utf16) {
        // Which directives the writer meant: the text read as UTF-16.
        char meant[200] = "";
        size_t used = 0;
        for (const phrase& ph : k_phrases) {
            if ((cx->u16.found & ph.bit) && used + ph.length + 8 < sizeof meant) {
                int wrote = snprintf(meant + used, sizeof meant - used, "%s\"%s\"",
                                     used ? ", " : " (it holds ", ph.text);
                used += wrote > 0 ? static_cast<size_t>(wrote) : 0;
            }
        }
        if (used)
            (void)snprintf(meant + used, sizeof meant - used, ")");
        (void)snprintf(cx->utf16_note.d.message, sizeof cx->utf16_note.d.message,
                       "the script is UTF-16 text: NUL bytes hide every directive%s", meant);
        keep_held(cx, &cx->utf16_note);
    }

    settle_excerpts(cx);

    // The engine refuses the file before it reads it: the plan says so and
    // nothing else.
    int refused = 0;
    if (path != nullptr && !check_extension(path)) {
        refused = ZB_REFUSED_EXTENSION;
        size_t n = strlen(path);
        char seen[128];
        // The file name: the last dot of a folder's name is no extension.
        const char* name = path;
        for (const char* p = path; *p; ++p)
            if (*p == '/' || *p == '\\' || (*p == ':' && p == path + 1))
                name = p + 1;
        const char* dot = strrchr(name, '.');
        if (n >= 3 && same_ignoring_case(path + n - 3, ".zb", 3))
            add(cx, 0, 0, 0, ZB_EXTENSION, 1, "rename it to end in \".zb\"",
                "the engine refuses \"%s\": the extension must be \".zb\" in lower case",
                shown(seen, sizeof seen, path, n, 100));
        else if (dot == nullptr)
            add(cx, 0, 0, 0, ZB_EXTENSION, 1, "rename it to end in \".zb\"",
                "the engine runs only files whose name ends in \".zb\": \"%s\" has no extension",
                shown(seen, sizeof seen, name, strlen(name), 40));
        else
            add(cx, 0, 0, 0, ZB_EXTENSION, 1, "rename it to end in \".zb\"",
                "the engine runs only files whose name ends in \".zb\", not \"%s\"",
                shown(seen, sizeof seen, dot, strlen(dot), 40));
    } else if (path != nullptr && name_not_ansi) {
        char seen[128];
        refused = ZB_REFUSED_NAME;
        add(cx, 0, 0, 0, ZB_NAME_NOT_ANSI, 1, "rename it with characters of the ANSI code page",
            "the engine takes its path in the ANSI code page, which cannot carry \"%s\": it "
            "cannot open the file",
            shown(seen, sizeof seen, path, strlen(path), 100));
    }

    // Not where a near miss of "func window.new" tells why, nor for a text
    // set after a comment mark (ZB025 tells of it).
    if (plan->text_line != 0 && !plan->window && !cx->window_missed && !cx->text_commented)
        keep_held(cx, &cx->text_line);
    if (!cx->console_outside)
        keep_held(cx, &cx->quoted_console);
    if (!cx->window_outside)
        keep_held(cx, &cx->quoted_window);

    if (!refused && !plan->elevation && !plan->console && !plan->window)
        add(cx, 0, 0, 0, ZB_NOTHING, 1, nullptr,
            "the script asks for nothing: the engine reads it and ends without showing anything");

    if (refused) {
        memset(plan, 0, sizeof *plan);
        strcpy(plan->title, "Zembra App");
        plan->refused = refused;
    }

    settle_effects(cx);
    if (report->count > 1)
        qsort(report->diagnostics, report->count, sizeof *report->diagnostics, compare_diagnostics);
}

// One scanner piece: the plan's bookkeeping and every check of it.
void analyse(context* cx, const zb_scanner_line* sl, const zb_scanner_line* next, int first,
             size_t head_cut, size_t* next_head_cut)
{
    zb_plan* plan = &cx->report->plan;
    if (sl->length == 1 && sl->bytes[0] == '\n') {
        // An empty line asks for nothing and holds nothing to find: a file
        // of billions of them is read at the speed of the reading.
        cx->piece_line = 0;
        *next_head_cut = 0;
        return;
    }
    static piece pc;
    memset(&pc, 0, offsetof(piece, masked));
    pc.sl = sl;
    pc.line = sl->bytes;
    // bytes[length] is a NUL: the first one ends what the engine sees.
    pc.end = reinterpret_cast<const char*>(find_byte(sl->bytes, sl->length + 1, 0));
    pc.first = first;
    pc.found = directives_in_line(sl->bytes);
    // The engine's own step of the scan, for the plan. A line without a
    // directive changes nothing in it (its finder is the one just called).
    if ((pc.found & (HOLDS_WINDOW | HOLDS_TITLE)) == (HOLDS_WINDOW | HOLDS_TITLE))
        memcpy(cx->title_before, g_window_title, sizeof cx->title_before);
    if (pc.found != 0)
        scan_line(sl->bytes, first, record_relaunch_question);
    // The next piece continues this physical line when this one ends
    // without an LF.
    int continues = next != nullptr && next->line == sl->line;
    pc.next = continues ? next : nullptr;
    pc.following = next;
    if (cx->piece_line != sl->line) {
        cx->piece_line = sl->line;
        cx->piece_quote = cx->piece_window = 0;
        pc.continued = 0;
    } else {
        // The line model goes on from the piece before.
        pc.continued = 1;
        pc.quoted_at_start = cx->carry_quoted;
        pc.before = cx->carry_byte;
    }

    size_t tail_from = 511;
    *next_head_cut = 0;
    if (plain_piece(cx, &pc, head_cut)) {
        // Nothing to mask, and nothing for the line model or the later
        // pieces: the piece is a line of its own without a quote.
        size_t n = static_cast<size_t>(pc.end - pc.line);
        copy_bytes(pc.masked, pc.line, n);
        pc.masked[n] = '\0';
        pc.quote_at = SIZE_MAX;
        check_plain(cx, &pc);
        return;
    }
    if (continues && sl->length == 511)
        *next_head_cut = check_border(&pc, next, &tail_from);
    mask_quotes(&pc);
    // (Behind a NUL byte the engine sees nothing, quoted or not.)
    pc.cut_quoted = pc.cut_phrase != 0 && pc.line + pc.cut_at < pc.end && pc.masked[pc.cut_at] == '\x01';
    if (pc.has_mask && zb_suppress_any_on(cx->silencing, sl->line))
        drop_quoted_suppressions(cx, &pc);
    mask_suppressions(&pc);
    pc.outside = pc.found != 0 ? directives_in_line(pc.masked) : 0;
    mask_cuts(&pc, head_cut, tail_from);

    if ((pc.found & HOLDS_CONSOLE) && plan->console_line == 0)
        plan->console_line = sl->line;
    if ((pc.found & HOLDS_WINDOW) && plan->window_line == 0)
        plan->window_line = sl->line;
    if ((pc.found & HOLDS_WINDOW) && (pc.found & HOLDS_TITLE))
        plan->title_line = sl->line;
    if (pc.outside & HOLDS_CONSOLE)
        cx->console_outside = 1;
    if (pc.outside & HOLDS_WINDOW)
        cx->window_outside = 1;
    if (pc.found & HOLDS_TEXT) {
        plan->text_line = sl->line;
        size_t at = directive_index(&pc, "window.text =");
        hold_at(cx, &cx->text_line, sl, at, ZB_TEXT_WITHOUT_WINDOW, "add \"func window.new\"",
                "the text is set, but no line has \"func window.new\": no window shows it");
        // The window goes on a line of its own before the text's, which
        // stays as it is; not before line 1 when that demands elevation.
        bool elevation = first && (pc.found & HOLDS_ADMINLOCK);
        set_span(&cx->text_line.d, sl, at,
                 pc.continued || elevation ? covering(13) : replacing(13, 0, 0, "func window.new\n"));
    }

    check_line(cx, &pc);

    // The line model for the next piece of this line.
    if (pc.next != nullptr) {
        size_t n = static_cast<size_t>(pc.end - pc.line);
        int quoted = pc.quoted_at_start;
        for (size_t i = 0; pc.has_mask && i < n; ++i)
            quoted ^= pc.line[i] == '"';
        cx->carry_quoted = quoted;
        cx->carry_byte = sl->bytes[sl->length - 1];
        cx->carry_intended = intended_at(cx, &pc, n);
    }

    // What the later pieces of this physical line need to know of this one.
    if (cx->piece_quote == 0 && pc.quote_at != SIZE_MAX)
        cx->piece_quote = column_of(sl, pc.quote_at);
    if (cx->piece_window == 0 && (pc.found & HOLDS_WINDOW))
        cx->piece_window = column_of(sl, static_cast<size_t>(strstr(sl->bytes, "func window.new") - sl->bytes));
}

void check_stream(zb_reader* reader, const char* path, int name_not_ansi, zb_report* report)
{
    memset(report, 0, sizeof *report);
    // Large: the held findings and the line buffers.
    static context cx;
    static zb_scanner_line lines[2];
    memset(&cx, 0, sizeof cx);
    cx.report = report;
    cx.reader = reader;

    // The first chunk tells UTF-16.
    if (raw_peek(reader) >= 0) {
        const unsigned char* c = reader->chunk;
        cx.utf16 = looks_utf16(c, reader->chunk_length);
        cx.u16.big_endian = c[0] == 0xfe || (c[0] == 0 && reader->chunk_length > 1 && c[1] != 0);
        if (cx.utf16) {
            cx.open = 1;
            cx.utf16_note.valid = 1;
            fill(&cx.utf16_note.d, 1, 1, 0, ZB_UTF16, "save the script as ANSI or UTF-8", "");
        }
    }

    // The scan result starts as the engine's does.
    reset_scan_result();
    g_relaunch_asked = 0;

    // Each piece is analysed once the next one has been read: the checks at
    // the 511-byte border look at both.
    // The silencing comments are looked for in the raw bytes as they pass
    // through the ring (in the text before any Ctrl+Z).
    static zb_suppressions silenced;
    zb_suppress_init(&silenced);
    cx.silencing = &silenced;
    zb_u64 silence_fed = 0;
    int have = zb_next_line(reader, &lines[0]);
    zb_u64 fed = 0;
    int current = 0;
    int first = 1;
    size_t head_cut = 0;
    while (have) {
        const zb_scanner_line* sl = &lines[current];
        int have_next = zb_next_line(reader, &lines[1 - current]);
        if (!cx.utf16) {
            feed_silenced(&silenced, reader, silence_fed);
            silence_fed = reader->pos;
        }
        if (cx.utf16) {
            utf16_feed(&cx.u16, reader, fed);
            fed = reader->pos;
        }
        if (reader->lone_cr_found && !cx.lone_cr_done && !cx.utf16) {
            cx.lone_cr_done = 1;
            cx.lone_cr_pending = 1;
            cx.lone_cr_at = reader->lone_cr_at;
            cx.lone_cr_line = reader->lone_cr_line;
            cx.lone_cr_line_start = reader->lone_cr_line_start;
        }
        if (cx.lone_cr_pending)
            settle_lone_cr(&cx, 0);
        size_t next_head_cut = 0;
        analyse(&cx, sl, have_next ? &lines[1 - current] : nullptr, first, head_cut, &next_head_cut);
        head_cut = next_head_cut;
        first = 0;
        current = 1 - current;
        have = have_next;
        if (cx.open)
            settle_excerpts(&cx);
    }
    if (cx.lone_cr_pending)
        settle_lone_cr(&cx, 1);
    if (cx.utf16)
        utf16_feed(&cx.u16, reader, fed);
    else
        feed_silenced(&silenced, reader, silence_fed);
    zb_suppress_end(&silenced);

    zb_plan* plan = &report->plan;
    plan->elevation = g_relaunch_asked;
    plan->console = g_use_console;
    plan->window = g_use_window;
    memcpy(plan->title, g_window_title, sizeof plan->title);
    memcpy(plan->text, g_window_text, sizeof plan->text);

    if (reader->text_ended) {
        cx.open = 1;
        cx.ctrl_z.valid = 1;
        fill(&cx.ctrl_z.d, reader->line, reader->ctrl_z_at - reader->line_start + 1,
             reader->ctrl_z_at, ZB_CTRL_Z, "remove the Ctrl+Z byte", "");
        cx.ctrl_z.d.has_edit = 1;
        cx.ctrl_z.d.edit_column = cx.ctrl_z.d.column;
        cx.ctrl_z.d.edit_length = 1;
    }
    finish(&cx, path, name_not_ansi);
    zb_suppress_apply(report, &silenced);
    if (silenced.out_of_memory)
        report->out_of_memory = 1;
    zb_suppress_free(&silenced);
    report->read_error = reader->read_error;
}

}  // namespace


void zb_check(const unsigned char* raw, size_t length, const char* path, zb_report* report)
{
    zb_check_named(raw, length, path, 0, report);
}

void zb_check_named(const unsigned char* raw, size_t length, const char* path, int name_not_ansi,
                    zb_report* report)
{
    static zb_reader reader;
    zb_reader_init(&reader, raw, length);
    check_stream(&reader, path, name_not_ansi, report);
}

void zb_check_file(FILE* in, const char* path, zb_report* report)
{
    zb_check_file_named(in, path, 0, report);
}

void zb_check_file_named(FILE* in, const char* path, int name_not_ansi, zb_report* report)
{
    static zb_reader reader;
    zb_reader_init_file(&reader, in);
    check_stream(&reader, path, name_not_ansi, report);
}

