// What the engine's message boxes say, word for word: the engine shows them,
// and the checker's plan for editors (checker/lsp/lsp_plan.cpp) quotes them
// to the preview, so that the two cannot drift apart.
#pragma once

#define ZEMBRA_ERROR_CAPTION "Zembra Error"
#define ZEMBRA_NOT_ZB_TEXT "Error: Zembra only accepts files with the .zb extension!"
#define ZEMBRA_CANNOT_OPEN_TEXT "Error: Could not open the specified .zb file."
#define ZEMBRA_DENIED_CAPTION "Zembra"
#define ZEMBRA_DENIED_TEXT "Admin elevation denied."
