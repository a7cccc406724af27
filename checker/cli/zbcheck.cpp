// zbcheck: tells what the engine will do with a script and what in it is
// almost a directive. The same source builds the Windows console program and
// the native Linux one; both read the raw bytes and emulate the engine's text
// mode (analysis/read.cpp), so their output is the same byte for byte. This unit is
// the command line; each output format has its own (formats/output.h).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
// Expand wildcards in the arguments, as cmd.exe users expect of a checker:
// MinGW's start-up code reads this variable.
int _dowildcard = -1;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#endif

#include "arguments.h"
#include "check.h"
#include "configured.h"
#include "lsp.h"
#include "output.h"
#include "suppress.h"

namespace {

const char k_version[] = "zbcheck " ZEMBRA_VERSION;

const char k_usage[] =
    "Usage: zbcheck [--format=text|gcc|json|sarif] [--explain] [--ignore=ZBnnn,...] [OPTION]... FILE...\n"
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
    "  --select=ZB001,ZB002  report only these codes\n"
    "  --severity=warning    the lowest severity shown (note: every finding)\n"
    "  --config=FILE  the configuration for every file, instead of the\n"
    "                 .zbcheckrc found upward from each; --no-config: none\n"
    "  --stdin-filename=NAME  check standard input as the file NAME\n"
    "  --lsp          serve an editor: the Language Server Protocol on standard\n"
    "                 input and output\n"
    "  --explain      add why the engine behaves so to each finding; without a\n"
    "                 FILE, list every code with its explanation\n"
    "  --explain=ZB003  explain one code\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "A comment \"zbcheck: ignore ZB003\" silences a code on its line,\n"
    "\"zbcheck: ignore-next-line ZB003\" on the next, \"zbcheck: ignore-start ZB003\"\n"
    "up to \"zbcheck: ignore-end\", and \"zbcheck: ignore-file ZB014\" in the first\n"
    "10 lines for the whole file; silenced findings do not count for the exit\n"
    "status. A .zbcheckrc holds ignore=, select= and severity= lines.\n"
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
    command_line line;
    run_configs configs;
};

int finish(run* r, int status)
{
    command_line_free(&r->line);
    arguments_free(&r->args);
    return status;
}

// SARIF's justification of each code that a configuration silences: the
// file and the line that name it.
struct reasons {
    std::vector<std::string> text = std::vector<std::string>(64);
    const char* of[64] = {};
};

void reasons_of(const zb_config* c, reasons* out)
{
    for (size_t i = 0; c != nullptr && i + 1 < c->ignore.size(); ++i) {
        int code = c->ignore[i];
        if (code <= 0 || code >= 64 || out->of[code] != nullptr)
            continue;
        char line[80];
        (void)snprintf(line, sizeof line, "ignore=ZB%03d on line %u of ", code, c->ignore_line[i]);
        out->text[code] = line + c->path;
        out->of[code] = out->text[code].c_str();
    }
}

// Checks one file and prints its report; its exit status.
int check_one(run* r, int f, const options* opt, int* first_json)
{
    int index = r->line.files[f];
    int from_stdin = r->line.stdin_flags[f];
    // Standard input under the name --stdin-filename gives it, as a file.
    const char* named = from_stdin ? r->line.stdin_name : nullptr;
    const char* path = named != nullptr ? named : r->args.text[index];
    if (named != nullptr)
        index = r->line.stdin_name_index;
    char* shown = shown_path(from_stdin && named == nullptr ? "standard input" : path);
    if (shown == nullptr) {
        (void)fprintf(stderr, "zbcheck: out of memory\n");
        return 2;
    }
    const char* checked = from_stdin && named == nullptr ? nullptr : path;
    const char* reported = from_stdin && named == nullptr ? "-" : path;
    int broken = 0;
    const zb_config* config = config_of(&r->configs, checked, &broken);
    if (broken) {
        // Said once on standard error; no script it governs is checked.
        if (opt->form == FORMAT_SARIF)
            sarif_unconfigured(reported);
        free(shown);
        return 2;
    }
    FILE* in = from_stdin ? stdin : open_named(&r->args, index);
    if (in == nullptr) {
        int error = errno;
        int status = cannot_read(shown, error);
        if (opt->form == FORMAT_SARIF)
            sarif_unreadable(path, error);
        free(shown);
        return status;
    }
    // Streamed through fixed buffers; nothing is printed for a file that
    // cannot be read to its end.
    zb_report report;
    zb_check_file_named(in, checked, checked != nullptr && !name_fits_ansi(&r->args, index), &report);
    int status = 0;
    if (report.read_error) {
        status = cannot_read(shown, report.read_error);
        if (opt->form == FORMAT_SARIF)
            sarif_unreadable(reported, report.read_error);
    } else {
        configure_report(&report, &r->line, config);
        if (report.out_of_memory) {
            fflush(stdout);
            (void)fprintf(stderr, "zbcheck: out of memory while checking %s\n", shown);
            status = 2;
        }
        const char* name = from_stdin && named == nullptr ? path : shown;
        if (opt->form == FORMAT_TEXT) {
            print_text(name, &report, opt);
        } else if (opt->form == FORMAT_GCC) {
            print_gcc(name, &report);
        } else if (opt->form == FORMAT_JSON) {
            print_json(path, &report, opt, *first_json);
        } else {  // the file again, for the columns of its lines
            reasons why;
            reasons_of(config, &why);
            sarif_add(reported, &report, from_stdin ? nullptr : in, why.of);
        }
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
    run r = {};
    if (!arguments_get(argc, argv, &r.args)) {
        (void)fprintf(stderr, "zbcheck: out of memory\n");
        return finish(&r, 2);
    }
    command_line_parse(&r.args, &r.line);
    const options& opt = r.line.opt;
    switch (r.line.action) {
    case RUN_NO_MEMORY:
        (void)fprintf(stderr, "zbcheck: out of memory\n");
        return finish(&r, 2);
    case RUN_USAGE_ERROR:
        return finish(&r, usage_error(r.line.error, r.line.error_arg));
    case RUN_HELP:
        put(k_usage);
        return finish(&r, written(0));
    case RUN_VERSION:
        puts(k_version);
        return finish(&r, written(0));
    case RUN_LSP:
        return finish(&r, serve_lsp());
    case RUN_EXPLAIN_ONE:
        print_code(r.line.explain_code);
        return finish(&r, written(0));
    case RUN_LIST_CODES:
        print_codes();
        return finish(&r, written(0));
    case RUN_CHECK:
        break;
    }

    if (!configs_start(&r.configs, &r.line))
        return finish(&r, 2);
    int status = 0;
    if (opt.form == FORMAT_JSON)
        put("{\"files\":[");
    if (opt.form == FORMAT_SARIF) {
        static char folder[16384];
        sarif_root(current_folder(folder, sizeof folder) ? folder : "");
    }
    int first_json = 1;
    for (int f = 0; f < r.line.file_count; ++f) {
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
