// The findings about the file as a whole, and the held findings given or
// not, once the text is read: the bytes after a Ctrl+Z (ZB013), the UTF-16
// note (ZB012), the name (ZB015, ZB023), a text without a window (ZB017),
// directives obeyed inside quoted text (ZB020), a script that asks for
// nothing (ZB016).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "scan.h"

namespace zbc {

namespace {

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
                fill_ready_excerpts(&cx->store);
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
    fill_ready_excerpts(&cx->store);
    return r->pos - from;
}

}  // namespace

// The findings for the file as a whole and the held ones, after the reading.
void add_whole_file_findings(context* cx, const char* path, int name_not_ansi)
{
    zb_report* report = cx->store.report;
    zb_plan* plan = &report->plan;

    if (cx->store.ctrl_z.valid) {
        int more = 0;
        zb_u64 after = skip_rest(cx, &more);
        if (more) {
            char number[24];
            (void)snprintf(cx->store.ctrl_z.d.message, sizeof cx->store.ctrl_z.d.message,
                           "the engine stops reading at this Ctrl+Z byte: the %s bytes after it "
                           "are ignored",
                           zb_u64_text(number, after - 1));
            give_held(&cx->store, &cx->store.ctrl_z);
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
        (void)snprintf(cx->store.utf16_note.d.message, sizeof cx->store.utf16_note.d.message,
                       "the script is UTF-16 text: NUL bytes hide every directive%s", meant);
        give_held(&cx->store, &cx->store.utf16_note);
    }

    fill_ready_excerpts(&cx->store);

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
            add_finding(&cx->store, 0, 0, 0, ZB_EXTENSION, 1, "rename it to end in \".zb\"",
                        "the engine refuses \"%s\": the extension must be \".zb\" in lower case",
                        shown(seen, sizeof seen, path, n, 100));
        else if (dot == nullptr)
            add_finding(&cx->store, 0, 0, 0, ZB_EXTENSION, 1, "rename it to end in \".zb\"",
                        "the engine runs only files whose name ends in \".zb\": \"%s\" has no extension",
                        shown(seen, sizeof seen, name, strlen(name), 40));
        else
            add_finding(&cx->store, 0, 0, 0, ZB_EXTENSION, 1, "rename it to end in \".zb\"",
                        "the engine runs only files whose name ends in \".zb\", not \"%s\"",
                        shown(seen, sizeof seen, dot, strlen(dot), 40));
    } else if (path != nullptr && name_not_ansi) {
        char seen[128];
        refused = ZB_REFUSED_NAME;
        add_finding(&cx->store, 0, 0, 0, ZB_NAME_NOT_ANSI, 1, "rename it with characters of the ANSI code page",
                    "the engine takes its path in the ANSI code page, which cannot carry \"%s\": it "
                    "cannot open the file",
                    shown(seen, sizeof seen, path, strlen(path), 100));
    }

    // Not where a near miss of "func window.new" tells why, nor for a text
    // set after a comment mark (ZB025 tells of it).
    if (plan->text_line != 0 && !plan->window && !cx->file.window_missed && !cx->file.text_commented)
        give_held(&cx->store, &cx->store.text_line);
    if (!cx->file.console_outside)
        give_held(&cx->store, &cx->store.quoted_console);
    if (!cx->file.window_outside)
        give_held(&cx->store, &cx->store.quoted_window);

    if (!refused && !plan->elevation && !plan->console && !plan->window)
        add_finding(&cx->store, 0, 0, 0, ZB_NOTHING, 1, nullptr,
                    "the script asks for nothing: the engine reads it and ends without showing anything");

    if (refused) {
        memset(plan, 0, sizeof *plan);
        strcpy(plan->title, "Zembra App");
        plan->refused = refused;
    }

    demote_repeated_effects(cx);
    if (report->count > 1)
        qsort(report->diagnostics, report->count, sizeof *report->diagnostics, compare_diagnostics);
}

}  // namespace zbc
