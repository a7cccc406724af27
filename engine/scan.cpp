#include "scan.h"

#include <cstring>

char g_window_title[256] = "Zembra App";
char g_window_text[256];
int g_use_console;
int g_use_window;

void reset_scan_result()
{
    // The initial values above, as a new process has them.
    memset(g_window_title, 0, sizeof g_window_title);
    strcpy(g_window_title, "Zembra App");
    memset(g_window_text, 0, sizeof g_window_text);
    g_use_console = 0;
    g_use_window = 0;
}

int check_extension(const char* path)
{
    const char* dot = strrchr(path, '.');
    return dot != nullptr && strcmp(dot, ".zb") == 0;
}

void extract_string_content(const char* line, char* target, int size)
{
    const char* open = strchr(line, '"');
    const char* close = open ? strchr(open + 1, '"') : nullptr;
    if (close == nullptr) {
        target[0] = '\0';
        return;
    }
    size_t n = static_cast<size_t>(close - open - 1);
    if (n >= static_cast<size_t>(size))
        n = static_cast<size_t>(size) - 1;
    memcpy(target, open + 1, n);
    target[n] = '\0';
}

static bool starts_with(const char* at, const char* prefix)
{
    // A NUL in the line differs from every byte of a prefix, so this stops
    // at the line's end.
    for (; *prefix != '\0'; ++at, ++prefix)
        if (*at != *prefix)
            return false;
    return true;
}

// Marks the bytes that can begin a directive, and the NUL: the pass of
// find_directives skips all others with one look-up each. (msvcrt's strstr,
// called once per directive, made the scan several times slower than
// reading the file.) The table lives on the caller's stack: a constant
// table measured slower in the 256 MiB scan.
[[gnu::always_inline]] static inline void fill_stops(unsigned char* stops)
{
    memset(stops, 0, 256);
    stops[0] = 1;
    for (const char* c = "fTw"; *c != '\0'; ++c)
        stops[static_cast<unsigned char>(*c)] = 1;
}

// The finder and the step of one line are inlined into scan_script, so that
// the engine's loop makes no call per line beyond fgets; the public
// directives_in_line and scan_line give the checker the same code (and the
// engine's link drops them).
[[gnu::always_inline]] static inline int find_directives(const char* line,
                                                        const unsigned char* stops)
{
    int found = 0;
    for (const char* p = line;; ++p) {
        while (!stops[static_cast<unsigned char>(*p)])
            ++p;
        switch (*p) {
        case '\0':
            return found;
        case 'f':
            if (starts_with(p, "func ")) {
                if (starts_with(p + 5, "adminlock"))
                    found |= HOLDS_ADMINLOCK;
                else if (starts_with(p + 5, "console"))
                    found |= HOLDS_CONSOLE;
                else if (starts_with(p + 5, "window.new"))
                    found |= HOLDS_WINDOW;
            }
            break;
        case 'T':
            if (starts_with(p, "Title ="))
                found |= HOLDS_TITLE;
            break;
        case 'w':
            if (starts_with(p, "window.text ="))
                found |= HOLDS_TEXT;
            break;
        }
    }
}

// What a line's directives write into a scan result: the engine's globals,
// or a checker's scan_result.
[[gnu::always_inline]] static inline void record(const char* line, int found, char (&title)[256],
                                                 char (&text)[256], int* use_console, int* use_window)
{
    if (found & HOLDS_CONSOLE)
        *use_console = 1;
    if (found & HOLDS_WINDOW) {
        *use_window = 1;
        if (found & HOLDS_TITLE)
            extract_string_content(line, title, sizeof title);
    }
    if (found & HOLDS_TEXT)
        extract_string_content(line, text, sizeof text);
}

[[gnu::always_inline]] static inline scan_outcome apply_line(const char* line, int first_line,
                                                             int (*needs_relaunch)(),
                                                             const unsigned char* stops)
{
    int found = find_directives(line, stops);
    if (first_line && (found & HOLDS_ADMINLOCK) && needs_relaunch())
        return SCAN_RELAUNCH;
    record(line, found, g_window_title, g_window_text, &g_use_console, &g_use_window);
    return SCAN_COMPLETE;
}

int directives_in_line(const char* line)
{
    // Filled at the first call: the checker asks for every line it reads,
    // and filling the table took longer than looking through a short line.
    // (A table known to the compiler, or a guard before the loop, made the
    // search slower.) The checker makes that first call before main, so
    // that checks side by side only read it.
    static unsigned char stops[256];
    if (stops[0] == 0)
        fill_stops(stops);
    return find_directives(line, stops);
}

void scan_result_init(scan_result* r)
{
    memset(r, 0, sizeof *r);
    strcpy(r->window_title, "Zembra App");
}

void record_directives(scan_result* r, const char* line, int found)
{
    record(line, found, r->window_title, r->window_text, &r->use_console, &r->use_window);
}

scan_outcome scan_line(const char* line, int first_line, int (*needs_relaunch)())
{
    unsigned char stops[256];
    fill_stops(stops);
    return apply_line(line, first_line, needs_relaunch, stops);
}

scan_outcome scan_script(FILE* script, int (*needs_relaunch)())
{
    // fgets leaves room for the NUL, so a scanner line holds at most 511
    // bytes; a NUL byte read from the file hides the rest of its line from
    // find_directives, which is the matching rule.
    char line[512];
    // Only "is this the first line" matters; the count stops at 2 so that a
    // file of billions of lines cannot overflow it.
    int line_count = 0;
    unsigned char stops[256];
    fill_stops(stops);

    while (fgets(line, sizeof line, script) != nullptr) {
        if (line_count < 2)
            ++line_count;
        if (apply_line(line, line_count == 1, needs_relaunch, stops) == SCAN_RELAUNCH)
            return SCAN_RELAUNCH;
    }
    return SCAN_COMPLETE;
}
