// zbcheck's configuration: a file .zbcheckrc of key=value lines, found
// upward from each checked script, read by the command line and the
// language server alike. The keys are those of the command line's options
// that belong to a project rather than to one run: the codes silenced
// (ignore), the only codes reported (select), and the lowest severity shown.
#pragma once

#include <map>
#include <string>
#include <vector>

enum { ZB_CONFIG_MAX = 1 << 20 };  // a longer file is taken for a mistake

inline constexpr char k_config_name[] = ".zbcheckrc";

struct zb_config {
    std::string path;               // the file read, as found; empty: none
    std::vector<int> ignore{0};     // codes, zero-ended
    std::vector<unsigned> ignore_line;  // the line of the file that names each
    std::vector<int> select{0};     // zero-ended; only {0}: every code
    int has_ignore = 0, has_select = 0;
    int severity = -1;              // -1: not said; else ZB_WARNING or ZB_NOTE, the lowest shown
    // A broken file: the line (0 for the file as a whole) and what is wrong.
    int broken = 0;
    unsigned error_line = 0;
    std::string error;
};

// The text of path as a configuration into out (its path set); false when
// it is broken, out->error saying why.
bool zb_config_parse(const std::string& path, const std::string& text, zb_config* out);
// Reads and parses the file; a file that cannot be read is broken too.
bool zb_config_read(const std::string& path, zb_config* out);
// "FILE:LINE: what is wrong" (no line for the file as a whole).
std::string zb_config_message(const zb_config& c);

// The configuration file that governs the script at path (a name as given,
// relative to the current folder or absolute; on Windows with either
// slash): the first .zbcheckrc from its folder upward, the folder that
// holds .git and the user's home the last looked in. Empty when none. The
// folders looked in are remembered in cache, for many scripts of one folder.
std::string zb_config_find(const std::string& path, std::map<std::string, std::string>* cache);
// The name made absolute (on Windows by the system, with its backslashes).
std::string zb_config_absolute(const std::string& path);
