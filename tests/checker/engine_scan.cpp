// The engine's own scan of scripts, for the checker's tests: each path on
// standard input (one a line, as Wine names it) is opened in text mode and
// read by scan_script as the engine reads it, under the Windows C runtime
// (so under Wine), with an engine that has administrator rights. For each
// it prints one line: elevation, console and window as 0 or 1, then the
// caption and the text in hex ("-" when empty), or "error" when the file
// cannot be opened.
#include <cstdio>
#include <cstring>

#include "scan.h"

namespace {

int g_asked;

int asked()
{
    g_asked = 1;
    return 0;
}

void hex(const char* s)
{
    if (*s == '\0')
        fputs(" -", stdout);
    else
        fputc(' ', stdout);
    for (; *s != '\0'; ++s)
        printf("%02x", static_cast<unsigned char>(*s));
}

}  // namespace

int main()
{
    char path[4096];
    while (fgets(path, sizeof path, stdin) != nullptr) {
        path[strcspn(path, "\r\n")] = '\0';
        FILE* script = fopen(path, "r");
        if (script == nullptr) {
            puts("error");
            continue;
        }
        reset_scan_result();
        g_asked = 0;
        scan_script(script, asked);
        fclose(script);
        printf("%d %d %d", g_asked, g_use_console, g_use_window);
        hex(g_window_title);
        hex(g_window_text);
        putchar('\n');
    }
    return 0;
}
