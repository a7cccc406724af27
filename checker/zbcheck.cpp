// zbcheck: tells what the engine will do with a script and what in it is
// almost a directive. The same source builds the Windows console program and
// the native Linux one; both read the raw bytes and emulate the engine's text
// mode (read.cpp), so their output is the same byte for byte. This unit is
// the command line; each output format has its own (output.h).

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
#include "output.h"
#include "suppress.h"

namespace {

// The two literals are joined at compile time, so ZEMBRA_VERSION has to expand to a string
// literal.
const char k_version[] = "zbcheck " ZEMBRA_VERSION;

// Goes to standard output for --help and to standard error after a usage error. It states the
// options and exit statuses that main implements, so a change to one of them has to be made in
// both places.
const char k_usage[] =
    "Usage: zbcheck [--format=text|gcc|json|sarif] [--explain] [--ignore=ZBnnn,...] FILE...\n"
    "       zbcheck --explain=ZBnnn\n"
    "       zbcheck --lsp\n"
    "Tells what the Zembra engine will do with each script and warns about what\n"
    "in it is almost a directive. FILE - reads standard input.\n"
    "\n"
    "  --format=text  the plan, then each finding with its source line (default)\n"
    "  --format=gcc   FILE:LINE:COL: warning: MESSAGE [ZBnnn], one line each\n"
    "  --format=json  one JSON document for all files\n"
    "  --format=sarif one SARIF 2.1.0 log for all files, for code scanning\n"
    "  --ignore=ZB014,ZB015  silence these codes for the run\n"
    "  --lsp          serve editors: the Language Server Protocol on standard\n"
    "                 input and output\n"
    "  --explain      add why the engine behaves so to each finding; without a\n"
    "                 FILE, list every code with its explanation\n"
    "  --explain=ZB003  explain one code\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "A comment \"zbcheck: ignore ZB003\" silences a code on its line, and\n"
    "\"zbcheck: ignore-file ZB014\" in the first 10 lines for the whole file.\n"
    "\n"
    "Exit status: 0 no warnings, 1 a warning in some file (silenced ones do not\n"
    "count), 2 a file cannot be read or the usage is wrong. The first 1000 findings of a file are shown, the\n"
    "rest counted. The codes are described in docs/checks.md.\n";

void print_code(int code)
{
    // Padding to three digits gives the form that code_named accepts: 3 prints as ZB003.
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
    // An empty name already fails on its first character, so name[1] is not read past the end.
    if ((name[0] != 'Z' && name[0] != 'z') || (name[1] != 'B' && name[1] != 'b'))
        return 0;
    int code = 0;
    const char* p = name + 2;
    // The bound on code ends the loop before a long run of digits can overflow the int: "ZB12345"
    // stops at 1234 with the 5 unread, and the next test refuses it.
    for (; *p >= '0' && *p <= '9' && code < 1000; ++p)
        code = code * 10 + (*p - '0');
    // Three digits must follow the prefix, so p has to stand at name + 5: "ZB003" gives 3, while
    // "ZB3" and "ZB0003" give 0.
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

// Hands the status through, so that main can free its arrays and leave in one return statement.
// The strings in paths belong to argv and are not freed; either array may be null.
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
    int ignore[ZB_SUPPRESS_CODES * 4] = {0};
    // The files in order; "-" before "--" is standard input, after it a file.
    const char** paths = static_cast<const char**>(malloc(sizeof(char*) * static_cast<size_t>(argc)));
    // argc entries are enough for both arrays: argv[0] is skipped and an argument adds at most one
    // file.
    int* stdin_flags = static_cast<int*>(malloc(sizeof(int) * static_cast<size_t>(argc)));
    if (paths == nullptr || stdin_flags == nullptr) {
        (void)fprintf(stderr, "zbcheck: out of memory\n");
        return finish(paths, stdin_flags, 2);
    }
    int files = 0;
    int options_done = 0;
    // Arguments act in the order given, and the first one that ends the run wins: "--help --bogus"
    // prints the help and returns 0, "--bogus --help" is a usage error.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (options_done || a[0] != '-' || strcmp(a, "-") == 0) {
            // Both arrays share the index, so the flag is stored before files moves on.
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
        if (strcmp(a, "--lsp") == 0) {
            // Counts the whole command line, so a file name before --lsp is refused as well.
            if (argc != 2)
                return finish(paths, stdin_flags, usage_error("--lsp takes no other argument", ""));
            return finish(paths, stdin_flags, serve_lsp());
        }
        if (strncmp(a, "--ignore=", 9) == 0) {
            const char* bad = nullptr;
            if (!zb_parse_code_list(a + 9, ignore, static_cast<int>(sizeof ignore / sizeof *ignore), &bad))
                return finish(paths, stdin_flags, usage_error("unknown code in --ignore: ", bad));
            continue;
        }
        // Only noted here, because its meaning depends on whether a file follows: with files it
        // adds explanations, without one it lists the codes after this loop.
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
        // Both "--format=gcc" and "--format gcc" are taken; the second form consumes the next
        // argument through ++i. A "--format" at the very end has no value and is reported as an
        // unknown option. With several formats the last one counts.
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
        else if (strcmp(value, "sarif") == 0)
            opt.form = FORMAT_SARIF;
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

    // The status only rises: 1 is set only over 0, while 2 replaces either. A file with warnings
    // followed by an unreadable one ends with 2, and so does the reverse order.
    int status = 0;
    if (opt.form == FORMAT_JSON)
        put("{\"files\":[");
    // Stays 1 until a file has been reported. Unreadable files leave the loop body before it is
    // cleared, so print_json gets 1 for the first file it is really called for.
    int first_json = 1;
    for (int f = 0; f < files; ++f) {
        const char* path = paths[f];
        int from_stdin = stdin_flags[f];
        FILE* in = from_stdin ? stdin : fopen(path, "rb");
        if (in == nullptr) {
            // Saved at once, because the flushing and printing in cannot_read may change errno,
            // and the SARIF branch needs the same value.
            int error = errno;
            status = cannot_read(path, error);
            if (opt.form == FORMAT_SARIF)
                sarif_unreadable(path, error);
            continue;
        }
        // Streamed through fixed buffers; nothing is printed for a file
        // that cannot be read to its end.
        zb_report report;
        zb_check_file(in, from_stdin ? nullptr : path, &report);
        if (report.read_error) {
            status = cannot_read(from_stdin ? "standard input" : path, report.read_error);
            if (opt.form == FORMAT_SARIF)
                sarif_unreadable(from_stdin ? "-" : path, report.read_error);
            // The continue below skips the clean-up at the end of the loop body, so this path
            // frees the report and closes the file itself. Standard input is not closed, as it was
            // not opened here.
            zb_report_free(&report);
            if (!from_stdin)
                fclose(in);
            continue;
        }
        // Has to come before the printing and before report.warnings is read below, so that
        // silenced findings neither show nor raise the exit status.
        zb_report_ignore(&report, ignore);
        // Not fatal: what the report holds is still printed, but the status of 2 tells that the
        // result may be incomplete.
        if (report.out_of_memory) {
            fflush(stdout);
            (void)fprintf(stderr, "zbcheck: out of memory while checking %s\n", path);
            status = 2;
        }
        if (opt.form == FORMAT_TEXT)
            print_text(path, &report, &opt);
        else if (opt.form == FORMAT_GCC)
            print_gcc(path, &report);
        else if (opt.form == FORMAT_JSON)
            print_json(path, &report, &opt, first_json);
        else
            sarif_add(from_stdin ? "-" : path, &report, from_stdin ? nullptr : in);
        // Closed only after the output, since sarif_add is handed the open file.
        if (!from_stdin)
            fclose(in);
        first_json = 0;
        if (report.warnings && status == 0)
            status = 1;
        zb_report_free(&report);
    }
    if (opt.form == FORMAT_JSON)
        put("]}\n");
    // The SARIF log is written once, after the loop has gathered the files, and gets the status
    // reached by then.
    if (opt.form == FORMAT_SARIF)
        print_sarif(status);
    // Output is buffered, so a full disk may show only at this flush; ferror also catches a write
    // that failed earlier. Either one turns even a status of 0 into 2.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        (void)fprintf(stderr, "zbcheck: cannot write the output\n");
        status = 2;
    }
    return finish(paths, stdin_flags, status);
}
