// The language server's configuration: the editor's own settings
// (initializationOptions, workspace/didChangeConfiguration) and each
// document's .zbcheckrc, found from its path and read again when files
// change; the file's keys win over the editor's.
#pragma once

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "config.h"
#include "lsp_doc.h"

struct lsp_configs {
    lsp_choice editor;  // the editor's settings alone
    std::map<std::string, std::string> folders;  // folder: its configuration file, or ""
    std::map<std::string, zb_config> files;
    std::set<std::string> said;  // what the user was told of: once each
};

// The editor's settings from value: {"ignore": ["ZB014"] or "ZB014,ZB015",
// "select": ..., "severity": "warning" or "note"}, also under "zembra" and
// "checker" as VS Code sends its section. False with *error for a wrong one,
// and then nothing of it applies.
bool lsp_settings_read(const nlohmann::json& value, lsp_configs* c, std::string* error);
// The files changed: every configuration is found and read again; a broken
// one is said again when again is set.
void lsp_configs_forget(lsp_configs* c, bool again);
// The choice for the document at path (empty: no file, the editor's
// settings alone). A broken file gives the editor's settings, and *broken
// says why: "FILE:LINE: what".
lsp_choice lsp_choice_for(lsp_configs* c, const std::string& path, std::string* broken);
// The document's choice from its path, and what the user is to be told,
// once, of a broken file: "zbcheck: FILE:LINE: what" (else empty).
std::string lsp_configure(lsp_configs* c, lsp_document* d);
// The editor's settings from value (lsp_settings_read); what the user is to
// be told when they are wrong, else empty.
std::string lsp_settings(lsp_configs* c, const nlohmann::json& value);
