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

scan_outcome scan_script(FILE* script, int (*needs_relaunch)())
{
    // fgets leaves room for the NUL, so a scanner line holds at most 511
    // bytes; a NUL byte read from the file hides the rest of its line from
    // strstr, which is the matching rule.
    char line[512];
    // Only "is this the first line" matters; the count stops at 2 so that a
    // file of billions of lines cannot overflow it.
    int line_count = 0;

    while (fgets(line, sizeof line, script) != nullptr) {
        if (line_count < 2)
            ++line_count;
        if (line_count == 1 && strstr(line, "func adminlock") != nullptr && needs_relaunch())
            return SCAN_RELAUNCH;

        if (strstr(line, "func console") != nullptr)
            g_use_console = 1;
        if (strstr(line, "func window.new") != nullptr) {
            g_use_window = 1;
            if (strstr(line, "Title =") != nullptr)
                extract_string_content(line, g_window_title, sizeof g_window_title);
        }
        if (strstr(line, "window.text =") != nullptr)
            extract_string_content(line, g_window_text, sizeof g_window_text);
    }
    return SCAN_COMPLETE;
}
