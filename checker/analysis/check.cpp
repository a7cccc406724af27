// The analysis of one script: the reader feeds the engine's own scanner for
// the plan, and each scanner piece to the checks; the findings about the file
// as a whole come at the end (whole_file.cpp).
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

// The scanner fills its table of the bytes that can begin a directive at
// its first call: made here, before main, no two checks can make it at once.
// NOLINTNEXTLINE(cert-err58-cpp): the call cannot throw
const int k_stops_filled = directives_in_line("");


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


// One scanner piece: the plan's bookkeeping and every check of it.
void analyse(context* cx, piece* held_piece, const zb_scanner_line* sl, const zb_scanner_line* next,
             int first, size_t head_cut, size_t* next_head_cut)
{
    zb_plan* plan = &cx->store.report->plan;
    if (sl->length == 1 && sl->bytes[0] == '\n') {
        // An empty line asks for nothing and holds nothing to find: a file
        // of billions of them is read at the speed of the reading.
        cx->carry.line = 0;
        *next_head_cut = 0;
        return;
    }
    piece& pc = *held_piece;
    memset(&pc, 0, offsetof(piece, masked));
    pc.sl = sl;
    pc.line = sl->bytes;
    // bytes[length] is a NUL: the first one ends what the engine sees.
    pc.end = reinterpret_cast<const char*>(find_byte(sl->bytes, sl->length + 1, 0));
    pc.first = first;
    pc.found = directives_in_line(sl->bytes);
    // The engine's own step of the scan, for the plan, as an engine with
    // administrator rights: the scan goes on after the first line's demand.
    // A line without a directive changes nothing in it (its finder is the
    // one just called). The caption before a window line, for ZB025.
    if (pc.found != 0) {
        if (first && (pc.found & HOLDS_ADMINLOCK))
            cx->file.relaunch_asked = 1;
        if ((pc.found & (HOLDS_WINDOW | HOLDS_TITLE)) == (HOLDS_WINDOW | HOLDS_TITLE))
            memcpy(cx->file.title_before, cx->file.scan.window_title, sizeof cx->file.title_before);
        record_directives(&cx->file.scan, sl->bytes, pc.found);
    }
    // The next piece continues this physical line when this one ends
    // without an LF.
    int continues = next != nullptr && next->line == sl->line;
    pc.next = continues ? next : nullptr;
    pc.following = next;
    if (cx->carry.line != sl->line) {
        cx->carry.line = sl->line;
        cx->carry.quote = cx->carry.window = 0;
        pc.continued = 0;
    } else {
        // The line model goes on from the piece before.
        pc.continued = 1;
        pc.quoted_at_start = cx->carry.quoted;
        pc.before = cx->carry.byte;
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
    if (pc.has_mask && zb_suppress_any_on(cx->store.silencing, sl->line))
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
        cx->file.console_outside = 1;
    if (pc.outside & HOLDS_WINDOW)
        cx->file.window_outside = 1;
    if (pc.found & HOLDS_TEXT) {
        plan->text_line = sl->line;
        size_t at = directive_index(&pc, "window.text =");
        hold_finding_at(&cx->store, &cx->store.text_line, sl, at, ZB_TEXT_WITHOUT_WINDOW, "add \"func window.new\"",
                        "the text is set, but no line has \"func window.new\": no window shows it");
        // The window goes on a line of its own before the text's, which
        // stays as it is; not before line 1 when that demands elevation.
        bool elevation = first && (pc.found & HOLDS_ADMINLOCK);
        set_span(&cx->store.text_line.d, sl, at,
                 pc.continued || elevation ? covering(13) : replacing(13, 0, 0, "func window.new\n"));
    }

    check_line(cx, &pc);

    // The line model for the next piece of this line.
    if (pc.next != nullptr) {
        size_t n = static_cast<size_t>(pc.end - pc.line);
        int quoted = pc.quoted_at_start;
        for (size_t i = 0; pc.has_mask && i < n; ++i)
            quoted ^= pc.line[i] == '"';
        cx->carry.quoted = quoted;
        cx->carry.byte = sl->bytes[sl->length - 1];
        cx->carry.intended = intended_at(cx, &pc, n);
    }

    // What the later pieces of this physical line need to know of this one.
    if (cx->carry.quote == 0 && pc.quote_at != SIZE_MAX)
        cx->carry.quote = column_of(sl, pc.quote_at);
    if (cx->carry.window == 0 && (pc.found & HOLDS_WINDOW))
        cx->carry.window = column_of(sl, static_cast<size_t>(strstr(sl->bytes, "func window.new") - sl->bytes));
}

void check_stream(zb_checker* checker, const char* path, int name_not_ansi, zb_report* report)
{
    memset(report, 0, sizeof *report);
    zb_reader* reader = &checker->reader;
    context& cx = checker->cx;
    zb_scanner_line* lines = checker->lines;
    memset(&cx, 0, sizeof cx);
    cx.store.report = report;
    cx.store.reader = reader;
    cx.reader = reader;
    cx.plain_pieces = checker->plain_pieces;

    // The first chunk tells UTF-16.
    if (raw_peek(reader) >= 0) {
        const unsigned char* c = reader->chunk;
        cx.utf16 = looks_utf16(c, reader->chunk_length);
        cx.u16.big_endian = c[0] == 0xfe || (c[0] == 0 && reader->chunk_length > 1 && c[1] != 0);
        if (cx.utf16) {
            cx.store.open = 1;
            cx.store.utf16_note.valid = 1;
            make_finding(&cx.store.utf16_note.d, 1, 1, 0, ZB_UTF16, "save the script as ANSI or UTF-8", "");
        }
    }

    // The scan result starts as the engine's does.
    scan_result_init(&cx.file.scan);

    // Each piece is analysed once the next one has been read: the checks at
    // the 511-byte border look at both.
    // The silencing comments are looked for in the raw bytes as they pass
    // through the ring (in the text before any Ctrl+Z).
    zb_suppressions& silenced = checker->silenced;
    zb_suppress_init(&silenced);
    cx.store.silencing = &silenced;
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
        if (reader->lone_cr_found && !cx.lone_cr.done && !cx.utf16) {
            cx.lone_cr.done = 1;
            cx.lone_cr.pending = 1;
            cx.lone_cr.at = reader->lone_cr_at;
            cx.lone_cr.line = reader->lone_cr_line;
            cx.lone_cr.line_start = reader->lone_cr_line_start;
        }
        if (cx.lone_cr.pending)
            report_lone_cr(&cx, 0);
        size_t next_head_cut = 0;
        analyse(&cx, &checker->pc, sl, have_next ? &lines[1 - current] : nullptr, first, head_cut,
                &next_head_cut);
        head_cut = next_head_cut;
        first = 0;
        current = 1 - current;
        have = have_next;
        if (cx.store.open)
            fill_ready_excerpts(&cx.store);
    }
    if (cx.lone_cr.pending)
        report_lone_cr(&cx, 1);
    if (cx.utf16)
        utf16_feed(&cx.u16, reader, fed);
    else
        feed_silenced(&silenced, reader, silence_fed);
    zb_suppress_end(&silenced);

    zb_plan* plan = &report->plan;
    plan->elevation = cx.file.relaunch_asked;
    plan->console = cx.file.scan.use_console;
    plan->window = cx.file.scan.use_window;
    memcpy(plan->title, cx.file.scan.window_title, sizeof plan->title);
    memcpy(plan->text, cx.file.scan.window_text, sizeof plan->text);

    if (reader->text_ended) {
        cx.store.open = 1;
        cx.store.ctrl_z.valid = 1;
        make_finding(&cx.store.ctrl_z.d, reader->line, reader->ctrl_z_at - reader->line_start + 1,
                     reader->ctrl_z_at, ZB_CTRL_Z, "remove the Ctrl+Z byte", "");
        cx.store.ctrl_z.d.has_edit = 1;
        cx.store.ctrl_z.d.edit_column = cx.store.ctrl_z.d.column;
        cx.store.ctrl_z.d.edit_length = 1;
    }
    add_whole_file_findings(&cx, path, name_not_ansi);
    zb_suppress_apply(report, &silenced);
    if (silenced.out_of_memory)
        report->out_of_memory = 1;
    zb_suppress_free(&silenced);
    report->read_error = reader->read_error;
}

}  // namespace


zb_checker* zb_checker_new()
{
    // Plain data all through: calloc's zeros are a valid state.
    auto* checker = static_cast<zb_checker*>(calloc(1, sizeof(zb_checker)));
    if (checker != nullptr)
        checker->plain_pieces = 1;
    return checker;
}

void zb_checker_free(zb_checker* checker)
{
    free(checker);
}

void zb_checker_plain_pieces(zb_checker* checker, int on)
{
    checker->plain_pieces = on;
}

void zb_check_with(zb_checker* checker, const unsigned char* raw, size_t length, const char* path,
                   int name_not_ansi, zb_report* report)
{
    zb_reader_init(&checker->reader, raw, length);
    check_stream(checker, path, name_not_ansi, report);
}

void zb_check_file_with(zb_checker* checker, FILE* in, const char* path, int name_not_ansi,
                        zb_report* report)
{
    zb_reader_init_file(&checker->reader, in);
    check_stream(checker, path, name_not_ansi, report);
}

namespace {

// A report that says only that no state could be had for the check.
void out_of_memory(zb_report* report)
{
    memset(report, 0, sizeof *report);
    strcpy(report->plan.title, "Zembra App");
    report->out_of_memory = 1;
}

}  // namespace

void zb_check(const unsigned char* raw, size_t length, const char* path, zb_report* report)
{
    zb_check_named(raw, length, path, 0, report);
}

void zb_check_named(const unsigned char* raw, size_t length, const char* path, int name_not_ansi,
                    zb_report* report)
{
    zb_checker* checker = zb_checker_new();
    if (checker == nullptr) {
        out_of_memory(report);
        return;
    }
    zb_check_with(checker, raw, length, path, name_not_ansi, report);
    zb_checker_free(checker);
}

void zb_check_file(FILE* in, const char* path, zb_report* report)
{
    zb_check_file_named(in, path, 0, report);
}

void zb_check_file_named(FILE* in, const char* path, int name_not_ansi, zb_report* report)
{
    zb_checker* checker = zb_checker_new();
    if (checker == nullptr) {
        out_of_memory(report);
        return;
    }
    zb_check_file_with(checker, in, path, name_not_ansi, report);
    zb_checker_free(checker);
}
