// The language server's protocol: lifecycle, requests and the answers.
// Every value of a message is type-checked before it is read: the JSON
// library is built without exceptions and would abort on a wrong access,
// and no message may end the server.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp_plan.h"
#include "lsp_server.h"

#ifndef ZEMBRA_VERSION
// Used when the build sets no ZEMBRA_VERSION; initialize_result reports it as the version in
// serverInfo.
#define ZEMBRA_VERSION "0"
#endif

namespace lsp_server {

// Writes header and body as two calls of s->write. Everything the functions here send passes
// through it, so the framing is kept in one place.
void send(server* s, const json& message)
{
    // Indent -1 gives compact output and false leaves non-ASCII as raw UTF-8. With the replace
    // handler, bytes that are not valid UTF-8 (from a script, say) become U+FFFD; the library's
    // default handler would raise an error instead.
    std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    char header[64];
    // Content-Length counts bytes, not characters: the body {"a":1} gives 7, and an é in it counts
    // 2. The longest header is 16 + 20 digits + 4 = 40 characters, so 64 bytes are enough and n is
    // never a cut length.
    int n = snprintf(header, sizeof header, "Content-Length: %zu\r\n\r\n", body.size());
    s->write(s->write_context, header, static_cast<size_t>(n));
    s->write(s->write_context, body.data(), body.size());
}

void reply(server* s, const json& id, const json& result)
{
    send(s, {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

// The id is null when the request's own id could not be read, as JSON-RPC asks; handle and
// lsp_session_take pass it that way.
void fail(server* s, const json& id, int code, const char* message)
{
    send(s, {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void log_message(server* s, const std::string& text)
{
    send(s, {{"jsonrpc", "2.0"},
             {"method", "window/logMessage"},
             {"params", {{"type", 3}, {"message", text}}}});
}

// A member of an object, when it is there with the type wanted.
const json* member(const json& object, const char* name)
{
    // Params may also be an array, which handle lets through; a lookup in one ends here with
    // nullptr, like a missing member.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(name);
    // The pointer leads into the message itself and is valid only as long as that json object
    // lives unchanged.
    return it == object.end() ? nullptr : &*it;
}

// A missing member and one of another type both give nullptr, so callers need a single test. The
// string is borrowed, not copied.
const std::string* string_at(const json& object, const char* name)
{
    const json* v = member(object, name);
    return v != nullptr && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

const json* object_at(const json& object, const char* name)
{
    const json* v = member(object, name);
    return v != nullptr && v->is_object() ? v : nullptr;
}

// A position {line, character} of non-negative integers.
bool position_at(const json& object, const char* name, lsp_position* out)
{
    const json* p = object_at(object, name);
    if (p == nullptr)
        return false;
    const json* line = member(*p, "line");
    const json* character = member(*p, "character");
    // The parser stores only integers without a sign or fraction as unsigned, so -1 and 1.0 are
    // both refused. Nothing is written to out until both numbers have passed.
    if (line == nullptr || character == nullptr || !line->is_number_unsigned() ||
        !character->is_number_unsigned())
        return false;
    out->line = line->get<unsigned long long>();
    out->character = character->get<unsigned long long>();
    return true;
}

// When "end" is bad, start has already been filled in, so both outputs count only after true.
bool range_at(const json& object, const char* name, lsp_position* start, lsp_position* end)
{
    const json* r = object_at(object, name);
    return r != nullptr && position_at(*r, "start", start) && position_at(*r, "end", end);
}

// Compares the URI byte for byte: two spellings of one file are two documents. The result points
// into s->documents.
lsp_document* find_document(server* s, const std::string& uri)
{
    for (lsp_document& d : s->documents)
        if (d.uri == uri)
            return &d;
    return nullptr;
}

// Each publish replaces what the client shows for that URI, so with empty set the empty array
// clears the earlier findings.
void publish(server* s, lsp_document* d, bool empty)
{
    json diagnostics = empty ? json::array() : lsp_diagnostics(d, s->utf8);
    send(s, {{"jsonrpc", "2.0"},
             {"method", "textDocument/publishDiagnostics"},
             {"params", {{"uri", d->uri}, {"diagnostics", diagnostics}}}});
}

const std::string* document_uri(const json& params)
{
    const json* doc = object_at(params, "textDocument");
    return doc ? string_at(*doc, "uri") : nullptr;
}

// What is wrong with a configuration, said where the user sees it.
void say(server* s, const std::string& text)
{
    // The results of lsp_settings are passed in directly, so an empty text means there is nothing
    // to tell.
    if (text.empty())
        return;
    log_message(s, text);
    // Type 1 is the protocol's error level, while log_message uses 3, information.
    send(s, {{"jsonrpc", "2.0"}, {"method", "window/showMessage"}, {"params", {{"type", 1}, {"message", text}}}});
}

}  // namespace lsp_server

using namespace lsp_server;

namespace {

// The first four codes are those of JSON-RPC 2.0; -32002 is the Language Server Protocol's own.
enum {
    PARSE_ERROR = -32700,
    INVALID_REQUEST = -32600,
    METHOD_NOT_FOUND = -32601,
    INVALID_PARAMS = -32602,
    SERVER_NOT_INITIALIZED = -32002,
};

// Besides building the answer, settles s->utf8, by which later requests count characters in
// positions. Each lookup passes nullptr on, so a client without capabilities simply gets UTF-16.
json initialize_result(server* s, const json& params)
{
    // UTF-8 when the client offers it (3.17's general.positionEncodings, or
    // the older offsetEncoding), else UTF-16, the protocol's default.
    const json* capabilities = object_at(params, "capabilities");
    const json* general = capabilities ? object_at(*capabilities, "general") : nullptr;
    const json* offered = general ? member(*general, "positionEncodings") : nullptr;
    const json* older = capabilities ? member(*capabilities, "offsetEncoding") : nullptr;
    s->utf8 = 0;
    // The client's order of preference is not followed: ["utf-16", "utf-8"] still selects UTF-8.
    for (const json* list : {offered, older})
        if (list != nullptr && list->is_array())
            for (const json& e : *list)
                if (e.is_string() && e.get_ref<const std::string&>() == "utf-8")
                    s->utf8 = 1;
    const char* encoding = s->utf8 ? "utf-8" : "utf-16";
    // Change 2 announces incremental sync, so didChange may carry edited ranges instead of the
    // whole text.
    json result = {{"capabilities",
                    {{"positionEncoding", encoding},
                     {"textDocumentSync",
                      {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
                     {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}},
                     {"hoverProvider", true},
                     {"codeLensProvider", {{"resolveProvider", false}}}}},
                   {"serverInfo", {{"name", "zbcheck"}, {"version", ZEMBRA_VERSION}}}};
    // The older key is answered only to a client that sent it.
    if (older != nullptr)
        result["offsetEncoding"] = encoding;
    return result;
}

// Each path sends exactly one answer for the id. The order of the tests matters: initialize must
// come before the test for an initialized server, and a second initialize is refused even after
// shutdown.
void request(server* s, const std::string& method, const json& id, const json& params)
{
    if (method == "initialize") {
        if (s->initialized) {
            fail(s, id, INVALID_REQUEST, "initialize was already sent");
            return;
        }
        s->initialized = 1;
        // The answer leaves before the settings are read, so a complaint about them follows it. No
        // reconfigure is needed here: didOpen is dropped until now, so no document is open.
        reply(s, id, initialize_result(s, params));
        if (const json* options = member(params, "initializationOptions"))
            say(s, lsp_settings(&s->configs, *options));
        return;
    }
    if (!s->initialized) {
        fail(s, id, SERVER_NOT_INITIALIZED, "the server is not initialized");
        return;
    }
    if (s->shut_down) {
        fail(s, id, INVALID_REQUEST, "the server is shut down");
        return;
    }
    if (method == "shutdown") {
        // Shutdown only sets the flag; the session runs on until "exit", which then gives status 0
        // instead of 1.
        s->shut_down = 1;
        reply(s, id, nullptr);
        return;
    }
    if (method == "textDocument/codeAction" || method == "textDocument/hover") {
        const std::string* uri = document_uri(params);
        lsp_position start, end;
        // A hover fills only start; end stays unset and is read only for code actions.
        bool placed = method == "textDocument/hover" ? position_at(params, "position", &start)
                                                     : range_at(params, "range", &start, &end);
        if (uri == nullptr || !placed) {
            fail(s, id, INVALID_PARAMS, "textDocument.uri and a position or range are wanted");
            return;
        }
        lsp_document* d = find_document(s, *uri);
        // A document that is not open is no error: hover gets null and code actions an empty list.
        if (d == nullptr) {
            reply(s, id, method == "textDocument/hover" ? json(nullptr) : json::array());
            return;
        }
        if (method == "textDocument/hover")
            reply(s, id, lsp_hover(d, start, s->utf8));
        else
            reply(s, id, lsp_code_actions(d, start, end, s->utf8));
        return;
    }
    if (method == "textDocument/codeLens" || method == "zembra/plan") {
        const std::string* uri = document_uri(params);
        lsp_document* d = uri ? find_document(s, *uri) : nullptr;
        if (uri == nullptr)
            fail(s, id, INVALID_PARAMS, "textDocument.uri is wanted");
        else if (method == "zembra/plan")
            reply(s, id, d ? lsp_plan(d) : json(nullptr));
        else
            reply(s, id, d ? lsp_code_lens(d) : json::array());
        return;
    }
    fail(s, id, METHOD_NOT_FOUND, "unknown method");
}

// A notification has no id to answer, so unknown or untimely ones are dropped without an error.
void notification(server* s, const std::string& method, const json& params)
{
    // Tested before the state checks, so that "exit" ends the server even before initialize or
    // after shutdown.
    if (method == "exit") {
        s->exit_status = s->shut_down ? 0 : 1;
        s->done = 1;
        return;
    }
    if (!s->initialized || s->shut_down)
        return;
    if (method == "textDocument/didOpen")
        did_open(s, params);
    else if (method == "textDocument/didChange")
        did_change(s, params);
    else if (method == "textDocument/didSave")
        did_save(s, params);
    else if (method == "textDocument/didClose")
        did_close(s, params);
    else if (method == "zembra/documentEncoding")
        document_encoding(s, params);
    else if (method == "workspace/didChangeConfiguration") {
        // Without a "settings" member a null value is handed over. The settings are taken before
        // reconfigure, which would otherwise run with the old ones.
        say(s, lsp_settings(&s->configs, member(params, "settings") ? *member(params, "settings") : json()));
        reconfigure(s);
    } else if (method == "workspace/didChangeWatchedFiles") {
        // A .zbcheckrc made, changed or deleted: everything is read again,
        // and a file still broken is said again.
        lsp_configs_forget(&s->configs, true);
        reconfigure(s);
    }
    // "initialized", "$/cancelRequest" and the rest ask for nothing.
}

// Sorts a body into request, notification or response. Faults are answered where an id came or the
// message cannot be classed; a notification with a bad method or params is dropped.
void handle(server* s, const std::string& body)
{
    // The false turns exceptions off: a body that does not parse comes back as a discarded value.
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        fail(s, nullptr, PARSE_ERROR, "the message is not JSON");
        return;
    }
    const std::string* version = string_at(message, "jsonrpc");
    const json* id = member(message, "id");
    const json* method = member(message, "method");
    // A fractional, boolean or explicitly null id is refused, and the error then carries a null
    // id. A batch, being an array, fails the object test below.
    bool good_id = id == nullptr || id->is_string() || id->is_number_integer();
    json answer_id = id != nullptr && good_id ? *id : json(nullptr);
    if (!message.is_object() || version == nullptr || *version != "2.0" || !good_id) {
        fail(s, answer_id, INVALID_REQUEST, "not a JSON-RPC 2.0 request or notification");
        return;
    }
    if (method == nullptr) {
        if (id == nullptr)
            fail(s, nullptr, INVALID_REQUEST, "a notification needs a method");
        return;  // a response: the server asks nothing, so it expects none
    }
    if (!method->is_string()) {
        if (id != nullptr)
            fail(s, answer_id, INVALID_REQUEST, "the method must be a string");
        return;
    }
    // JSON-RPC lets params be omitted; a client that writes a missing value
    // as null (Emacs's jsonrpc) means the same.
    const json* params = member(message, "params");
    // Static, so that the reference passed on for absent params stays valid.
    static const json none = json::object();
    if (params != nullptr && params->is_null())
        params = nullptr;
    if (params != nullptr && !params->is_object() && !params->is_array()) {
        if (id != nullptr)
            fail(s, answer_id, INVALID_PARAMS, "params must be an object or an array");
        return;
    }
    const std::string& name = method->get_ref<const std::string&>();
    // The id alone decides, not the method's name: "exit" sent with an id goes to request and does
    // not end the server.
    if (id != nullptr)
        request(s, name, *id, params ? *params : none);
    else
        notification(s, name, params ? *params : none);
}

}  // namespace

// The caller owns the session and must hand it to lsp_session_end. Exit status 1 stands until an
// orderly end changes it.
lsp_session* lsp_session_start(lsp_write write, void* write_context)
{
    lsp_session* s = new lsp_session;
    s->write = write;
    s->write_context = write_context;
    s->initialized = s->shut_down = s->done = 0;
    s->exit_status = 1;
    s->utf8 = 0;
    s->held = 0;
    s->refusal_shown = 0;
    return s;
}

// The body is read only for LSP_MESSAGE. Broken or oversized messages are answered with a null id,
// since no id was read, and the session goes on. Once done, further calls write nothing.
bool lsp_session_take(lsp_session* s, lsp_read_result got, const std::string& body)
{
    if (s->done)
        return false;
    if (got == LSP_END) {
        // The end of the input ends the server, as "exit" would.
        s->exit_status = s->shut_down ? 0 : 1;
        s->done = 1;
    } else if (got == LSP_BAD_HEADER) {
        fail(s, nullptr, PARSE_ERROR, "a header without a valid Content-Length");
    } else if (got == LSP_TOO_LARGE) {
        fail(s, nullptr, INVALID_REQUEST, "the message is larger than zbcheck takes (16 MiB)");
    } else {
        handle(s, body);
    }
    return !s->done;
}

int lsp_session_end(lsp_session* s)
{
    // Read before the delete; s must not be used after this call.
    int status = s->exit_status;
    delete s;
    return status;
}

int lsp_serve(lsp_input* in, lsp_write write, void* write_context)
{
    lsp_session* s = lsp_session_start(write, write_context);
    std::string body;
    for (;;) {
        lsp_read_result got = lsp_read_message(in, &body);
        if (!lsp_session_take(s, got, body))
            break;
        // Above 1 MiB of capacity the buffer goes to a temporary that frees it at once; clear()
        // would keep it. Smaller buffers are reused for the next message.
        if (body.capacity() > (1u << 20))
            std::string().swap(body);  // no large buffer is kept after a large message
    }
    return lsp_session_end(s);
}
