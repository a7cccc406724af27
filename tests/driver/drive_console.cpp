// The test driver (see drive.h): reading and typing into consoles through
// the zbconsole helper.
#include "drive.h"
#include "drive_internal.h"

#include <cstdio>

namespace drive {

// ------------------------------------------------------------------ consoles

bool read_console(DWORD pid, ConsoleScreen* out)
{
    *out = ConsoleScreen();
    std::string output;
    // Starts as a failure value, so only an exit code of 0 from the helper counts as success.
    DWORD code = 1;
    if (!run_helper(quote(windows_path(ZBCONSOLE_EXE)) + " read " + std::to_string(pid),
                    DETACHED_PROCESS, &output, &code))
        return false;
    if (code != 0)
        return fail("cannot read the console of process %lu: %s", pid, output.c_str());
    // The helper's output is split into lines, and each line's prefix says where it goes: "cursor
    // 4 2" sets cursor_x to 4 and cursor_y to 2, "|abc" adds "abc" to rows and "~abc" adds it to
    // shown. Lines with another prefix are skipped.
    size_t from = 0;
    while (from < output.size()) {
        size_t end = output.find('\n', from);
        // A last line without a newline still counts; from then passes the end and the loop stops.
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(from, end - from);
        from = end + 1;
        if (line.rfind("cursor ", 0) == 0)
            sscanf(line.c_str() + 7, "%d %d", &out->cursor_x, &out->cursor_y);
        else if (line.rfind("title ", 0) == 0)
            out->title = line.substr(6);
        else if (line.rfind("|", 0) == 0)
            out->rows.push_back(line.substr(1));
        else if (line.rfind("~", 0) == 0)
            out->shown.push_back(line.substr(1));
    }
    // Only empty rows at the end go, so the remaining indexes still match the screen and cursor_y.
    // The two lists are trimmed separately.
    while (!out->rows.empty() && out->rows.back().empty())
        out->rows.pop_back();
    while (!out->shown.empty() && out->shown.back().empty())
        out->shown.pop_back();
    return true;
}

bool wait_console_text(DWORD pid, const std::string& text, DWORD timeout_ms, ConsoleScreen* out)
{
    // Each poll replaces *out, so the failure message shows the last reading. A failed read counts
    // as "not yet" and is tried again. With a timeout of 0 the console is still read once.
    bool found = wait_until(
        [&] {
            if (!read_console(pid, out))
                return false;
            // The text must lie within one row; text wrapped over two rows is not found.
            for (const std::string& row : out->shown)
                if (row.find(text) != std::string::npos)
                    return true;
            return false;
        },
        timeout_ms);
    if (!found)
        return fail("console of process %lu shows no \"%s\" within %lu ms; it shows:\n%s", pid,
                    text.c_str(), timeout_ms, join(out->shown).c_str());
    return true;
}

bool type_console(DWORD pid, const std::string& keys)
{
    std::string hex;
    // The keys travel as hex, so blanks, quotes and control characters survive the command line:
    // "a\r" is sent as 610D. The unsigned type matters: a negative char would be widened and print
    // more than two digits.
    for (unsigned char c : keys) {
        char two[4];
        snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    std::string output;
    DWORD code = 1;
    if (!run_helper(quote(windows_path(ZBCONSOLE_EXE)) + " type " + std::to_string(pid) + " " + hex,
                    DETACHED_PROCESS, &output, &code))
        return false;
    if (code != 0)
        return fail("cannot type into the console of process %lu: %s", pid, output.c_str());
    return true;
}

// Every row gets a newline, the last one too; no rows give an empty string.
std::string join(const std::vector<std::string>& rows)
{
    std::string out;
    for (const std::string& row : rows)
        out += row + "\n";
    return out;
}

}  // namespace drive
