// --fix and --diff: the edits the checker offers, applied to a script's raw
// bytes and held to the rule the language server's quick fixes are held to
// (each one's finding gone, no finding of a code that was not there as
// many times before), and the result as a unified diff.
#pragma once

#include <string>
#include <vector>

#include "check.h"

struct fix_change {
    zb_u64 line, column;  // where, in the script as it was before that edit
    int code;
    std::string fix;  // what the finding's fix says
};

// The script with every edit that passes applied, in passes while fixing
// shows more (the first ZB_KEPT findings of a file at a time); bytes the
// edits do not touch stay as they are. The changes made, in order.
// Findings of the codes in ignore (zero-ended) are not fixed.
std::string fix_script(const std::string& raw, const char* path, int name_not_ansi, const int* ignore,
                       std::vector<fix_change>* changes);

// A unified diff from before to after, "a/NAME" and "b/NAME", with three
// lines of context, to standard output; nothing when they are the same.
void print_diff(const char* name, const std::string& before, const std::string& after);
