// The github format: a workflow command per finding, which GitHub Actions
// shows as an annotation on the file's line.
#include <cstdio>

#include "output.h"

namespace {

// Escaped as GitHub's runner reads a command: % and line ends in the
// message, and , and : too in a property's value.
void put_escaped(const char* s, bool property)
{
    for (; *s; ++s) {
        if (*s == '%')
            put("%25");
        else if (*s == '\r')
            put("%0D");
        else if (*s == '\n')
            put("%0A");
        else if (property && *s == ':')
            put("%3A");
        else if (property && *s == ',')
            put("%2C");
        else
            putchar(*s);
    }
}

void put_command(const char* kind, const char* path, zb_u64 line, zb_u64 column, const char* title)
{
    printf("::%s file=", kind);
    put_escaped(path, true);
    if (line != 0) {
        char number[24];
        printf(",line=%s", zb_u64_text(number, line));
        printf(",col=%s", zb_u64_text(number, column));
    }
    if (title != nullptr) {
        put(",title=");
        put_escaped(title, true);
    }
    put("::");
}

}  // namespace

void print_github(const char* path, const zb_report* r)
{
    for (size_t i = 0; i < r->count; ++i) {
        const zb_diagnostic* d = &r->diagnostics[i];
        if (d->suppressed)
            continue;
        char title[16];
        (void)snprintf(title, sizeof title, "ZB%03d", d->code);
        put_command(d->severity == ZB_NOTE ? "notice" : "warning", path, d->line, d->column, title);
        put_escaped(d->message, false);
        if (d->fix[0] != '\0') {
            put_escaped(" (fix: ", false);
            put_escaped(d->fix, false);
            put(")");
        }
        printf(" [%s]\n", title);
    }
    if (r->omitted != 0) {
        char number[24];
        put_command("warning", path, 0, 0, nullptr);
        printf("%s more warning%s not shown: zbcheck shows the first %d findings of a file\n",
               zb_u64_text(number, r->omitted), r->omitted == 1 ? " is" : "s are", ZB_KEPT);
    }
}

void print_github_error(const char* path, const char* what)
{
    put_command("error", path, 0, 0, nullptr);
    put_escaped(what, false);
    put("\n");
}
