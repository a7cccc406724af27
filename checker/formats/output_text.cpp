// The text format: the plan, then each finding with its source line and a
// caret under its byte.
#include <cstdio>
#include <cstring>

#include "output.h"

namespace {

// A caption or text for the plan: printable ASCII as itself, a backslash and
// every other byte escaped.
void put_escaped(const char* s)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p == '\\')
            put("\\\\");
        else if (*p >= 0x20 && *p < 0x7f)
            putchar(*p);
        else
            printf("\\x%02x", *p);
    }
}


void print_plan_text(const char* path, const zb_plan* plan)
{
    printf("%s: the engine will\n", path);
    if (plan->refused == ZB_REFUSED_EXTENSION) {
        put("  1. refuse the file: it shows \"Error: Zembra only accepts files with the .zb\n"
            "     extension!\" and ends\n");
        return;
    }
    if (plan->refused == ZB_REFUSED_NAME) {
        put("  1. fail to open the file: it shows \"Error: Could not open the specified .zb\n"
            "     file.\" and ends\n");
        return;
    }
    int step = 1;
    if (plan->elevation)
        printf("  %d. demand administrator rights (line 1): an engine without them asks for\n"
               "     elevation and starts again elevated, and that copy does the rest\n",
               step++);
    if (plan->console) {
        printf("  %d. open a console with the banner and the run report (line ", step++);
        put_u64(plan->console_line);
        put(")\n");
    }
    if (plan->window) {
        printf("  %d. open a window (line ", step++);
        put_u64(plan->window_line);
        put(") captioned \"");
        put_escaped(plan->title);
        if (plan->title_line) {
            put("\" (line ");
            put_u64(plan->title_line);
            put(")");
        } else
            put("\" (the default)");
        if (plan->text[0] != '\0' || plan->text_line) {
            put("\n     with the text \"");
            put_escaped(plan->text);
            put("\" (line ");
            put_u64(plan->text_line);
            put(")");
        } else {
            put("\n     and no text");
        }
        put(", and end when it is closed\n");
    } else if (plan->console) {
        printf("  %d. wait for Enter in the console, then end\n", step++);
    }
    if (!plan->elevation && !plan->console && !plan->window)
        printf("  show nothing and end\n");
    else if (!plan->window && (plan->text_line || plan->title_line)) {
        put("  (recorded but never shown: caption \"");
        put_escaped(plan->title);
        put("\", text \"");
        put_escaped(plan->text);
        put("\")\n");
    }
}

// The physical line that holds the diagnostic, and a caret under its byte.
// Bytes outside printable ASCII show as "?", one per byte, so that the caret
// stands under the byte the column counts; a long line shows a stretch
// (the checker keeps at most 100 bytes of it, check.h).
void print_excerpt(const zb_diagnostic* d)
{
    char number[24];
    zb_u64_text(number, d->line);
    int digits = static_cast<int>(strlen(number));
    printf("  %s | %s", number, d->cut_before ? "..." : "");
    for (size_t i = 0; i < d->excerpt_length; ++i) {
        unsigned char c = d->excerpt[i];
        putchar(c == '\t' || (c >= 0x20 && c < 0x7f) ? c : '?');
    }
    printf("%s\n  %*s | %s", d->cut_after ? "..." : "", digits, "", d->cut_before ? "   " : "");
    for (size_t i = 0; i < d->caret && i < d->excerpt_length; ++i)
        putchar(d->excerpt[i] == '\t' ? '\t' : ' ');
    printf("%s^%s\n", colour(COLOUR_CARET), colour(COLOUR_RESET));
}

}  // namespace

void print_text(const char* path, const zb_report* r, const options* opt)
{
    print_plan_text(path, &r->plan);
    for (size_t i = 0; i < r->count; ++i) {
        const zb_diagnostic* d = &r->diagnostics[i];
        if (d->suppressed)
            continue;  // silenced on purpose
        print_gcc_line(path, d);
        if (d->line)
            print_excerpt(d);
        if (d->fix[0] != '\0')
            printf("  %sfix:%s %s\n", colour(COLOUR_CARET), colour(COLOUR_RESET), d->fix);
        if (opt->explain)
            printf("  why: %s\n", zb_code_explanation(d->code));
    }
    print_omitted(path, r);
    zb_u64 notes = zb_omitted_notes(r);
    for (size_t i = 0; i < r->count; ++i)
        notes += r->diagnostics[i].severity == ZB_NOTE && !r->diagnostics[i].suppressed;
    char warnings_text[24];
    char notes_text[24];
    printf("%s: %s warning%s, %s note%s", path, zb_u64_text(warnings_text, r->warnings),
           r->warnings == 1 ? "" : "s", zb_u64_text(notes_text, notes), notes == 1 ? "" : "s");
    if (r->suppressed)
        printf(", %s silenced", zb_u64_text(notes_text, r->suppressed));
    put("\n");
}
