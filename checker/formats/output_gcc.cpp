// The gcc format: one line per finding, as compilers print them, for
// editors' matchers.
#include <cstdio>
#include <cstring>

#include "output.h"

namespace {

int colour_on = 0;

}  // namespace

void output_colour(int on)
{
    colour_on = on;
}

const char* colour(colour_role role)
{
    static const char* const escapes[] = {"\033[1m", "\033[1;35m", "\033[1;36m", "\033[1;32m", "\033[0m"};
    return colour_on ? escapes[role] : "";
}

// "FILE:LINE:COL: warning: MESSAGE [ZB012]": the first line of each finding
// in every format but JSON. A finding about the whole file stands at 1:1,
// so that editors' matchers keep it.
void print_gcc_line(const char* path, const zb_diagnostic* d)
{
    char line[24];
    char column[24];
    printf("%s%s:%s:%s:%s %s%s:%s %s [ZB%03d]\n", colour(COLOUR_PLACE), path,
           zb_u64_text(line, d->line ? d->line : 1), zb_u64_text(column, d->line ? d->column : 1),
           colour(COLOUR_RESET), colour(d->severity == ZB_NOTE ? COLOUR_NOTE : COLOUR_WARNING), severity_name(d),
           colour(COLOUR_RESET), d->message, d->code);
}

// The findings beyond the cap, counted but not shown.
std::string omitted_text(const zb_report* r)
{
    zb_u64 notes = zb_omitted_notes(r);
    zb_u64 warnings = r->omitted - notes;
    char number[24];
    std::string text;
    if (warnings != 0)
        text = std::string(zb_u64_text(number, warnings)) + " more warning" + (warnings == 1 ? "" : "s");
    if (notes != 0)
        text += std::string(text.empty() ? "" : " and ") + zb_u64_text(number, notes) + " more note" +
                (notes == 1 ? "" : "s");
    return text;
}

void print_omitted(const char* path, const zb_report* r)
{
    if (r->omitted == 0)
        return;
    printf("%s%s:1:1:%s %snote:%s %s %s not shown: zbcheck shows the first %d findings of a file\n",
           colour(COLOUR_PLACE), path, colour(COLOUR_RESET), colour(COLOUR_NOTE), colour(COLOUR_RESET),
           omitted_text(r).c_str(), r->omitted == 1 ? "is" : "are", ZB_KEPT);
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
