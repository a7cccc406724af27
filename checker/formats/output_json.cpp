// The JSON format: one document for all the files of a run.
#include <cstdio>
#include <cstring>

#include "output.h"
#include "suppress.h"

namespace {

// Length of the well-formed UTF-8 sequence at p (shortest form, no
// surrogates, at most U+10FFFF), or 0.
size_t utf8_sequence(const unsigned char* p)
{
    // The bytes are tested in order and && stops at the first misfit. The closing NUL is no
    // continuation byte, so a sequence cut short by the end of the string never leads to a read
    // beyond it.
    unsigned char c = p[0];
    // C0 and C1 are left out, as they could only begin overlong forms of ASCII.
    if (c >= 0xc2 && c <= 0xdf)
        return (p[1] & 0xc0) == 0x80 ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        // After E0 a second byte below A0 would be overlong, and after ED one above 9F would be a
        // surrogate. So E2 82 AC gives 3, but ED A0 80 gives 0.
        unsigned char lo = c == 0xe0 ? 0xa0 : 0x80;
        unsigned char hi = c == 0xed ? 0x9f : 0xbf;
        return p[1] >= lo && p[1] <= hi && (p[2] & 0xc0) == 0x80 ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        // The same for four bytes: below 90 after F0 is overlong, and above 8F after F4 lies past
        // U+10FFFF.
        unsigned char lo = c == 0xf0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xf4 ? 0x8f : 0xbf;
        return p[1] >= lo && p[1] <= hi && (p[2] & 0xc0) == 0x80 && (p[3] & 0xc0) == 0x80 ? 4
                                                                                        : 0;
    }
    return 0;
}

// A JSON string of NUL-terminated bytes: well-formed UTF-8 as itself, the
// quote and the backslash escaped, control bytes and DEL as \u00XX, and each
// byte of anything else as U+FFFD.
void put_json(const char* s)
{
    putchar('"');
    // Read as unsigned: where char is signed, bytes from 80 up would be negative and pass for
    // control bytes.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        unsigned char c = *p;
        if (c == '"' || c == '\\') {
            putchar('\\');
            putchar(c);
            ++p;
        } else if (c < 0x20 || c == 0x7f) {
            printf("\\u%04x", c);
            ++p;
        } else if (c < 0x80) {
            putchar(c);
            ++p;
        } else {
            size_t n = utf8_sequence(p);
            if (n == 0) {
                put("\\ufffd");
                // Only one byte is passed over, so reading resumes at the very next one and a good
                // character after a bad byte is kept.
                ++p;
            } else {
                (void)fwrite(p, 1, n, stdout);
                p += n;
            }
        }
    }
    putchar('"');
}

}  // namespace

// Writes one object of the run's list, with a comma before it unless it is the first. What opens
// and closes the whole document is left to the caller.
void print_json(const char* path, const zb_report* r, const options* opt, int first)
{
    const zb_plan* plan = &r->plan;
    printf("%s{\"path\":", first ? "" : ",");
    put_json(path);
    // The value of refused is either a string, its quotes included here, or a bare false.
    printf(",\"plan\":{\"refused\":%s,\"elevation\":%s,\"console\":%s,\"window\":%s,\"title\":",
           plan->refused == ZB_REFUSED_EXTENSION ? "\"extension\""
           : plan->refused == ZB_REFUSED_NAME   ? "\"name\""
                                                : "false",
           plan->elevation ? "true" : "false", plan->console ? "true" : "false",
           plan->window ? "true" : "false");
    put_json(plan->title);
    put(",\"text\":");
    put_json(plan->text);
    // All arguments of a printf are worked out before it prints, so each number in one call needs
    // a buffer of its own. Between calls the buffers are used again.
    char n1[24];
    char n2[24];
    char n3[24];
    char n4[24];
    printf(",\"console_line\":%s,\"window_line\":%s,\"title_line\":%s,\"text_line\":%s},"
           "\"diagnostics\":[",
           zb_u64_text(n1, plan->console_line), zb_u64_text(n2, plan->window_line),
           zb_u64_text(n3, plan->title_line), zb_u64_text(n4, plan->text_line));
    // Silenced findings are listed too, unlike in the gcc and github formats, and marked by
    // "suppressed" below.
    for (size_t i = 0; i < r->count; ++i) {
        const zb_diagnostic* d = &r->diagnostics[i];
        printf("%s{\"line\":%s,\"column\":%s,\"severity\":\"%s\",\"code\":\"ZB%03d\",\"message\":",
               i ? "," : "", zb_u64_text(n1, d->line), zb_u64_text(n2, d->column), severity_name(d),
               d->code);
        put_json(d->message);
        printf(",\"length\":%s", zb_u64_text(n1, d->length));
        // The keys edit, fix, suppressed and explanation are left out when they do not apply, so a
        // reader has to allow for their absence.
        if (d->has_edit) {
            printf(",\"edit\":{\"column\":%s,\"length\":%s,\"text\":",
                   zb_u64_text(n1, d->edit_column), zb_u64_text(n2, d->edit_length));
            put_json(d->edit_text);
            putchar('}');
        }
        if (d->fix[0] != '\0') {
            put(",\"fix\":");
            put_json(d->fix);
        }
        // Any value other than the two named here is printed as "config".
        if (d->suppressed)
            printf(",\"suppressed\":\"%s\"", d->suppressed == ZB_SILENCED_IN_FILE ? "in-file"
                                                : d->suppressed == ZB_SILENCED_BY_RUN ? "run" : "config");
        if (opt->explain) {
            put(",\"explanation\":");
            put_json(zb_code_explanation(d->code));
        }
        putchar('}');
    }
    // Closes the list and the file's object. The count is printed even when it is 0.
    printf("],\"omitted\":%s}", zb_u64_text(n1, r->omitted));
}
