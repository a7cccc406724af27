// zbcheck: tells what the engine will do with a script and what in it is
// almost a directive. The same source builds the Windows console program and
// the native Linux one; both read the raw bytes and emulate the engine's text
// mode (check.cpp), so their output is the same byte for byte.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
// Expand wildcards in the arguments, as cmd.exe users expect of a checker:
// MinGW's start-up code reads this variable.
int _dowildcard = -1;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#endif

#include "check.h"

namespace {

const char k_version[] = "zbcheck " ZEMBRA_VERSION;

const char k_usage[] =
    "Usage: zbcheck [--format=text|gcc|json] [--explain] FILE...\n"
    "       zbcheck --explain=ZBnnn\n"
    "Tells what the Zembra engine will do with each script and warns about what\n"
    "in it is almost a directive. FILE - reads standard input.\n"
    "\n"
    "  --format=text  the plan, then each finding with its source line (default)\n"
    "  --format=gcc   FILE:LINE:COL: warning: MESSAGE [ZBnnn], one line each\n"
    "  --format=json  one JSON document for all files\n"
    "  --explain      add why the engine behaves so to each finding; without a\n"
    "                 FILE, list every code with its explanation\n"
    "  --explain=ZB003  explain one code\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 no warnings, 1 a warning in some file, 2 a file cannot be\n"
    "read or the usage is wrong. The first 1000 findings of a file are shown, the\n"
    "rest counted. The codes are described in docs/checks.md.\n";

enum format { FORMAT_TEXT, FORMAT_GCC, FORMAT_JSON };

// Write errors are found once, by ferror on stdout at the end of main.
void put(const char* s)
{
    (void)fputs(s, stdout);
}

struct options {
    format form;
    int explain;
};

// --- Text output -------------------------------------------------------------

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

// A 64-bit number: the C runtimes differ in how printf prints one.
void put_u64(zb_u64 value)
{
    char number[24];
    put(zb_u64_text(number, value));
}

void print_plan_text(const char* path, const zb_plan* plan)
{
    printf("%s: the engine will\n", path);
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
    printf("^\n");
}

const char* severity_name(const zb_diagnostic* d)
{
    return d->severity == ZB_NOTE ? "note" : "warning";
}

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

void print_text(const char* path, const zb_report* r, const options* opt)
{
    print_plan_text(path, &r->plan);
    for (size_t i = 0; i < r->count; ++i) {
        const zb_diagnostic* d = &r->diagnostics[i];
        print_gcc_line(path, d);
        if (d->line)
            print_excerpt(d);
        if (d->fix[0] != '\0')
            printf("  fix: %s\n", d->fix);
        if (opt->explain)
            printf("  why: %s\n", zb_code_explanation(d->code));
    }
    print_omitted(path, r);
    zb_u64 notes = r->count + r->omitted - r->warnings;
    char warnings_text[24];
    char notes_text[24];
    printf("%s: %s warning%s, %s note%s\n", path, zb_u64_text(warnings_text, r->warnings),
           r->warnings == 1 ? "" : "s", zb_u64_text(notes_text, notes), notes == 1 ? "" : "s");
}

void print_gcc(const char* path, const zb_report* r)
{
    for (size_t i = 0; i < r->count; ++i) {
        const zb_diagnostic* d = &r->diagnostics[i];
        print_gcc_line(path, d);
    }
    print_omitted(path, r);
}

// --- JSON output -------------------------------------------------------------

// Length of the well-formed UTF-8 sequence at p (shortest form, no
// surrogates, at most U+10FFFF), or 0.
size_t utf8_sequence(const unsigned char* p)
{
    unsigned char c = p[0];
    if (c >= 0xc2 && c <= 0xdf)
        return (p[1] & 0xc0) == 0x80 ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        unsigned char lo = c == 0xe0 ? 0xa0 : 0x80;
        unsigned char hi = c == 0xed ? 0x9f : 0xbf;
        return p[1] >= lo && p[1] <= hi && (p[2] & 0xc0) == 0x80 ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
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
                ++p;
            } else {
                (void)fwrite(p, 1, n, stdout);
                p += n;
            }
        }
    }
    putchar('"');
}

void print_json(const char* path, const zb_report* r, const options* opt, int first)
{
    const zb_plan* plan = &r->plan;
    printf("%s{\"path\":", first ? "" : ",");
    put_json(path);
    printf(",\"plan\":{\"elevation\":%s,\"console\":%s,\"window\":%s,\"title\":",
           plan->elevation ? "true" : "false", plan->console ? "true" : "false",
           plan->window ? "true" : "false");
    put_json(plan->title);
    put(",\"text\":");
    put_json(plan->text);
    char n1[24];
    char n2[24];
    char n3[24];
    char n4[24];
    printf(",\"console_line\":%s,\"window_line\":%s,\"title_line\":%s,\"text_line\":%s},"
           "\"diagnostics\":[",
           zb_u64_text(n1, plan->console_line), zb_u64_text(n2, plan->window_line),
           zb_u64_text(n3, plan->title_line), zb_u64_text(n4, plan->text_line));
    for (size_t i = 0; i < r->count; ++i) {
        const zb_diagnostic* d = &r->diagnostics[i];
        printf("%s{\"line\":%s,\"column\":%s,\"severity\":\"%s\",\"code\":\"ZB%03d\",\"message\":",
               i ? "," : "", zb_u64_text(n1, d->line), zb_u64_text(n2, d->column), severity_name(d),
               d->code);
        put_json(d->message);
        if (d->fix[0] != '\0') {
            put(",\"fix\":");
            put_json(d->fix);
        }
        if (opt->explain) {
            put(",\"explanation\":");
            put_json(zb_code_explanation(d->code));
        }
        putchar('}');
    }
    printf("],\"omitted\":%s}", zb_u64_text(n1, r->omitted));
}

void print_code(int code)
{
    printf("ZB%03d %s\n  %s\n", code, zb_code_title(code), zb_code_explanation(code));
}

void print_codes()
{
    for (int code = 1; code <= zb_last_code(); ++code) {
        print_code(code);
        put("\n");
    }
}

// "ZB003" or "zb003": the code, or 0 when there is none such.
int code_named(const char* name)
{
    if ((name[0] != 'Z' && name[0] != 'z') || (name[1] != 'B' && name[1] != 'b'))
        return 0;
    int code = 0;
    const char* p = name + 2;
    for (; *p >= '0' && *p <= '9' && code < 1000; ++p)
        code = code * 10 + (*p - '0');
    if (*p != '\0' || p != name + 5 || zb_code_title(code) == nullptr)
        return 0;
    return code;
}

// Says so after what is already printed; the exit status of a file that
// cannot be read.
int cannot_read(const char* name, int error)
{
    fflush(stdout);
    (void)fprintf(stderr, "zbcheck: cannot read %s: %s\n", name, strerror(error));
    return 2;
}

int usage_error(const char* what, const char* arg)
{
    (void)fprintf(stderr, "zbcheck: %s%s\n%s", what, arg, k_usage);
    return 2;
}

int finish(const char** paths, int* stdin_flags, int status)
{
    free(static_cast<void*>(paths));
    free(stdin_flags);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Raw bytes in, and the same bytes out as the native build.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    options opt = {FORMAT_TEXT, 0};
    // The files in order; "-" before "--" is standard input, after it a file.
    const char** paths = static_cast<const char**>(malloc(sizeof(char*) * static_cast<size_t>(argc)));
    int* stdin_flags = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(argc)));
    if (paths == nullptr || stdin_flags == nullptr) {
        (void)fprintf(stderr, "zbcheck: out of memory\n");
        return finish(paths, stdin_flags, 2);
    }
    int files = 0;
    int options_done = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (options_done || a[0] != '-' || strcmp(a, "-") == 0) {
            stdin_flags[files] = !options_done && strcmp(a, "-") == 0;
            paths[files++] = a;
            continue;
        }
        if (strcmp(a, "--") == 0) {
            options_done = 1;
            continue;
        }
        if (strcmp(a, "--help") == 0) {
            put(k_usage);
            return finish(paths, stdin_flags, 0);
        }
        if (strcmp(a, "--version") == 0) {
            puts(k_version);
            return finish(paths, stdin_flags, 0);
        }
        if (strcmp(a, "--explain") == 0) {
            opt.explain = 1;
            continue;
        }
        if (strncmp(a, "--explain=", 10) == 0) {
            int code = code_named(a + 10);
            if (code == 0)
                return finish(paths, stdin_flags, usage_error("unknown code ", a + 10));
            print_code(code);
            return finish(paths, stdin_flags, 0);
        }
        const char* value = nullptr;
        if (strncmp(a, "--format=", 9) == 0)
            value = a + 9;
        else if (strcmp(a, "--format") == 0 && i + 1 < argc)
            value = argv[++i];
        else
            return finish(paths, stdin_flags, usage_error("unknown option ", a));
        if (strcmp(value, "text") == 0)
            opt.form = FORMAT_TEXT;
        else if (strcmp(value, "gcc") == 0)
            opt.form = FORMAT_GCC;
        else if (strcmp(value, "json") == 0)
            opt.form = FORMAT_JSON;
        else
            return finish(paths, stdin_flags, usage_error("unknown format ", value));
    }
    if (files == 0) {
        if (opt.explain) {
            print_codes();
            return finish(paths, stdin_flags, 0);
        }
        return finish(paths, stdin_flags, usage_error("no file given", ""));
    }

    int status = 0;
    if (opt.form == FORMAT_JSON)
        put("{\"files\":[");
    int first_json = 1;
    for (int f = 0; f < files; ++f) {
        const char* path = paths[f];
        int from_stdin = stdin_flags[f];
        FILE* in = from_stdin ? stdin : fopen(path, "rb");
        if (in == nullptr) {
            status = cannot_read(path, errno);
            continue;
        }
        // Streamed through fixed buffers; nothing is printed for a file
        // that cannot be read to its end.
        zb_report report;
        zb_check_file(in, from_stdin ? nullptr : path, &report);
        if (!from_stdin)
            fclose(in);
        if (report.read_error) {
            status = cannot_read(from_stdin ? "standard input" : path, report.read_error);
            zb_report_free(&report);
            continue;
        }
        if (report.out_of_memory) {
            fflush(stdout);
            (void)fprintf(stderr, "zbcheck: out of memory while checking %s\n", path);
            status = 2;
        }
        if (opt.form == FORMAT_TEXT)
            print_text(path, &report, &opt);
        else if (opt.form == FORMAT_GCC)
            print_gcc(path, &report);
        else
            print_json(path, &report, &opt, first_json);
        first_json = 0;
        if (report.warnings && status == 0)
            status = 1;
        zb_report_free(&report);
    }
    if (opt.form == FORMAT_JSON)
        put("]}\n");
    if (fflush(stdout) != 0 || ferror(stdout)) {
        (void)fprintf(stderr, "zbcheck: cannot write the output\n");
        status = 2;
    }
    return finish(paths, stdin_flags, status);
}
