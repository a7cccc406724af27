// zbcheck: tells what the engine will do with a script and what in it is
// almost a directive. The same source builds the Windows console program and
// the native Linux one; both read the raw bytes and emulate the engine's text
// mode (analysis/read.cpp), so their output is the same byte for byte. This unit is
// the command line; each output format has its own (formats/output.h).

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

#ifdef __wasi__
#include "wasi.h"
#endif

#include "arguments.h"
#include "check.h"
#include "lsp.h"
#include "output.h"
#include "suppress.h"

namespace {

const char k_version[] = "zbcheck " ZEMBRA_VERSION;

const char k_usage[] =
    "Usage: zbcheck [--format=text|gcc|json|sarif] [--explain] [--ignore=ZBnnn,...] FILE...\n"
    "       zbcheck --explain=ZBnnn\n"
    "       zbcheck --lsp [--stdio]\n"
    "Tells what the Zembra engine will do with each script and warns about what\n"
    "in it is almost a directive. FILE - reads standard input.\n"
    "\n"
    "  --format=text  the plan, then each finding with its source line (default)\n"
    "  --format=gcc   FILE:LINE:COL: warning: MESSAGE [ZBnnn], one line each\n"
    "  --format=json  one JSON document for all files\n"
    "  --format=sarif one SARIF 2.1.0 log for all files, for code scanning\n"
    "  --ignore=ZB014,ZB015  silence these codes for the run\n"
    "  --lsp          serve an editor: the Language Server Protocol on standard\n"
    "                 input and output\n"
    "  --explain      add why the engine behaves so to each finding; without a\n"
    "                 FILE, list every code with its explanation\n"
    "  --explain=ZB003  explain one code\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "A comment \"zbcheck: ignore ZB003\" silences a code on its line, and\n"
    "\"zbcheck: ignore-file ZB014\" in the first 10 lines for the whole file;\n"
    "silenced findings do not count for the exit status.\n"
    "\n"
    "Exit status: 0 no warnings, 1 a warning in some file, 2 a file cannot be\n"
    "read or the usage is wrong. The first 1000 findings of a file are shown, the\n"
    "rest counted. The codes are described in docs/checks.md.\n";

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

// A name for the text and gcc formats, where each record is one line: a
// control byte (a newline in a file name) is written as \xNN. Bytes at or
// above 0x80 stay, as they are the UTF-8 of the name.
char* shown_path(const char* path)
{
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p)
        n += *p < 0x20 || *p == 0x7f ? 4 : 1;
    char* out = static_cast<char*>(malloc(n + 1));
    if (out == nullptr)
        return nullptr;
    char* o = out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f)
            o += snprintf(o, 5, "\\x%02x", *p);
        else
            *o++ = static_cast<char>(*p);
    }
    *o = '\0';
    return out;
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

// The exit status once everything is written: a write error (a full disk)
// is exit 2, whatever was printed.
int written(int status)
{
    if (fflush(stdout) != 0 || ferror(stdout)) {
        (void)fprintf(stderr, "zbcheck: cannot write the output\n");
        return 2;
    }
    return status;
}

struct run {
    program_arguments args;
    int* files;        // argument index of each file, in order
    int* stdin_flags;  // "-" before "--": standard input
};

int finish(run* r, int status)
{
    free(r->files);
    free(r->stdin_flags);
    arguments_free(&r->args);
    return status;
}

// Checks one file and prints its report; its exit status.
int check_one(const run* r, int f, const options* opt, int* first_json)
{
    int index = r->files[f];
    const char* path = r->args.text[index];
    int from_stdin = r->stdin_flags[f];
    char* shown = shown_path(from_stdin ? "standard input" : path);
    if (shown == nullptr) {
        (void)fprintf(stderr, "zbcheck: out of memory\n");
        return 2;
    }
    FILE* in = from_stdin ? stdin : open_named(&r->args, index);
    if (in == nullptr) {
        int error = errno;
#ifdef __wasi__
        error = wasi_read_errno(path, error);
#endif
        int status = cannot_read(shown, error);
        if (opt->form == FORMAT_SARIF)
            sarif_unreadable(path, error);
        free(shown);
        return status;
    }
    // Streamed through fixed buffers; nothing is printed for a file that
    // cannot be read to its end.
    zb_report report;
    zb_check_file_named(in, from_stdin ? nullptr : path,
                        !from_stdin && !name_fits_ansi(&r->args, index), &report);
    int status = 0;
#ifdef __wasi__
    if (report.read_error && !from_stdin)
        report.read_error = wasi_read_errno(path, report.read_error);
#endif
    if (report.read_error) {
        status = cannot_read(shown, report.read_error);
        if (opt->form == FORMAT_SARIF)
            sarif_unreadable(from_stdin ? "-" : path, report.read_error);
    } else {
        zb_report_ignore(&report, opt->ignore);
        if (report.out_of_memory) {
            fflush(stdout);
            (void)fprintf(stderr, "zbcheck: out of memory while checking %s\n", shown);
            status = 2;
        }
        const char* name = from_stdin ? path : shown;
        if (opt->form == FORMAT_TEXT)
            print_text(name, &report, opt);
        else if (opt->form == FORMAT_GCC)
            print_gcc(name, &report);
        else if (opt->form == FORMAT_JSON)
            print_json(path, &report, opt, *first_json);
        else  // the file again, for the columns of its lines
            sarif_add(from_stdin ? "-" : path, &report, from_stdin ? nullptr : in);
        *first_json = 0;
        if (report.warnings && status == 0)
            status = 1;
    }
    if (!from_stdin)
        fclose(in);
    zb_report_free(&report);
    free(shown);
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
#ifdef __wasi__
    wasi_enter_folder();
#endif
    run r = {};
    if (!arguments_get(argc, argv, &r.args)) {
        (void)fprintf(stderr, "zbcheck: out of memory\n");
        return finish(&r, 2);
    }
    int count = r.args.count;
    char** args = r.args.text;
    static int ignore[ZB_SUPPRESS_CODES * 4];
    options opt = {FORMAT_TEXT, 0, ignore};
    r.files = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(count)));
    r.stdin_flags = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(count)));
    if (r.files == nullptr || r.stdin_flags == nullptr) {
        (void)fprintf(stderr, "zbcheck: out of memory\n");
        return finish(&r, 2);
    }
    int files = 0;
    int options_done = 0;
    int explain_code = 0;
    int others = 0;  // arguments beside a --explain=ZBnnn
    for (int i = 1; i < count; ++i) {
        const char* a = args[i];
        if (options_done || a[0] != '-' || strcmp(a, "-") == 0) {
            r.stdin_flags[files] = !options_done && strcmp(a, "-") == 0;
            r.files[files++] = i;
            continue;
        }
        if (strcmp(a, "--") == 0) {
            options_done = 1;
            continue;
        }
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            put(k_usage);
            return finish(&r, written(0));
        }
        if (strcmp(a, "--version") == 0) {
            puts(k_version);
            return finish(&r, written(0));
        }
        if (strcmp(a, "--stdio") == 0) {
            int lsp = 0;
            for (int j = 1; j < count; ++j)
                lsp |= strcmp(args[j], "--lsp") == 0;
            if (!lsp)
                return finish(&r, usage_error("--stdio goes only with --lsp", ""));
            continue;
        }
        if (strcmp(a, "--lsp") == 0) {
            // "--stdio" is what language clients append by convention: the
            // server always talks on standard input and output.
            int stdio = 0;
            for (int j = 1; j < count; ++j)
                stdio += strcmp(args[j], "--stdio") == 0;
            if (count != 2 + stdio || stdio > 1)
                return finish(&r, usage_error("--lsp takes no other argument but --stdio", ""));
            return finish(&r, serve_lsp());
        }
        if (strncmp(a, "--ignore=", 9) == 0) {
            const char* bad = nullptr;
            if (!zb_parse_code_list(a + 9, ignore, static_cast<int>(sizeof ignore / sizeof *ignore), &bad))
                return finish(&r, usage_error("unknown code in --ignore: ", bad));
            ++others;
            continue;
        }
        if (strcmp(a, "--explain") == 0) {
            opt.explain = 1;
            ++others;
            continue;
        }
        if (strncmp(a, "--explain=", 10) == 0) {
            explain_code = code_named(a + 10);
            if (explain_code == 0)
                return finish(&r, usage_error("unknown code ", a + 10));
            continue;
        }
        const char* value = nullptr;
        if (strncmp(a, "--format=", 9) == 0)
            value = a + 9;
        else if (strcmp(a, "--format") == 0 && i + 1 < count)
            value = args[++i];
        else if (strcmp(a, "--format") == 0)
            return finish(&r, usage_error("--format needs a value: text, gcc, json or sarif", ""));
        else
            return finish(&r, usage_error("unknown option ", a));
        if (strcmp(value, "text") == 0)
            opt.form = FORMAT_TEXT;
        else if (strcmp(value, "gcc") == 0)
            opt.form = FORMAT_GCC;
        else if (strcmp(value, "json") == 0)
            opt.form = FORMAT_JSON;
        else if (strcmp(value, "sarif") == 0)
            opt.form = FORMAT_SARIF;
        else
            return finish(&r, usage_error("unknown format ", value));
        ++others;
    }
    if (explain_code != 0) {
        // One code explained, and nothing else: no argument may be dropped
        // in silence.
        if (files != 0 || others != 0)
            return finish(&r, usage_error("--explain=ZBnnn explains one code and takes no other "
                                          "argument", ""));
        print_code(explain_code);
        return finish(&r, written(0));
    }
    if (files == 0) {
        if (opt.explain) {
            print_codes();
            return finish(&r, written(0));
        }
        return finish(&r, usage_error("no file given", ""));
    }

    int status = 0;
    if (opt.form == FORMAT_JSON)
        put("{\"files\":[");
    if (opt.form == FORMAT_SARIF) {
        static char folder[16384];
        sarif_root(current_folder(folder, sizeof folder) ? folder : "");
    }
    int first_json = 1;
    for (int f = 0; f < files; ++f) {
        int one = check_one(&r, f, &opt, &first_json);
        if (one > status)
            status = one;
    }
    if (opt.form == FORMAT_JSON)
        put("]}\n");
    if (opt.form == FORMAT_SARIF)
        print_sarif(status);
    return finish(&r, written(status));
}
