// The language server's documents: the editor's text, the bytes checked,
// and the findings as the protocol shows them.
//
// Encoding: the protocol carries Unicode text. At didOpen and didSave the
// server compares it with the file on disk: when the file's bytes are the
// text in UTF-8 (with or without a BOM) or Windows-1252 (or Latin-1, as an
// editor's fallback reads them), whatever line ends the file has where the
// editor's text has its own, the document is checked as those bytes, so
// that it gets the findings zbcheck gives on the saved file. Otherwise, and
// once it changes, it is checked as the bytes the editor will write: in the
// encoding the editor told (zembra/documentEncoding), else as UTF-8, as it
// came, with the file's first line end for LF.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check.h"

// What a document's findings are held to: the editor's settings, with the
// keys of its configuration file (.zbcheckrc) over them (lsp_config.h).
struct lsp_choice {
    std::vector<int> ignore{0}, select{0};  // zero-ended; select {0}: every code
    int severity = -1;                       // ZB_WARNING: no notes
    bool operator==(const lsp_choice&) const = default;
};

struct lsp_position {
    unsigned long long line, character;
};

// Where a walk over the text and the bytes checked stands: text offset t and
// raw offset r of the same place, the protocol's line there (counted at CR,
// LF and CR LF), that line's start in the text and the UTF-16 units from it,
// and the line as zbcheck counts it (at LF).
struct lsp_walk {
    size_t t, r;
    unsigned long long line;
    size_t line_t;
    unsigned long long units16;
    unsigned long long raw_line;
};

struct lsp_document {
    std::string uri;
    std::string path;  // the file's path from a file: URI, else empty
    std::string text;  // as the editor holds it, UTF-8
    // The bytes checked: the text itself (identity), or the text with each
    // character in Windows-1252 (cp1252) and each LF as eol, the file's own
    // line end. Held only when they differ from the text.
    int identity = 1;
    int cp1252 = 0;
    std::string eol = "\n";
    std::string lead;  // a UTF-8 BOM before the text's bytes, or nothing
    // While the text is as read from disk: the file's line end for each of
    // the text's, in order ('n' LF, 'r' CR, 'c' CR LF), where they differ
    // from eol's rule (a file of mixed line ends); else empty.
    std::string ends;
    int told = 0;  // the encoding the editor writes: 0 not told, else LSP_TOLD_*
    std::string raw;
    std::vector<lsp_walk> points;  // every KiB of the text, in order
    int indexed = 0;               // the points are those of the text as it is
    lsp_choice choice;
    std::vector<zb_diagnostic> findings;  // the ones not silenced
    zb_plan plan{};
    // Kept findings by code, for checking that a silencing action silences.
    unsigned long long open_by_code[ZB_CODE_SLOTS] = {}, silenced_by_code[ZB_CODE_SLOTS] = {};
    unsigned long long omitted = 0;
};

enum { LSP_TOLD_UTF8 = 1, LSP_TOLD_UTF8_BOM, LSP_TOLD_CP1252 };
// An encoding's name as VS Code gives it ("utf8", "utf8bom", "windows1252"),
// 0 for any other.
int lsp_told_encoding(const std::string& name);

// The text as the bytes checked (its LF as eol, its characters in
// Windows-1252 when cp1252 is set); false when a character has no byte.
bool lsp_derive(const std::string& text, int cp1252, const std::string& eol, std::string* out);
const std::string& lsp_raw(const lsp_document* d);
// One character or line end further; false at the end of the text.
bool lsp_step(const lsp_document* d, lsp_walk* w);
// The walk at raw offset r (inside a character: at its start, or its end
// with round_up), at text offset t (at the start of a character there), and
// at a protocol position (past its line's end: at the end).
lsp_walk lsp_at_raw(const lsp_document* d, unsigned long long r, int round_up);
lsp_walk lsp_at_text(const lsp_document* d, size_t t);
lsp_walk lsp_at_position(const lsp_document* d, lsp_position p, int utf8);
nlohmann::json lsp_position_json(const lsp_walk& w, int utf8);
// The map of the text as it stands.
void lsp_index(lsp_document* d);
// The bytes the document holds, for the server's bound.
size_t lsp_document_bytes(const lsp_document* d);

// At didOpen and didSave: how the file on disk holds the text. Then
// lsp_make_raw makes the bytes checked and the map after any change.
void lsp_find_encoding(lsp_document* d);
void lsp_make_raw(lsp_document* d);
// After an edit: the file's line ends no longer stand for the text's.
void lsp_edited(lsp_document* d);
void lsp_check(lsp_document* d);
// Replaces the text between two positions.
void lsp_replace(lsp_document* d, lsp_position start, lsp_position end, const std::string& text,
                 int utf8);
// A finding as a diagnostic, and raw bytes of the script as Unicode.
nlohmann::json lsp_diagnostic(const lsp_document* d, const zb_diagnostic* f, int utf8);
std::string lsp_unicode(const lsp_document* d, const char* raw);
nlohmann::json lsp_diagnostics(const lsp_document* d, int utf8);
nlohmann::json lsp_hover(const lsp_document* d, lsp_position at, int utf8);
nlohmann::json lsp_code_actions(const lsp_document* d, lsp_position start, lsp_position end,
                                int utf8);
// The path of a file: URI (percent-decoded; "/C:/x" as "C:/x" on Windows).
std::string lsp_uri_path(const std::string& uri);
