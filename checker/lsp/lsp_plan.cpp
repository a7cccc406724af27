// The plan for editors (lsp_plan.h). The caption and text are the engine's
// bytes, shown as Unicode the way the document is read (lsp_unicode), so the
// editor shows the characters the engine's ANSI calls will draw for a
// Windows-1252 file.
#include <string>

#include "lsp_plan.h"
#include "messages.h"

using json = nlohmann::json;

namespace {

// The script path as the engine's run report prints it: a double-click
// passes the file's full path, in Windows' own spelling there.
std::string report_path(const lsp_document* d)
{
    std::string path = d->path.empty() ? d->uri : d->path;
#ifdef _WIN32
    for (char& c : path)
        if (c == '/')
            c = '\\';
#endif
    return path;
}

}  // namespace

std::string lsp_plan_sentence(const lsp_document* d)
{
    const zb_plan* p = &d->plan;
    if (p->refused == ZB_REFUSED_EXTENSION)
        return "Zembra will refuse this file: \"" ZEMBRA_NOT_ZB_TEXT "\"";
    if (p->refused == ZB_REFUSED_NAME)
        return "Zembra will fail to open this file: \"" ZEMBRA_CANNOT_OPEN_TEXT "\"";
    std::string s = "Zembra will ";
    if (p->elevation)
        s += "ask for administrator rights, then ";
    if (p->window) {
        s += "open a window \"" + lsp_unicode(d, p->title) + "\"";
        if (p->console)
            s += " with a console";
    } else if (p->console) {
        s += "open a console and wait for Enter";
    } else {
        s += "show nothing and end";
    }
    return s;
}

json lsp_code_lens(const lsp_document* d)
{
    // No command to run: the lens is a line of text (an empty command is
    // shown as a label, not a link).
    json at = {{"line", 0}, {"character", 0}};
    return json::array({{{"range", {{"start", at}, {"end", at}}},
                         {"command", {{"title", lsp_plan_sentence(d)}, {"command", ""}}}}});
}

json lsp_plan(const lsp_document* d)
{
    const zb_plan* p = &d->plan;
    json refused = p->refused == ZB_REFUSED_EXTENSION ? json("extension")
                   : p->refused == ZB_REFUSED_NAME    ? json("name")
                                                      : json(nullptr);
    // The engine's own words for the boxes a preview draws (messages.h).
    json refusal = nullptr;
    if (p->refused == ZB_REFUSED_EXTENSION || p->refused == ZB_REFUSED_NAME)
        refusal = {{"caption", ZEMBRA_ERROR_CAPTION},
                   {"text", p->refused == ZB_REFUSED_EXTENSION ? ZEMBRA_NOT_ZB_TEXT : ZEMBRA_CANNOT_OPEN_TEXT}};
    // The console as the elevated copy (when line 1 demands it) or the first
    // one writes it, line by line; with a window the prompt never comes.
    json console = json::array();
    if (p->console) {
        console = {"[Zembra Console Activated]", "", "Executing script: " + report_path(d),
                   std::string("Admin privileges: ") + (p->elevation ? "YES" : "NO"), ""};
        if (!p->window)
            for (const char* line : {"", "Script finished execution.", "Press Enter to exit console..."})
                console.push_back(line);
    }
    return {{"sentence", lsp_plan_sentence(d)},
            {"refused", refused},
            {"refusal", refusal},
            {"elevationDenied", {{"caption", ZEMBRA_DENIED_CAPTION}, {"text", ZEMBRA_DENIED_TEXT}}},
            {"elevation", p->elevation != 0},
            {"console", p->console != 0},
            {"window", p->window != 0},
            {"title", lsp_unicode(d, p->title)},
            {"text", lsp_unicode(d, p->text)},
            {"consoleLines", console},
            {"lines",
             {{"console", p->console_line},
              {"window", p->window_line},
              {"title", p->title_line},
              {"text", p->text_line}}}};
}
