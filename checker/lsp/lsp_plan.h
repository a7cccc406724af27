// What the engine will do with a document, for the editor: a CodeLens on
// line 1 that says it in a sentence, and the request "zembra/plan" that
// gives everything a preview of the engine's window and console needs.
#pragma once

#include <nlohmann/json.hpp>

#include "lsp_doc.h"

// The sentence, e.g. Zembra will open a window "Greeter" with a console.
std::string lsp_plan_sentence(const lsp_document* d);
// textDocument/codeLens: one lens on line 1 with the sentence.
nlohmann::json lsp_code_lens(const lsp_document* d);
// zembra/plan: the plan, the window's caption and text as Unicode, and the
// console's lines as the engine writes them.
nlohmann::json lsp_plan(const lsp_document* d);
