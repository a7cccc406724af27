// The language server's documents: the editor's text, the bytes checked,
// and the findings as the protocol shows them.
//
// Encoding: the protocol carries Unicode text. At didOpen and didSave the
// server compares it with the file on disk: when the file's bytes are the
// text in Windows-1252 (or Latin-1, as an editor's fallback reads them), the
// document is checked as those bytes, so that it gets the findings zbcheck
// gives on the saved file; otherwise it is checked as UTF-8, as it came.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check.h"

struct lsp_position {
    unsigned long long line, character;
};

struct lsp_document {
    std::string uri;
    std::string path;  // the file's path from a file: URI, else empty
    std::string text;  // as the editor holds it, UTF-8
    int cp1252 = 0;    // the bytes checked are the text in Windows-1252
    std::string raw;   // the bytes checked
    std::vector<size_t> raw_lines, text_lines;  // offsets of each line's start
    std::vector<zb_diagnostic> findings;       // the ones not silenced
    zb_plan plan{};
};

void lsp_settle_encoding(lsp_document* d);
void lsp_check(lsp_document* d);
// Replaces the text between two positions.
void lsp_replace(lsp_document* d, lsp_position start, lsp_position end, const std::string& text,
                 int utf8);
nlohmann::json lsp_diagnostics(const lsp_document* d, int utf8);
nlohmann::json lsp_hover(const lsp_document* d, lsp_position at, int utf8);
nlohmann::json lsp_code_actions(const lsp_document* d, lsp_position start, lsp_position end,
                                int utf8);
// The path of a file: URI (percent-decoded; "/C:/x" as "C:/x" on Windows).
std::string lsp_uri_path(const std::string& uri);
