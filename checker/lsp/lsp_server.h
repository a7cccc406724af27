// The server's state and the helpers that the protocol (lsp.cpp) and the
// documents' synchronization (lsp_sync.cpp) share; internal to the server.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp.h"
#include "lsp_config.h"
#include "lsp_doc.h"

// A server's state between messages (lsp.h).
struct lsp_session {
    lsp_write write;
    void* write_context;
    int initialized, shut_down, exit_status, done;
    int utf8;  // positions in UTF-8 bytes, else UTF-16 code units
    std::vector<lsp_document> documents;
    size_t held;
    int refusal_shown;  // the editor was told once that a document is refused
    // Encodings told for documents not open yet (zembra/documentEncoding
    // comes before didOpen), the newest last.
    std::vector<std::pair<std::string, int>> told;
    lsp_configs configs;
};

namespace lsp_server {

using json = nlohmann::json;
using server = lsp_session;

// Messages to the client.
void send(server* s, const json& message);
void reply(server* s, const json& id, const json& result);
void fail(server* s, const json& id, int code, const char* message);
void log_message(server* s, const std::string& text);
// What is wrong with a configuration, where the user sees it; nothing when
// text is empty.
void say(server* s, const std::string& text);
// A document's findings, or none (empty: cleared in the editor).
void publish(server* s, lsp_document* d, bool empty = false);

// A message's values, each only when it is there with the type wanted.
const json* member(const json& object, const char* name);
const std::string* string_at(const json& object, const char* name);
const json* object_at(const json& object, const char* name);
bool position_at(const json& object, const char* name, lsp_position* out);
bool range_at(const json& object, const char* name, lsp_position* start, lsp_position* end);
const std::string* document_uri(const json& params);
lsp_document* find_document(server* s, const std::string& uri);

// The documents' notifications (lsp_sync.cpp).
void did_open(server* s, const json& params);
void did_change(server* s, const json& params);
void did_save(server* s, const json& params);
void did_close(server* s, const json& params);
void document_encoding(server* s, const json& params);
// Every document whose configuration changed, checked again (but skip,
// which the caller checks itself).
void reconfigure(server* s, const lsp_document* skip = nullptr);

}  // namespace lsp_server
