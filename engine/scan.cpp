#include "scan.h"

#include <cstring>

char g_window_title[256] = "Zembra App";
char g_window_text[256];
int g_use_console;
int g_use_window;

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

// What a scanner line holds, one bit per directive.
enum {
    HOLDS_ADMINLOCK = 1,
    HOLDS_CONSOLE = 2,
    HOLDS_WINDOW = 4,
    HOLDS_TITLE = 8,
    HOLDS_TEXT = 16,
};

static bool starts_with(const char* at, const char* prefix)
{
    // A NUL in the line differs from every byte of a prefix, so this stops
    // at the line's end.
    for (; *prefix != '\0'; ++at, ++prefix)
        if (*at != *prefix)
            return false;
    return true;
}

// Finds every directive of the line in one pass up to its first NUL.
// stops marks the bytes that can begin a directive, and the NUL: the pass
// skips all others with one look-up each. (msvcrt's strstr, called once
// per directive, made the scan several times slower than reading the file.)
static int directives_in(const char* line, const unsigned char* stops)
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

scan_outcome scan_script(FILE* script, int (*needs_relaunch)())
{
    // fgets leaves room for the NUL, so a scanner line holds at most 511
    // bytes; a NUL byte read from the file hides the rest of its line from
    // directives_in, which is the matching rule.
    char line[512];
    // Only "is this the first line" matters; the count stops at 2 so that a
    // file of billions of lines cannot overflow it.
    int line_count = 0;
    // The bytes that can begin a directive, and the NUL (stops[0]).
    unsigned char stops[256] = {1};
    for (const char* c = "fTw"; *c != '\0'; ++c)
        stops[static_cast<unsigned char>(*c)] = 1;

    while (fgets(line, sizeof line, script) != nullptr) {
        if (line_count < 2)
            ++line_count;
        int found = directives_in(line, stops);
        if (line_count == 1 && (found & HOLDS_ADMINLOCK) && needs_relaunch())
            return SCAN_RELAUNCH;

        if (found & HOLDS_CONSOLE)
            g_use_console = 1;
        if (found & HOLDS_WINDOW) {
            g_use_window = 1;
            if (found & HOLDS_TITLE)
                extract_string_content(line, g_window_title, sizeof g_window_title);
        }
        if (found & HOLDS_TEXT)
            extract_string_content(line, g_window_text, sizeof g_window_text);
    }
    return SCAN_COMPLETE;
}
