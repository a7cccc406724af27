// Text for editors and code scanning: a script's raw bytes as Unicode, and
// back. A line that is well-formed UTF-8 is read as UTF-8; any other byte is
// read as Windows-1252, the ANSI code page the engine shows text in.
#pragma once

#include <cstddef>
#include <string>

#include "check.h"

namespace zbt {

// Length of the well-formed UTF-8 sequence at p (within n), or 0.
size_t utf8_length(const unsigned char* p, size_t n);
bool is_utf8(const unsigned char* p, size_t n);
// The code point of a Windows-1252 byte (the five unassigned ones as
// themselves, as Windows maps them).
unsigned cp1252_char(unsigned char b);
// The Windows-1252 (or Latin-1) byte of a code point, -1 when there is none.
int cp1252_byte(unsigned cp);
void append_utf8(std::string& out, unsigned cp);
// Raw bytes as UTF-8 text: as they are when is_utf8, else byte by byte
// from Windows-1252.
std::string as_unicode(const unsigned char* p, size_t n);
// UTF-16 code units of the bytes p[0..n), read as UTF-8 when utf8 is set
// (any byte that is not part of a sequence counts one), else as Windows-1252.
zb_u64 utf16_units(const unsigned char* p, size_t n, bool utf8);

}  // namespace zbt
