// The file side of --fix: a script read whole, and written whole or not at
// all, as a new file beside it renamed over it, so that a failure or a crash
// midway leaves either the old bytes or the new.
#pragma once

#include <string>

#include "files.h"

enum { k_changed_meanwhile = -2, k_read_only = -3 };

// The whole file into out: 0, errno, or k_changed_meanwhile when its size or
// time changed while it was read.
int read_whole(const input_file& f, std::string* out);

// Puts contents in place of the file, which must still hold expected: 0,
// errno, k_changed_meanwhile (left alone) or k_read_only (left alone). The
// new file keeps the old one's permissions (its attributes and access
// control on Windows).
int replace_whole(const input_file& f, const std::string& expected, const std::string& contents);
