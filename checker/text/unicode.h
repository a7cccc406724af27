// Text for editors and code scanning: a script's raw bytes as Unicode, and
// back, and their UTF-16 columns. A line that is well-formed UTF-8 is read
// as UTF-8; any other byte is read as Windows-1252, the ANSI code page the
// engine shows text in. The output formats, SARIF and the language server
// all convert here.
#pragma once

#include <cstddef>
#include <string>

#include "check.h"

namespace zbt {

// Length of the well-formed UTF-8 sequence at p (within n), or 0.
size_t utf8_length(const unsigned char* p, size_t n);
bool is_utf8(const unsigned char* p, size_t n);
// The length of the sequence that byte c begins as its lead (1 for ASCII),
// 0 for a byte that begins none.
constexpr size_t utf8_lead_length(unsigned c)
{
    return c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
}
// The code point of the well-formed sequence of k bytes at p.
unsigned utf8_code_point(const unsigned char* p, size_t k);

// The UTF-16 code units of one character of k bytes in UTF-8, or of one
// byte (k = 1) that is read as Windows-1252 or is part of no sequence: a
// character past U+FFFF, the only kind of 4 bytes, is a surrogate pair.
// Every UTF-16 column, SARIF's and the editor's, is counted by this rule.
constexpr unsigned utf16_units_of(size_t k)
{
    return k == 4 ? 2 : 1;
}
// The same rule for UTF-8 read a byte at a time: a character counts at its
// lead byte, and a lead byte of 0xF0 or above begins one of 4 bytes.
constexpr unsigned utf16_units_at_byte(unsigned c)
{
    return (c & 0xc0) == 0x80 ? 0 : utf16_units_of(c >= 0xf0 ? 4 : 1);
}
// The code point of a Windows-1252 byte (the five unassigned ones as
// themselves, as Windows maps them).
unsigned cp1252_char(unsigned char b);
// The Windows-1252 (or Latin-1) byte of a code point, -1 when there is none.
int cp1252_byte(unsigned cp);
void append_utf8(std::string& out, unsigned cp);
// Raw bytes as UTF-8 text: as they are when is_utf8, else byte by byte
// from Windows-1252.
std::string as_unicode(const unsigned char* p, size_t n);
// Windows-1252 bytes as UTF-8 text, byte by byte.
std::string from_cp1252(const unsigned char* p, size_t n);
// UTF-16 code units of the bytes p[0..n), read as UTF-8 when utf8 is set
// (any byte that is not part of a sequence counts one), else as Windows-1252.
zb_u64 utf16_units(const unsigned char* p, size_t n, bool utf8);

}  // namespace zbt
