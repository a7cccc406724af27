// The configuration of each script of a run (config.h): the one --config
// names for all, none with --no-config, else the one found upward from
// each script, each file read once; and what it and the command line do to
// a script's report.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "arguments.h"
#include "config.h"

struct run_configs {
    const command_line* line;
    std::map<std::string, std::string> folders;  // folder: its configuration file, or ""
    std::map<std::string, zb_config> files;
    zb_config given;  // --config's
};

// Reads --config's file; false when it is broken (said on standard error).
bool configs_start(run_configs* r, const command_line* line);
// The configuration of the script named path (standard input: found from
// the current folder), null when there is none. *broken is set when the
// one that governs it is broken: said on standard error the first time.
const zb_config* config_of(run_configs* r, const char* path, int* broken);
// The command line's --ignore, the configuration's ignore=, then the
// choice of codes and severity: --select and --severity win over the file's.
void configure_report(zb_report* report, const command_line* line, const zb_config* c);
// The codes --fix and --diff leave alone, zero-ended: those silenced by the
// command line or the configuration, and those not selected.
std::vector<int> left_alone(const command_line* line, const zb_config* c);
