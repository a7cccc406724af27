// libFuzzer target over the directive scanner, built natively with ASan and
// UBSan. The scan reads through an in-memory FILE* (fmemopen), so glibc's
// reading applies: no CR LF translation and no Ctrl+Z end, which only makes
// those bytes ordinary input here.
//
// Input layout:
//   byte 0     bit 0: the relaunch predicate's answer
//   bytes 1-2  little-endian seed of the size given to extract_string_content
//   the rest   the script
//
// After each input the scan result is compared with a model that splits the
// script into scanner lines on its own, and the scanner's promises are
// checked: strings terminated within 256 bytes, flags 0 or 1, the title
// unchanged unless a window line with "Title =" was seen, the predicate asked
// at most once and only for a first line holding "func adminlock".
//
// The checker (zbcheck) is held against the scanner too: its plan for the
// script must equal what scan_script leaves after reading the same bytes
// through text mode, here modelled on its own (cut at the first 0x1A, each
// CR LF made LF) and fed through fmemopen; its findings must point into
// the script; and it must give the same report with its short path for
// plain lines turned off.
//
// A second script is assembled from the same input, as a choice of lines:
// exact directives, prose comments with directive-like words, quoted text
// with near misses and ANSI letters, under LF, CR LF and CR CR LF line ends,
// some lines filled with a comment up to the 511-byte border. Each line is
// checked against what it was meant to hold before it is written, whole or
// not at all. The checker must not warn about any of it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check.h"
#include "scan.h"

namespace {

const char kDefaultTitle[] = "Zembra App";

int g_answer;
int g_asked;

int relaunch_predicate()
{
    ++g_asked;
    return g_answer;
}

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "scan_fuzz: %s\n", what);
    abort();
}

void check(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

// --- The model -------------------------------------------------------------

// Substring search bounded by the piece's length and its first NUL, written
// without strstr so that it does not share the scanner's code path. Left
// out of the coverage instrumentation: its comparisons, a third of the
// time of a pass, tell the fuzzer nothing that the scanner's do not.
__attribute__((no_sanitize("coverage"))) bool piece_holds(const unsigned char* piece, size_t length, const char* needle)
{
    size_t visible = 0;
    while (visible < length && piece[visible] != 0)
        ++visible;
    size_t needle_length = strlen(needle);
    if (needle_length > visible)
        return false;
    for (size_t at = 0; at + needle_length <= visible; ++at) {
        size_t k = 0;
        while (k < needle_length && piece[at + k] == static_cast<unsigned char>(needle[k]))
            ++k;
        if (k == needle_length)
            return true;
    }
    return false;
}

// The first quoted string of the piece, seen up to its first NUL, cut to
// size - 1 bytes; empty when there is no complete pair of quotes.
void piece_quoted(const unsigned char* piece, size_t length, size_t size, unsigned char* out,
                  size_t* out_length)
{
    *out_length = 0;
    size_t visible = 0;
    while (visible < length && piece[visible] != 0)
        ++visible;
    size_t open = 0;
    while (open < visible && piece[open] != '"')
        ++open;
    if (open == visible)
        return;
    size_t close = open + 1;
    while (close < visible && piece[close] != '"')
        ++close;
    if (close == visible)
        return;
    size_t n = close - open - 1;
    if (n > size - 1)
        n = size - 1;
    memcpy(out, piece + open + 1, n);
    *out_length = n;
}

struct Expected {
    int console;
    int window;
    int title_written;  // some window line held "Title ="
    unsigned char title[256];
    size_t title_length;
    unsigned char text[256];
    size_t text_length;
    int asks;      // times the predicate must be asked: 0 or 1
    int relaunch;  // the scan must stop with SCAN_RELAUNCH
};

void model_scan(const unsigned char* script, size_t length, int answer, Expected* e)
{
    memset(e, 0, sizeof *e);
    e->title_length = strlen(kDefaultTitle);
    memcpy(e->title, kDefaultTitle, e->title_length);

    size_t at = 0;
    bool first = true;
    while (at < length) {
        // A scanner line: up to and including the next LF, at most 511 bytes.
        size_t piece_length = 0;
        while (at + piece_length < length && piece_length < 511) {
            ++piece_length;
            if (script[at + piece_length - 1] == '\n')
                break;
        }
        const unsigned char* piece = script + at;
        at += piece_length;

        if (first && piece_holds(piece, piece_length, "func adminlock")) {
            e->asks = 1;
            if (answer) {
                e->relaunch = 1;
                // Nothing of the scan may have happened.
                return;
            }
        }
        first = false;

        if (piece_holds(piece, piece_length, "func console"))
            e->console = 1;
        if (piece_holds(piece, piece_length, "func window.new")) {
            e->window = 1;
            if (piece_holds(piece, piece_length, "Title =")) {
                e->title_written = 1;
                piece_quoted(piece, piece_length, 256, e->title, &e->title_length);
            }
        }
        if (piece_holds(piece, piece_length, "window.text ="))
            piece_quoted(piece, piece_length, 256, e->text, &e->text_length);
    }
}

// --- The checks ------------------------------------------------------------

void reset_scan_result()
{
    memset(g_window_title, 0, sizeof g_window_title);
    memcpy(g_window_title, kDefaultTitle, sizeof kDefaultTitle);
    memset(g_window_text, 0, sizeof g_window_text);
    g_use_console = 0;
    g_use_window = 0;
    g_asked = 0;
}

bool string_equals(const char* actual, const unsigned char* expected, size_t expected_length)
{
    return strlen(actual) == expected_length && memcmp(actual, expected, expected_length) == 0;
}

void fuzz_scan(const unsigned char* script, size_t length, int answer)
{
    reset_scan_result();
    g_answer = answer;

    // glibc's fmemopen takes a zero length but wants a buffer even then.
    static unsigned char empty[1];
    FILE* file = fmemopen(length ? const_cast<unsigned char*>(script) : empty, length, "r");
    check(file != nullptr, "fmemopen failed");
    scan_outcome outcome = scan_script(file, relaunch_predicate);
    fclose(file);

    Expected e;
    model_scan(script, length, answer, &e);

    check(memchr(g_window_title, 0, sizeof g_window_title) != nullptr,
          "g_window_title is not terminated within 256 bytes");
    check(memchr(g_window_text, 0, sizeof g_window_text) != nullptr,
          "g_window_text is not terminated within 256 bytes");
    check(g_use_console == 0 || g_use_console == 1, "g_use_console is neither 0 nor 1");
    check(g_use_window == 0 || g_use_window == 1, "g_use_window is neither 0 nor 1");
    check(g_asked <= 1, "the relaunch predicate was asked more than once");
    check(g_asked == e.asks, "the relaunch predicate was asked when it should not be, or not asked");
    check((outcome == SCAN_RELAUNCH) == (e.relaunch == 1), "wrong scan outcome");
    if (!e.title_written)
        check(strcmp(g_window_title, kDefaultTitle) == 0,
              "the title changed without a window line holding \"Title =\"");
    check(g_use_console == e.console, "g_use_console differs from the model");
    check(g_use_window == e.window, "g_use_window differs from the model");
    check(string_equals(g_window_title, e.title, e.title_length),
          "g_window_title differs from the model");
    check(string_equals(g_window_text, e.text, e.text_length),
          "g_window_text differs from the model");
}

// extract_string_content on a line and a target of exactly the sizes given,
// each on the heap so that ASan sees a byte read or written beyond them.
void fuzz_extract(const unsigned char* bytes, size_t length, unsigned seed)
{
    size_t line_length = length < 2048 ? length : 2048;
    char* line = static_cast<char*>(malloc(line_length + 1));
    memcpy(line, bytes, line_length);
    line[line_length] = '\0';

    int size = 1 + static_cast<int>(seed % 600);
    char* target = static_cast<char*>(malloc(static_cast<size_t>(size)));
    memset(target, 'x', static_cast<size_t>(size));
    extract_string_content(line, target, size);

    unsigned char expected[2048];
    size_t expected_length;
    piece_quoted(reinterpret_cast<unsigned char*>(line), line_length, static_cast<size_t>(size),
                 expected, &expected_length);
    check(memchr(target, 0, static_cast<size_t>(size)) != nullptr,
          "extract_string_content left the target unterminated");
    check(string_equals(target, expected, expected_length),
          "extract_string_content differs from the model");
    free(target);

    // check_extension accepts exactly the paths that end in ".zb".
    size_t path_length = strlen(line);
    int accepted = path_length >= 3 && memcmp(line + path_length - 3, ".zb", 3) == 0;
    check(check_extension(line) == accepted, "check_extension differs from the model");
    free(line);
}

// The Windows C runtime's text mode, written apart from the checker's own.
size_t text_mode(const unsigned char* raw, size_t length, unsigned char* out)
{
    size_t n = 0;
    for (size_t i = 0; i < length && raw[i] != 0x1a; ++i) {
        if (raw[i] == '\r' && i + 1 < length && raw[i + 1] == '\n')
            continue;
        out[n++] = raw[i];
    }
    return n;
}

// The engine's scan of raw script bytes: text mode modelled on its own,
// then scan_script through fmemopen, as an engine with administrator rights.
struct engine_result {
    int console;
    int window;
    int asked;
    char title[256];
    char text[256];
};

void engine_scan_of(const unsigned char* script, size_t length, engine_result* out)
{
    unsigned char* text = static_cast<unsigned char*>(malloc(length + 1));
    size_t text_length = text_mode(script, length, text);
    reset_scan_result();
    g_answer = 0;  // an engine with administrator rights reads the whole script
    FILE* file = fmemopen(text, text_length, "r");
    check(file != nullptr, "fmemopen failed");
    scan_script(file, relaunch_predicate);
    fclose(file);
    out->console = g_use_console;
    out->window = g_use_window;
    out->asked = g_asked;
    memcpy(out->title, g_window_title, sizeof out->title);
    memcpy(out->text, g_window_text, sizeof out->text);
    free(text);
}

void check_plan(const zb_plan* plan, const engine_result* e, const char* what)
{
    static char message[160];
    (void)snprintf(message, sizeof message, "zbcheck%s: the plan differs from the scanner", what);
    check(plan->console == e->console && plan->window == e->window && plan->elevation == e->asked &&
              strcmp(plan->title, e->title) == 0 && strcmp(plan->text, e->text) == 0,
          message);
}

size_t findings_of(const zb_report* r, int code, bool warnings_only)
{
    size_t n = 0;
    for (size_t i = 0; i < r->count; ++i)
        n += r->diagnostics[i].code == code && (!warnings_only || r->diagnostics[i].severity == ZB_WARNING);
    return n;
}

// Findings that say what the script as a whole lacks or does (a text but
// no window, a directive obeyed only in quoted text, nothing asked for): an
// edit elsewhere shows them without causing them.
bool about_the_script(int code)
{
    return code == 16 || code == 17 || code == 20;
}

// The length of the physical line that starts at byte start, without its LF.
size_t physical_length(const unsigned char* s, size_t length, size_t start)
{
    const void* lf = memchr(s + start, '\n', length - start);
    return lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - s) - start : length - start;
}

// The parts of the plan a finding's edit may change, one bit each
// (elevation, console, window, caption, text): those of the directives and
// strings its message and fix name. A Ctrl+Z byte or a lone CR is about all
// that follows it or joins to it.
int named_effects(const zb_diagnostic* d)
{
    if (d->code == 13 || d->code == 18)
        return 31;
    static const struct {
        const char* words;
        int effects;
    } names[] = {{"func adminlock", 1}, {"func console", 2}, {"func window.new", 4 | 8}, {"Title =", 8},
                 {"window.text =", 16}, {"caption", 8}, {" text", 16}};
    int named = 0;
    for (const auto& n : names)
        if (strstr(d->message, n.words) != nullptr || strstr(d->fix, n.words) != nullptr)
            named |= n.effects;
    return named;
}

int plan_changes(const zb_plan* a, const zb_plan* b)
{
    return (a->elevation != b->elevation ? 1 : 0) | (a->console != b->console ? 2 : 0) |
           (a->window != b->window ? 4 : 0) | (strcmp(a->title, b->title) != 0 ? 8 : 0) |
           (strcmp(a->text, b->text) != 0 ? 16 : 0);
}

// Each finding's edit, applied to the script: the engine's own scan of the
// result is the plan zbcheck tells of it; and where the edit stays within
// what one line of the engine holds (the line at most 510 bytes before and
// after, no NUL, Ctrl+Z or lone CR in the script, which would let an edit
// show bytes the engine did not read), its finding goes away and no new
// warning comes but about the script as a whole (a note that becomes a
// warning is not new either: fixing ZB017
// shows the text whose fault was a note while no window showed it), and the
// plan changes in nothing but what the finding names.
void fuzz_edits(const unsigned char* script, size_t length, const zb_report* report)
{
    if (report->count >= ZB_KEPT || report->omitted != 0)
        return;
    bool plain = memchr(script, 0, length) == nullptr && memchr(script, 0x1a, length) == nullptr;
    for (size_t i = 0; i + 1 < length && plain; ++i)
        plain = !(script[i] == '\r' && script[i + 1] != '\n' && script[i + 1] != '\r');
    int tried = 0;
    for (size_t i = 0; i < report->count && tried < 4; ++i) {
        const zb_diagnostic* d = &report->diagnostics[i];
        if (!d->has_edit || d->line == 0)
            continue;
        ++tried;
        size_t start = static_cast<size_t>(d->raw_at - (d->column - 1));
        size_t at = start + static_cast<size_t>(d->edit_column - 1);
        size_t cut = static_cast<size_t>(d->edit_length);
        check(at + cut <= length, "zbcheck: an edit reaches past the script");
        size_t added = strlen(d->edit_text);
        size_t edited_length = length - cut + added;
        unsigned char* edited = static_cast<unsigned char*>(malloc(edited_length + 1));
        memcpy(edited, script, at);
        memcpy(edited + at, d->edit_text, added);
        memcpy(edited + at + added, script + at + cut, length - at - cut);

        zb_report again;
        zb_check(edited, edited_length, "fuzz.zb", &again);
        engine_result e;
        engine_scan_of(edited, edited_length, &e);
        check_plan(&again.plan, &e, " after an edit");
        bool local = plain && physical_length(script, length, start) <= 510 &&
                     physical_length(edited, edited_length, start) <= 510 && again.omitted == 0 &&
                     again.count < ZB_KEPT && memchr(d->edit_text, '\r', added) == nullptr;
        if (local) {
            if (findings_of(&again, d->code, false) >= findings_of(report, d->code, false)) {
                fprintf(stderr, "scan_fuzz: ZB%03d edit at %llu:%llu stays\n", d->code, d->line, d->column);
                fail("zbcheck: an edit does not make its finding go away");
            }
            for (int code = 1; code <= zb_last_code(); ++code)
                if (code != d->code && !about_the_script(code) &&
                    findings_of(&again, code, true) > findings_of(report, code, false)) {
                    fprintf(stderr, "scan_fuzz: ZB%03d edit at %llu:%llu brings ZB%03d\n", d->code,
                            d->line, d->column, code);
                    fail("zbcheck: an edit brings a new warning");
                }
            if ((plan_changes(&report->plan, &again.plan) & ~named_effects(d)) != 0) {
                fprintf(stderr, "scan_fuzz: ZB%03d edit at %llu:%llu changes the plan beyond it\n", d->code,
                        d->line, d->column);
                fail("zbcheck: an edit changes what its finding does not name");
            }
        }
        zb_report_free(&again);
        free(edited);
    }
}

void fuzz_checker(const unsigned char* script, size_t length)
{
    engine_result e;
    engine_scan_of(script, length, &e);
    int console = e.console;
    int window = e.window;

    zb_report report;
    zb_check(script, length, length % 2 ? "fuzz.zb" : nullptr, &report);
    const zb_plan* plan = &report.plan;
    check_plan(plan, &e, "");
    check((plan->console_line != 0) == (console != 0), "zbcheck: console line without console");
    check((plan->window_line != 0) == (window != 0), "zbcheck: window line without window");
    zb_u64 warnings = 0;
    for (size_t i = 0; i < report.count; ++i) {
        const zb_diagnostic* d = &report.diagnostics[i];
        check(d->code >= 1 && d->code <= zb_last_code(), "zbcheck: unknown code");
        check(memchr(d->message, 0, sizeof d->message) != nullptr && d->message[0] != '\0',
              "zbcheck: message empty or unterminated");
        check((d->line == 0) == (d->column == 0), "zbcheck: line and column disagree");
        if (d->line != 0) {
            check(d->raw_at < length, "zbcheck: finding points past the script");
            size_t start = static_cast<size_t>(d->raw_at - (d->column - 1));
            check(start == 0 || script[start - 1] == '\n', "zbcheck: column not counted from a line start");
            check(memchr(script + start, '\n', static_cast<size_t>(d->raw_at) - start) == nullptr,
                  "zbcheck: a line end between line start and column");
            size_t lines = 1;
            for (size_t k = 0; k < start; ++k)
                lines += script[k] == '\n';
            check(d->line == lines, "zbcheck: line not counted at LF bytes");
            // The excerpt is the script's own bytes around the column.
            check(d->excerpt_length <= 100 && d->caret <= d->excerpt_length,
                  "zbcheck: excerpt misses the column");
            check(memcmp(d->excerpt, script + d->raw_at - d->caret, d->excerpt_length) == 0,
                  "zbcheck: excerpt differs from the script");
        }
        if (i > 0) {
            // By line and column; the file as a whole last.
            const zb_diagnostic* p = &report.diagnostics[i - 1];
            check(d->line == 0 ||
                      (p->line != 0 && (p->line < d->line || (p->line == d->line && p->column <= d->column))),
                  "zbcheck: findings out of order");
        }
        warnings += d->severity == ZB_WARNING;
    }
    check(warnings == report.warnings, "zbcheck: warning count wrong");
    check(report.omitted == 0 || report.count >= ZB_KEPT, "zbcheck: findings omitted below the cap");
    // The short path for plain lines gives what the full checks give.
    zb_report full;
    zb_checker* checker = zb_checker_new();
    if (checker == nullptr)
        abort();
    zb_checker_plain_pieces(checker, 0);
    zb_check_with(checker, script, length, length % 2 ? "fuzz.zb" : nullptr, 0, &full);
    zb_checker_free(checker);
    check(memcmp(&full.plan, &report.plan, sizeof full.plan) == 0 && full.count == report.count &&
              full.warnings == report.warnings && full.omitted == report.omitted &&
              memcmp(full.omitted_codes, report.omitted_codes, sizeof full.omitted_codes) == 0,
          "zbcheck: the plain lines' path and the full checks disagree");
    for (size_t i = 0; i < report.count; ++i)
        check(memcmp(&full.diagnostics[i], &report.diagnostics[i], sizeof full.diagnostics[i]) == 0,
              "zbcheck: the plain lines' path and the full checks give another finding");
    zb_report_free(&full);
    fuzz_edits(script, length, &report);
    zb_report_free(&report);
}

// --- Scripts that must check clean -------------------------------------------
//
// Every byte of such a script comes from the tables below: the input only
// chooses among them, so no mutation puts a byte of its own into it. A line
// is built whole, checked against what it was meant to hold, and written only
// when all of it fits, so the script never ends inside a line.

struct choices {
    const unsigned char* at;
    size_t left;
};

unsigned pick(choices* c, unsigned n)
{
    if (c->left == 0)
        return 0;
    --c->left;
    return *c->at++ % n;
}

// Words of comments: directive names in other words, cases and orders, but
// never a near miss (no "fun", no "=", no double quote).
const char* const k_prose[] = {
    "the", "window", "console", "title", "Title", "text", "new", "subtitle", "functional",
    "functions", "admin", "lock", "opens", "shows", "a", "caption", "script", "demo",
    "windows", "Console", "Window", "entitled", "texts", "TITLE", "Text", "window.", "console:",
    "New", "adminlocked", "lockdown", "title:", "Title,", "newer", "function", "funding",
    "config", "win", "con", "(window)", "text.", "defunct", "functor", "3", "--", "*",
};
const unsigned k_prose_count = sizeof k_prose / sizeof k_prose[0];

// Quoted text: data to the engine, near misses included, and ANSI letters.
// No directive but "func adminlock", which does nothing past line 1.
const char* const k_quoted[] = {
    "Func Console demo", "title = none", "Title= x", "func  console", "window text = hi",
    "fun console", "Window.Text =", "func window new", "func admin lock", "Gr\xf6\xdf" "e",
    "caf\xe9", "na\xef" "ve", "\xfc" "ber", "Title: x", "window.text x", "hello world", "",
    "func adminlock?", "FUNC WINDOW.NEW", "sub title = 1",
};

const char* const k_ends[] = {"\n", "\r\n", "\r\r\n"};

// A line of a clean script while it is built; one that would not fit in
// bytes is marked, never cut.
struct clean_line {
    char bytes[1024];
    size_t n;
    int overflow;
};

void put_bytes(clean_line* l, const char* s, size_t length)
{
    if (l->n + length > sizeof l->bytes) {
        l->overflow = 1;
        return;
    }
    memcpy(l->bytes + l->n, s, length);
    l->n += length;
}

void put(clean_line* l, const char* s)
{
    put_bytes(l, s, strlen(s));
}

void put_prose(choices* c, clean_line* l)
{
    static const char* const prefixes[] = {"// ", "# ", "-- ", "; ", "", "REM ", "  "};
    put(l, prefixes[pick(c, 7)]);
    unsigned words = 1 + pick(c, 12);
    for (unsigned w = 0; w < words; ++w) {
        if (w)
            put(l, pick(c, 6) ? " " : ", ");
        put(l, k_prose[pick(c, k_prose_count)]);
    }
}

void put_quoted(choices* c, clean_line* l)
{
    put(l, "\"");
    unsigned parts = 1 + pick(c, 3);
    for (unsigned i = 0; i < parts; ++i) {
        if (i)
            put(l, " ");
        put(l, k_quoted[pick(c, sizeof k_quoted / sizeof k_quoted[0])]);
    }
    put(l, "\"");
}

// A comment of words and then dashes, to exactly length bytes of the line:
// it brings what the line holds to the 511-byte border of its scanner line,
// or just short of it. Before a directive (leading) it must not begin with a
// comment mark, which would make the directive commented out (ZB025): no
// "--" first, and dots for dashes.
void put_padding(choices* c, clean_line* l, size_t length, bool leading)
{
    size_t start = l->n;
    while (l->n < length) {
        const char* word = k_prose[pick(c, k_prose_count)];
        size_t blank = l->n > start ? 1 : 0;
        if (leading && l->n == start && strcmp(word, "--") == 0)
            word = "the";
        if (l->n + blank + strlen(word) > length)
            break;
        if (blank)
            put(l, " ");
        put(l, word);
    }
    while (l->n < length)
        put(l, leading ? "." : "-");
}

// The bytes a line holds once text mode has made its CR LF an LF.
size_t text_mode_length(const clean_line* l)
{
    size_t n = l->n;
    if (n >= 2 && l->bytes[n - 2] == '\r' && l->bytes[n - 1] == '\n')
        --n;
    return n;
}

struct directive {
    const char* text;
    int bit;
};

const directive k_directives[] = {
    {"func adminlock", HOLDS_ADMINLOCK}, {"func console", HOLDS_CONSOLE},
    {"func window.new", HOLDS_WINDOW},   {"Title =", HOLDS_TITLE},
    {"window.text =", HOLDS_TEXT},
};

int directives_held(const unsigned char* bytes, size_t length)
{
    int held = 0;
    for (const directive& d : k_directives)
        if (piece_holds(bytes, length, d.text))
            held |= d.bit;
    return held;
}

[[noreturn]] void broken_promise(const clean_line* l, const char* what)
{
    fprintf(stderr, "scan_fuzz: the clean-script generator broke its promise: %s\n%.*s\n", what,
            static_cast<int>(l->n), l->bytes);
    fail("the clean-script generator wrote a line that is not clean");
}

// What the generator promises of each line, checked on the line's own bytes
// apart from the checker: the engine reads it as one scanner line (at most
// 511 bytes as text mode gives them, its LF included, and no other line end,
// lone CR, NUL or Ctrl+Z), its double quotes pair up, the directives outside
// them are exactly those meant, and inside them stands none but a "func
// adminlock" past line 1, where it does nothing; a quoted text holds at most
// 255 bytes and no UTF-8.
void check_clean_line(const clean_line* l, int meant, bool first)
{
    if (l->overflow)
        broken_promise(l, "a line longer than its buffer");
    if (text_mode_length(l) > 511)
        broken_promise(l, "a line past 511 bytes");
    const unsigned char* b = reinterpret_cast<const unsigned char*>(l->bytes);
    if (l->n == 0 || b[l->n - 1] != '\n')
        broken_promise(l, "a line without its line end");
    for (size_t i = 0; i + 1 < l->n; ++i) {
        if (b[i] == '\n' || b[i] == 0 || b[i] == 0x1a)
            broken_promise(l, "an LF, NUL or Ctrl+Z inside a line");
        if (b[i] == '\r' && b[i + 1] != '\n' && !(b[i + 1] == '\r' && i + 2 < l->n && b[i + 2] == '\n'))
            broken_promise(l, "a lone CR inside a line");
    }
    unsigned char masked[sizeof l->bytes];
    bool quoted = false;
    size_t open = 0;
    for (size_t i = 0; i < l->n; ++i) {
        masked[i] = quoted || b[i] == '"' ? 1 : b[i];
        if (b[i] != '"')
            continue;
        if (quoted) {
            const unsigned char* text = b + open + 1;
            size_t length = i - open - 1;
            int inside = directives_held(text, length);
            if ((inside & ~HOLDS_ADMINLOCK) || (first && inside))
                broken_promise(l, "a directive in quoted text");
            if (length > 255)
                broken_promise(l, "quoted text past 255 bytes");
            // ANSI letters only: no lead byte of UTF-8 before a continuation byte.
            for (size_t k = 0; k + 1 < length; ++k)
                if (text[k] >= 0xc2 && text[k] <= 0xf4 && (text[k + 1] & 0xc0) == 0x80)
                    broken_promise(l, "UTF-8 in quoted text");
        }
        quoted = !quoted;
        open = i;
    }
    if (quoted)
        broken_promise(l, "a double quote not closed");
    if (directives_held(masked, l->n) != meant)
        broken_promise(l, "other directives than meant");
    // A directive does not stand after a comment mark at the line's start.
    size_t s = 0;
    while (s < l->n && (b[s] == ' ' || b[s] == '\t'))
        ++s;
    static const char* const marks[] = {"//", "/*", "--", "#", "::", "'", ";", "rem ", "REM "};
    for (const char* mark : marks)
        if (meant != 0 && strncmp(l->bytes + s, mark, strlen(mark)) == 0)
            broken_promise(l, "a directive after a comment mark");
}

void fuzz_clean_script(const unsigned char* data, size_t size)
{
    choices c = {data, size};
    static unsigned char script[16384];
    size_t n = 0;
    const char* end = k_ends[pick(&c, 3)];
    // Line 1 may demand elevation; a window then follows, so that a text
    // line is shown.
    bool first = true;
    bool window_written = false;
    bool adminlock = pick(&c, 4) == 0;
    while (c.left > 0 || !window_written) {
        clean_line body = {};
        int meant = 0;
        bool padded = true;
        if (first && adminlock) {
            put(&body, "func adminlock");
            if (pick(&c, 2)) {
                put(&body, " ");
                put_prose(&c, &body);
            }
            meant = HOLDS_ADMINLOCK;
        } else if (!window_written) {
            put(&body, "func window.new");
            meant = HOLDS_WINDOW;
            window_written = true;
        } else {
            if (pick(&c, 8) == 0)
                end = k_ends[pick(&c, 3)];
            switch (pick(&c, 7)) {
            case 0:
                put(&body, "func console");
                meant = HOLDS_CONSOLE;
                break;
            case 1:
                put(&body, "func window.new Title = ");
                put_quoted(&c, &body);
                meant = HOLDS_WINDOW | HOLDS_TITLE;
                break;
            case 2:
                put(&body, "window.text = ");
                put_quoted(&c, &body);
                meant = HOLDS_TEXT;
                break;
            case 3:
                padded = false;  // an empty line
                break;
            case 4:
                put_prose(&c, &body);
                put(&body, ", as in ");
                put_quoted(&c, &body);
                break;
            default:
                put_prose(&c, &body);
                break;
            }
        }
        bool trailing = pick(&c, 2) && pick(&c, 3) == 0;
        size_t end_length = strlen(end) - (strlen(end) >= 2);  // as text mode reads it
        clean_line line = {};
        // Some lines are brought to the border by a comment before or after
        // what they hold.
        if (padded && pick(&c, 4) == 3) {
            size_t total = 511 - pick(&c, 24);
            size_t fixed = body.n + 1 + (trailing ? 2 : 0) + end_length;
            bool before = pick(&c, 2);
            if (total > fixed && before) {
                put_padding(&c, &line, total - fixed, true);
                put(&line, " ");
            }
            put_bytes(&line, body.bytes, body.n);
            if (total > fixed && !before) {
                put(&line, " ");
                put_padding(&c, &line, total - (trailing ? 2 : 0) - end_length, false);
            }
        } else {
            put_bytes(&line, body.bytes, body.n);
        }
        if (trailing)
            put(&line, "  ");
        put(&line, end);
        check_clean_line(&line, meant, first);
        if (n + line.n > sizeof script)
            break;  // the whole line or nothing
        memcpy(script + n, line.bytes, line.n);
        n += line.n;
        first = false;
    }

    zb_report report;
    zb_check(script, n, "clean.zb", &report);
    if (report.warnings != 0) {
        const zb_diagnostic* d = report.count ? &report.diagnostics[0] : nullptr;
        fprintf(stderr, "scan_fuzz: a warning on a clean script: %s [ZB%03d] at line %llu\n%.*s\n",
                d ? d->message : "?", d ? d->code : 0, d ? d->line : 0ULL, static_cast<int>(n),
                reinterpret_cast<const char*>(script));
        fail("zbcheck warns about a clean script");
    }
    zb_report_free(&report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned char header[3] = {0, 0, 0};
    size_t header_length = size < 3 ? size : 3;
    memcpy(header, data, header_length);
    const unsigned char* script = data + header_length;
    size_t length = size - header_length;

    fuzz_scan(script, length, header[0] & 1);
    fuzz_extract(script, length, header[1] | (header[2] << 8));
    fuzz_checker(script, length);
    fuzz_clean_script(data, size);
    return 0;
}
