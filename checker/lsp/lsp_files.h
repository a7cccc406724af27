// The language server's view of the files its documents name: reading one
// (wide names on Windows, where the ANSI interfaces lose characters), and
// whether the engine could take its name.
#pragma once

#include <string>

// The bytes of a regular file of at most max bytes into out; false for
// anything else (a device or a pipe must not block the server).
bool lsp_read_file(const std::string& path, size_t max, std::string* out);
// Whether the system's ANSI code page carries the UTF-8 name (the native
// program holds it to Windows-1252, as zbcheck does).
bool lsp_name_fits_ansi(const std::string& path);
