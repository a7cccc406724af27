// SARIF's locations (output_sarif_where.cpp): where a file stands against
// the run's folder, and where a finding stands in its line, in UTF-16 units.
#pragma once

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "check.h"

namespace sarif {

// The folder the run started in, with "/" as separator, no "/" at the end.
void set_root(const char* folder);
// A file's artifactLocation; a notification for a path outside the root.
nlohmann::json artifact_location(const char* path, nlohmann::json* notifications);

struct span {
    zb_u64 start, end;  // columns from 1, end exclusive
    std::string snippet;
    zb_u64 context_start = 0, context_end = 0;  // columns; 0 when there is none
    bool context_whole = false;
    std::string context;
};

// Forgets the line read last: the next file may be opened at the very
// address of the one just closed, and must not be taken for it.
void forget_file();

// The columns and windows of length bytes of d's line from from_column,
// from the file read again (reread) or from the excerpt.
span locate(const zb_diagnostic* d, FILE* reread, zb_u64 from_column, zb_u64 length);

}  // namespace sarif
