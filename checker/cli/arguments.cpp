/*
 * Turns the process's arguments into UTF-8 text, and that text into one action with its settings.
 * arguments_get has a Windows form that converts from UTF-16 and owns its copies, and another that
 * borrows argv; command_line_parse then runs parse over the result. The parsed settings hold
 * indexes and pointers into the argument text, so arguments_free must wait until the command line
 * is no longer used. Contradictions between options are mostly judged after the whole line is
 * read, so that order does not matter.
 */
#include "arguments.h"

#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

#ifdef _WIN32
#include <windows.h>

struct startup_info {
    int new_mode;
};
// msvcrt's wide counterpart of the start-up code's own call: the same
// splitting, in UTF-16. Wildcards are left to files.cpp, which expands them
// as the native program does, ** included.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): msvcrt's name
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand,
                              startup_info* info);

// Ignores the narrow arguments it is passed and asks the runtime for the UTF-16 ones, since the
// narrow ones may have lost characters to the ANSI code page. After a failure, arguments_free can
// still release whatever was allocated.
int arguments_get(int, char**, program_arguments* out)
{
    memset(out, 0, sizeof *out);
    int argc = 0;
    wchar_t** argv = nullptr;
    wchar_t** env = nullptr;
    startup_info info = {0};
    if (__wgetmainargs(&argc, &argv, &env, 0, &info) < 0 || argv == nullptr)
        return 0;
    // The zeroed arrays leave unfilled entries null, which free accepts if a later allocation
    // fails, and the extra slot keeps a null pointer after the last argument.
    out->text = static_cast<char**>(calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
    out->wide = static_cast<void**>(calloc(static_cast<size_t>(argc) + 1, sizeof(void*)));
    if (out->text == nullptr || out->wide == nullptr)
        return 0;
    // Set only once both arrays exist, because arguments_free walks text up to this count.
    out->count = argc;
    for (int i = 0; i < argc; ++i) {
        // Borrowed from the runtime: arguments_free releases the array but not these strings.
        out->wide[i] = argv[i];
        // The length -1 makes the size include the NUL: "é" gives n = 3, two bytes of UTF-8 and
        // the NUL. A failed conversion gives 0, and the argument then becomes an empty string in a
        // one-byte buffer.
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        out->text[i] = static_cast<char*>(malloc(n > 0 ? static_cast<size_t>(n) : 1));
        if (out->text[i] == nullptr)
            return 0;
        out->text[i][0] = '\0';
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, out->text[i], n, nullptr, nullptr);
    }
    return 1;
}

// Zeroes the structure at the end, so a second call finds null pointers and does nothing.
void arguments_free(program_arguments* a)
{
    for (int i = 0; a->text != nullptr && i < a->count; ++i)
        free(a->text[i]);
    free(static_cast<void*>(a->text));
    free(static_cast<void*>(a->wide));
    memset(a, 0, sizeof *a);
}

int current_folder(char* out, size_t size)
{
    wchar_t wide[4096];
    DWORD n = GetCurrentDirectoryW(sizeof wide / sizeof *wide, wide);
    // On success n excludes the NUL, so it is below the array size; when the path does not fit, n
    // is the size needed and the buffer cannot be used.
    if (n == 0 || n >= sizeof wide / sizeof *wide)
        return 0;
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(size), nullptr, nullptr) > 0;
}

#else

// Borrows argv as it stands, without copying or converting, so this form cannot fail.
int arguments_get(int argc, char** argv, program_arguments* out)
{
    out->count = argc;
    out->text = argv;
    out->wide = nullptr;
    return 1;
}

// The strings belong to the process, so nothing is released here.
void arguments_free(program_arguments* a)
{
    a->count = 0;
}

#endif

#ifndef _WIN32
int current_folder(char* out, size_t size)
{
    return getcwd(out, size) != nullptr;
}
#endif

namespace {

// "ZB003" or "zb003": the code, or 0 when there is none such.
int code_named(const char* name)
{
    if ((name[0] != 'Z' && name[0] != 'z') || (name[1] != 'B' && name[1] != 'b'))
        return 0;
    int code = 0;
    // Exactly three digits must follow the prefix: "ZB003" ends with p at name + 5 and code 3,
    // while "ZB3" and "ZB0003" are refused. The bound of 1000 stops a long number before it can
    // overflow.
    const char* p = name + 2;
    for (; *p >= '0' && *p <= '9' && code < 1000; ++p)
        code = code * 10 + (*p - '0');
    if (*p != '\0' || p != name + 5 || zb_code_title(code) == nullptr)
        return 0;
    return code;
}

// Returns the action so that a caller can record the error and leave in one statement. Both
// strings are kept as pointers, not copied.
run_action wrong(command_line* c, const char* what, const char* arg)
{
    c->error = what;
    c->error_arg = arg;
    return RUN_USAGE_ERROR;
}

// The action of the arguments; fills c as it goes.
run_action parse(const program_arguments* a, command_line* c)
{
    int count = a->count;
    char** args = a->text;
    int options_done = 0;
    int others = 0;  // arguments beside a --explain=ZBnnn
    int formats = 0;
    for (int i = 1; i < count; ++i) {
        const char* arg = args[i];
        // A lone "-" is standard input, but after "--" it is an ordinary file named "-", so its
        // flag stays 0. Files are stored as argument indexes, not as strings.
        if (options_done || arg[0] != '-' || strcmp(arg, "-") == 0) {
            c->stdin_flags[c->file_count] = !options_done && strcmp(arg, "-") == 0;
            c->files[c->file_count++] = i;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options_done = 1;
            continue;
        }
        // Help and version win at once over anything after them, even a wrong option; an error
        // found earlier has already returned.
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0)
            return RUN_HELP;
        if (strcmp(arg, "--version") == 0)
            return RUN_VERSION;
        if (strcmp(arg, "--stdio") == 0) {
            int lsp = 0;
            // Looks through the whole line, as --lsp may come after --stdio.
            for (int j = 1; j < count; ++j)
                lsp |= strcmp(args[j], "--lsp") == 0;
            if (!lsp)
                return wrong(c, "--stdio goes only with --lsp", "");
            continue;
        }
        if (strcmp(arg, "--lsp") == 0) {
            // "--stdio" is what language clients append by convention: the
            // server always talks on standard input and output.
            int stdio = 0;
            for (int j = 1; j < count; ++j)
                stdio += strcmp(args[j], "--stdio") == 0;
            // The count includes the program name: "--lsp --stdio" gives 3 = 2 + 1. A file,
            // another option or a second --lsp breaks the equality.
            if (count != 2 + stdio || stdio > 1)
                return wrong(c, "--lsp takes no other argument but --stdio", "");
            return RUN_LSP;
        }
        if (strncmp(arg, "--ignore=", 9) == 0) {
            const char* bad = nullptr;
            if (!zb_parse_code_list(arg + 9, c->ignore, static_cast<int>(sizeof c->ignore / sizeof *c->ignore),
                                    &bad))
                return wrong(c, "unknown code in --ignore: ", bad);
            ++others;
            continue;
        }
        if (strncmp(arg, "--select=", 9) == 0) {
            const char* bad = nullptr;
            if (!zb_parse_code_list(arg + 9, c->select, static_cast<int>(sizeof c->select / sizeof *c->select),
                                    &bad))
                return wrong(c, "unknown code in --select: ", bad);
            c->has_select = 1;
            ++others;
            continue;
        }
        if (strncmp(arg, "--severity=", 11) == 0) {
            if (strcmp(arg + 11, "warning") == 0)
                c->severity = ZB_WARNING;
            else if (strcmp(arg + 11, "note") == 0)
                c->severity = ZB_NOTE;
            else
                return wrong(c, "--severity is warning or note, not ", arg + 11);
            ++others;
            continue;
        }
        if (strncmp(arg, "--config=", 9) == 0 || strcmp(arg, "--no-config") == 0) {
            // The third character tells the two apart: 'n' for --no-config, 'c' for --config=.
            if (arg[2] == 'n')
                c->no_config = 1;
            else if (arg[9] == '\0')
                return wrong(c, "--config needs a file: --config=FILE", "");
            else
                c->config_file = arg + 9;
            // Tested after either option, so the contradiction is found in both orders.
            if (c->no_config && c->config_file != nullptr)
                return wrong(c, "--config and --no-config contradict each other", "");
            ++others;
            continue;
        }
        if (strncmp(arg, "--stdin-filename=", 17) == 0) {
            if (arg[17] == '\0')
                return wrong(c, "--stdin-filename needs a name", "");
            c->stdin_name = arg + 17;
            c->stdin_name_index = i;
            ++others;
            continue;
        }
        if (strcmp(arg, "--explain") == 0) {
            c->opt.explain = 1;
            ++others;
            continue;
        }
        // Not counted in others, so that the check after the loop can tell whether anything came
        // with it.
        if (strncmp(arg, "--explain=", 10) == 0) {
            c->explain_code = code_named(arg + 10);
            if (c->explain_code == 0)
                return wrong(c, "unknown code ", arg + 10);
            continue;
        }
        if (strcmp(arg, "--fix") == 0 || strcmp(arg, "--diff") == 0) {
            (arg[2] == 'f' ? c->fix : c->diff) = 1;
            ++others;
            continue;
        }
        if (strncmp(arg, "--color=", 8) == 0 || strncmp(arg, "--colour=", 9) == 0) {
            const char* how = strchr(arg, '=') + 1;
            if (strcmp(how, "auto") == 0)
                c->colour = COLOUR_AUTO;
            else if (strcmp(how, "always") == 0)
                c->colour = COLOUR_ALWAYS;
            else if (strcmp(how, "never") == 0)
                c->colour = COLOUR_NEVER;
            else
                return wrong(c, "--color takes auto, always or never, not ", how);
            ++others;
            continue;
        }
        // Only --format is left here. Its separate form takes the next argument whatever it looks
        // like, so "--format --fix" reports --fix as an unknown format.
        const char* value = nullptr;
        if (strncmp(arg, "--format=", 9) == 0)
            value = arg + 9;
        else if (strcmp(arg, "--format") == 0 && i + 1 < count)
            value = args[++i];
        else if (strcmp(arg, "--format") == 0)
            return wrong(c, "--format needs a value: text, gcc, json, sarif or github", "");
        else
            return wrong(c, "unknown option ", arg);
        if (strcmp(value, "text") == 0)
            c->opt.form = FORMAT_TEXT;
        else if (strcmp(value, "gcc") == 0)
            c->opt.form = FORMAT_GCC;
        else if (strcmp(value, "json") == 0)
            c->opt.form = FORMAT_JSON;
        else if (strcmp(value, "sarif") == 0)
            c->opt.form = FORMAT_SARIF;
        else if (strcmp(value, "github") == 0)
            c->opt.form = FORMAT_GITHUB;
        else
            return wrong(c, "unknown format ", value);
        ++others;
        // Counted apart from the chosen form, because an explicit --format=text looks the same as
        // the default and must still be refused with --diff.
        ++formats;
    }
    if (c->explain_code != 0) {
        // One code explained, and nothing else: no argument may be dropped
        // in silence.
        if (c->file_count != 0 || others != 0)
            return wrong(c, "--explain=ZBnnn explains one code and takes no other argument", "");
        return RUN_EXPLAIN_ONE;
    }
    if (c->stdin_name != nullptr) {
        // The name is that of standard input: read it when no file is
        // given, and never let the name go unused.
        int reads_stdin = 0;
        for (int f = 0; f < c->file_count; ++f)
            reads_stdin |= c->stdin_flags[f];
        // The entry needs some argument index, so it takes that of the --stdin-filename option;
        // the flag marks it as standard input.
        if (c->file_count == 0) {
            c->stdin_flags[0] = 1;
            c->files[c->file_count++] = c->stdin_name_index;
        } else if (!reads_stdin) {
            return wrong(c, "--stdin-filename names standard input, but no \"-\" reads it", "");
        }
    }
    // Without a file, --explain lists the codes; with one it is just a setting of the check.
    if (c->file_count == 0)
        return c->opt.explain ? RUN_LIST_CODES : wrong(c, "no file given", "");
    if (c->fix && c->diff)
        return wrong(c, "--fix and --diff go not together: --diff shows what --fix would change", "");
    if (c->diff && formats != 0)
        return wrong(c, "--diff prints a diff and takes no --format", "");
    for (int f = 0; f < c->file_count && c->fix; ++f)
        if (c->stdin_flags[f])
            return wrong(c, "--fix cannot write standard input back: --diff prints the fix instead", "");
    return RUN_CHECK;
}

}  // namespace

// Leaves the outcome in out->action, errors included. The structure must not be copied by plain
// assignment, as opt.ignore points into its own ignore array.
void command_line_parse(const program_arguments* a, command_line* out)
{
    memset(out, 0, sizeof *out);
    out->opt.form = FORMAT_TEXT;
    out->opt.ignore = out->ignore;
    // Means that no --severity was given; the zero from memset would read as ZB_WARNING.
    out->severity = -1;
    // Argument 0 is never a file, so count entries hold every file. The minimum of one avoids an
    // allocation of zero bytes, which may return null.
    size_t n = a->count > 0 ? static_cast<size_t>(a->count) : 1;
    out->files = static_cast<int*>(malloc(sizeof(int) * n));
    out->stdin_flags = static_cast<int*>(malloc(sizeof(int) * n));
    if (out->files == nullptr || out->stdin_flags == nullptr) {
        out->action = RUN_NO_MEMORY;
        return;
    }
    out->action = parse(a, out);
}

// Frees only the two arrays; the names and error strings are borrowed. It also suits a parse that
// ran out of memory, where either pointer may be null.
void command_line_free(command_line* c)
{
    free(c->files);
    free(c->stdin_flags);
    c->files = nullptr;
    c->stdin_flags = nullptr;
}
