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

#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#ifdef __wasi__
#include "wasi.h"
#endif

#include "arguments.h"
#include "check.h"
#include "configured.h"
#include "files.h"
#include "fix.h"
#include "fix_io.h"
#include "lsp.h"
#include "output.h"
#include "suppress.h"

namespace {

const char k_version[] = "zbcheck " ZEMBRA_VERSION;

// The one source of both --help and the man page (scripts/zbcheck-man.py
// makes zbcheck.1 from this text): the options one a line, "  --name  what",
// a paragraph beginning "Exit status:" or "Environment:" a section of its own.
const char k_usage[] =
    "Usage: zbcheck [OPTION]... FILE|FOLDER|PATTERN...\n"
    "       zbcheck --explain=ZBnnn\n"
    "       zbcheck --lsp [--stdio]\n"
    "Tells what the Zembra engine will do with each script and warns about what\n"
    "in it is almost a directive. FILE - reads standard input; a FOLDER is every\n"
    "*.zb under it (not in .git); a PATTERN (quote it) with *, ? and ** (any\n"
    "depth of folders) is expanded by zbcheck itself, the same way everywhere.\n"
    "\n"
    "  --format=text  the plan, then each finding with its source line (default)\n"
    "  --format=gcc   FILE:LINE:COL: warning: MESSAGE [ZBnnn], one line each\n"
    "  --format=json  one JSON document for all files\n"
    "  --format=sarif one SARIF 2.1.0 log for all files, for code scanning\n"
    "  --format=github  GitHub Actions annotations (::warning file=...::)\n"
    "  --fix          apply the fixes zbcheck offers, in place (each file written\n"
    "                 whole, or left as it is), then report what remains\n"
    "  --diff         print those fixes as a unified diff instead, for git apply\n"
    "                 or patch -p1; nothing is changed\n"
    "  --ignore=ZB014,ZB015  silence these codes for the run\n"
    "  --select=ZB001,ZB002  report only these codes\n"
    "  --severity=warning    the lowest severity shown (note: every finding)\n"
    "  --config=FILE  the configuration for every file, instead of the\n"
    "                 .zbcheckrc found upward from each; --no-config: none\n"
    "  --stdin-filename=NAME  check standard input as the file NAME\n"
    "  --color=auto|always|never  colour the text and gcc formats (auto: on a\n"
    "                 terminal)\n"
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
    "Environment: NO_COLOR (not empty) turns colour off, FORCE_COLOR on\n"
    "(FORCE_COLOR=0 off); --color=always or never overrides both.\n"
    "\n"
    "Exit status: 0 no warnings, 1 a warning in some file (after --fix or\n"
    "--diff: one that the fixes leave), 2 a file cannot be read or fixed, a\n"
    "pattern matches nothing or the usage is wrong. The first 1000 findings of a\n"
    "file are shown, the rest counted. The codes are described in docs/checks.md.\n";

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
    std::vector<input_file> files;
    int first_json = 1;
};

// Gives back what the run holds; status passes through, for the return.
int free_run(run* r, int status)
{
    command_line_free(&r->line);
    arguments_free(&r->args);
    return status;
}

// SARIF's justification of each code that a configuration silences: the
// file and the line that name it.
struct reasons {
    std::vector<std::string> text = std::vector<std::string>(ZB_CODE_SLOTS);
    const char* of[ZB_CODE_SLOTS] = {};
};

reasons reasons_of(const zb_config* c)
{
    reasons why;
    reasons* out = &why;
    for (size_t i = 0; c != nullptr && i + 1 < c->ignore.size(); ++i) {
        int code = c->ignore[i];
        if (zb_code(code) == nullptr || out->of[code] != nullptr)
            continue;
        char line[80];
        (void)snprintf(line, sizeof line, "ignore=ZB%03d on line %u of ", code, c->ignore_line[i]);
        out->text[code] = line + c->path;
        out->of[code] = out->text[code].c_str();
    }
    return why;
}

// Standard input with no name of --stdin-filename's: no file name for the
// analysis (no ZB015) and none for the configuration's search.
bool unnamed(const input_file& f)
{
    return f.from_stdin && f.name == "-";
}

// The name the analysis and the configuration take: null for unnamed input.
const char* script_name(const input_file& f)
{
    return unnamed(f) ? nullptr : f.name.c_str();
}

// Standard input under the name --stdin-filename gives it, as a file.
void name_stdin(run* r)
{
    if (r->line.stdin_name == nullptr)
        return;
    for (input_file& f : r->files) {
        if (!f.from_stdin)
            continue;
        f.name = r->line.stdin_name;
#ifdef _WIN32
        std::wstring whole = static_cast<const wchar_t*>(r->args.wide[r->line.stdin_name_index]);
        f.wide = whole.substr(whole.find(L'=') + 1);
#endif
    }
}

// The configuration of a file (null: none); false when the one that governs
// it is broken, said once on standard error: the file is not checked.
bool configured(run* r, const input_file& f, const zb_config** out)
{
    int broken = 0;
    *out = config_of(&r->configs, script_name(f), &broken);
    if (broken && r->line.opt.form == FORMAT_SARIF)
        sarif_unconfigured(unnamed(f) ? "-" : f.name.c_str());
    return !broken;
}

// A file that cannot be read, in the error stream and in the formats that
// carry it; its exit status.
int unreadable(const run* r, const input_file& f, const char* shown, int error)
{
    int status = cannot_read(shown, error);
    const char* path = unnamed(f) ? "-" : f.name.c_str();
    if (r->line.opt.form == FORMAT_SARIF)
        sarif_unreadable(path, error);
    if (r->line.opt.form == FORMAT_GITHUB)
        print_github_error(path, strerror(error));
    return status;
}

// One file's report in the run's format; its exit status. reread: the file
// again for SARIF's columns, or null.
int print_report(run* r, const input_file& f, const char* shown, zb_report* report, FILE* reread,
                 const zb_config* config)
{
    const options* opt = &r->line.opt;
    const char* path = unnamed(f) ? "-" : f.name.c_str();
    int status = 0;
    configure_report(report, &r->line, config);
    if (report->out_of_memory) {
        fflush(stdout);
        (void)fprintf(stderr, "zbcheck: out of memory while checking %s\n", shown);
        status = 2;
    }
    const char* name = unnamed(f) ? f.name.c_str() : shown;
    if (opt->form == FORMAT_TEXT)
        print_text(name, report, opt);
    else if (opt->form == FORMAT_GCC)
        print_gcc(name, report);
    else if (opt->form == FORMAT_GITHUB)
        print_github(path, report);
    else if (opt->form == FORMAT_JSON)
        print_json(f.name.c_str(), report, opt, r->first_json);
    else
        sarif_add(path, report, reread, reasons_of(config).of);
    r->first_json = 0;
    if (report->warnings && status == 0)
        status = 1;
    return status;
}

// What check_one and fix_one give for a folder, which reading shows.
const int k_folder = -1;

// Checks one file and prints its report; its exit status.
int check_one(run* r, const input_file& f, const char* shown)
{
    const zb_config* config = nullptr;
    if (!configured(r, f, &config))
        return 2;
    FILE* in = f.from_stdin ? stdin : open_input(f);
    if (in == nullptr) {
        int error = errno;  // Windows opens no folder: only then is it looked at
        return is_folder(f) ? k_folder : unreadable(r, f, shown, error);
    }
    // Streamed through fixed buffers; nothing is printed for a file that
    // cannot be read to its end.
    zb_report report;
    zb_check_file_named(in, script_name(f), !unnamed(f) && !name_fits_ansi(f), &report);
    int status = 0;
#ifdef __wasi__
    // A folder that opens fails to read with another code under each host.
    if (report.read_error && !f.from_stdin)
        report.read_error = wasi_read_errno(f.name.c_str(), report.read_error);
#endif
    if (report.read_error == EISDIR && !f.from_stdin)
        status = k_folder;  // Linux opens a folder, and its read fails
    else if (report.read_error)
        status = unreadable(r, f, shown, report.read_error);
    else
        status = print_report(r, f, shown, &report, f.from_stdin ? nullptr : in, config);
    if (!f.from_stdin)
        fclose(in);
    zb_report_free(&report);
    return status;
}

// --fix and --diff on one file, read whole: the fixes written in place and
// the report of what remains, or printed as a diff. The exit status of
// what remains.
int fix_one(run* r, const input_file& f, const char* shown)
{
    const zb_config* config = nullptr;
    if (!configured(r, f, &config))
        return 2;
    std::string raw;
    int error = 0;
    if (f.from_stdin) {
        char buffer[65536];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, stdin)) > 0)
            raw.append(buffer, n);
        error = ferror(stdin) ? EIO : 0;
    } else {
        error = read_whole(f, &raw);
    }
    if (error == k_changed_meanwhile) {
        fflush(stdout);
        (void)fprintf(stderr, "zbcheck: %s changed while it was read: not fixed\n", shown);
        return 2;
    }
    if (error != 0)
        return (error == EISDIR || error == EACCES) && is_folder(f) ? k_folder : unreadable(r, f, shown, error);
    const char* path = script_name(f);
    int not_ansi = !unnamed(f) && !name_fits_ansi(f);
    std::vector<fix_change> changes;
    std::string fixed = fix_script(raw, path, not_ansi, left_alone(&r->line, config).data(), &changes);
    int status = 0;
    if (r->line.diff) {
        // As given, less a leading "./", for patch -p1 and git apply.
        const char* name = unnamed(f) ? "-" : f.name.c_str();
        while (name[0] == '.' && name[1] == '/')
            name += 2;
        print_diff(name, raw, fixed);
    } else if (fixed != raw) {
        error = replace_whole(f, raw, fixed);
        fflush(stdout);
        if (error == k_changed_meanwhile)
            (void)fprintf(stderr, "zbcheck: %s changed while it was fixed: left as it was\n", shown);
        else if (error == k_read_only)
            (void)fprintf(stderr, "zbcheck: cannot fix %s: it is read-only\n", shown);
        else if (error != 0)
            (void)fprintf(stderr, "zbcheck: cannot write %s: %s\n", shown, strerror(error));
        if (error != 0) {
            status = 2;
            fixed = raw;
        }
        for (size_t i = 0; error == 0 && i < changes.size(); ++i) {
            char line[24], column[24];
            (void)fprintf(stderr, "%s:%s:%s: fixed: %s [ZB%03d]\n", shown, zb_u64_text(line, changes[i].line),
                          zb_u64_text(column, changes[i].column), changes[i].fix.c_str(), changes[i].code);
        }
    }
    zb_report report;
    zb_check_named(reinterpret_cast<const unsigned char*>(fixed.data()), fixed.size(), path, not_ansi, &report);
    int remains = 0;
    if (r->line.diff) {
        configure_report(&report, &r->line, config);
        remains = report.warnings ? 1 : 0;
    } else {
        FILE* reread = r->line.opt.form == FORMAT_SARIF ? open_input(f) : nullptr;
        remains = print_report(r, f, shown, &report, reread, config);
        if (reread != nullptr)
            fclose(reread);
    }
    zb_report_free(&report);
    return status > remains ? status : remains;
}

// One file, or a fault of its argument; k_folder for a folder, which its
// reading shows (a folder is not looked for before, to spare many files a
// look each). The exit status.
int check_file(run* r, const input_file& f)
{
    char* shown = shown_path(unnamed(f) ? "standard input" : f.name.c_str());
    if (shown == nullptr) {
        (void)fprintf(stderr, "zbcheck: out of memory\n");
        return 2;
    }
    int status = 0;
    if (f.error == k_no_match || f.error == k_no_script) {
        fflush(stdout);
        (void)fprintf(stderr, f.error == k_no_match ? "zbcheck: no file matches %s\n" : "zbcheck: no .zb file in %s\n",
                      shown);
        status = 2;
    } else if (f.error != 0) {
        status = unreadable(r, f, shown, f.error);
    } else {
        status = r->line.fix || r->line.diff ? fix_one(r, f, shown) : check_one(r, f, shown);
    }
    free(shown);
    return status;
}

// One name of the command line: a file, or a folder's every script.
int check_named(run* r, const input_file& f)
{
    int status = check_file(r, f);
    if (status != k_folder)
        return status;
    std::vector<input_file> inside;
    expand_folder(f, &inside);
    status = 0;
    for (const input_file& g : inside) {
        int one = check_file(r, g);
        if (one == k_folder)  // a script that became a folder meanwhile
            one = cannot_read(g.name.c_str(), EISDIR);
        if (one > status)
            status = one;
    }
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
        return free_run(&r, 2);
    }
    command_line_parse(&r.args, &r.line);
    const options& opt = r.line.opt;
    switch (r.line.action) {
    case RUN_NO_MEMORY:
        (void)fprintf(stderr, "zbcheck: out of memory\n");
        return free_run(&r, 2);
    case RUN_USAGE_ERROR:
        return free_run(&r, usage_error(r.line.error, r.line.error_arg));
    case RUN_HELP:
        put(k_usage);
        return free_run(&r, written(0));
    case RUN_VERSION:
        puts(k_version);
        return free_run(&r, written(0));
    case RUN_LSP:
        return free_run(&r, serve_lsp());
    case RUN_EXPLAIN_ONE:
        print_code(r.line.explain_code);
        return free_run(&r, written(0));
    case RUN_LIST_CODES:
        print_codes();
        return free_run(&r, written(0));
    case RUN_CHECK:
        break;
    }

    if (!configs_start(&r.configs, &r.line))
        return free_run(&r, 2);
    expand_files(&r.args, r.line.files, r.line.stdin_flags, r.line.file_count, &r.files);
    name_stdin(&r);
    output_colour((opt.form == FORMAT_TEXT || opt.form == FORMAT_GCC) && !r.line.diff &&
                  colour_wanted(r.line.colour));
    int status = 0;
    if (opt.form == FORMAT_JSON && !r.line.diff)
        put("{\"files\":[");
    if (opt.form == FORMAT_SARIF) {
        static char folder[16384];
        sarif_root(current_folder(folder, sizeof folder) ? folder : "");
    }
    for (const input_file& f : r.files) {
        int one = check_named(&r, f);
        if (one > status)
            status = one;
    }
    if (opt.form == FORMAT_JSON && !r.line.diff)
        put("]}\n");
    if (opt.form == FORMAT_SARIF && !r.line.diff)
        print_sarif(status);
    return free_run(&r, written(status));
}
