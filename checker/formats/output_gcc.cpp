// The gcc format: one line per finding, as compilers print them, for
// editors' matchers.
#include <cstdio>
#include <cstring>

#include "output.h"


// "FILE:LINE:COL: warning: MESSAGE [ZB012]": the first line of each finding
// in every format but JSON. A finding about the whole file stands at 1:1,
// so that editors' matchers keep it.
void print_gcc_line(const char* path, const zb_diagnostic* d)
{
    char line[24];
    char column[24];
    printf("%s:%s:%s: %s: %s [ZB%03d]\n", path, zb_u64_text(line, d->line ? d->line : 1),
           zb_u64_text(column, d->line ? d->column : 1), severity_name(d), d->message, d->code);
}

// The findings beyond the cap, counted but not shown.
void print_omitted(const char* path, const zb_report* r)
{
    if (r->omitted == 0)
        return;
    char number[24];
    printf("%s:1:1: note: %s more warning%s not shown: zbcheck shows the first %d findings of a "
           "file\n",
           path, zb_u64_text(number, r->omitted), r->omitted == 1 ? " is" : "s are", ZB_KEPT);
}

void print_gcc(const char* path, const zb_report* r)
{
    for (size_t i = 0; i < r->count; ++i) {
        const zb_diagnostic* d = &r->diagnostics[i];
        if (!d->suppressed)
            print_gcc_line(path, d);
    }
    print_omitted(path, r);
}
