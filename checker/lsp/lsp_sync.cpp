// The documents' synchronization: opened, changed, saved, closed and told
// their encoding, each checked and published again within the server's
// bounds on what it holds.
#include <string>

#include "lsp_server.h"

using namespace lsp_server;

namespace {

// A document's bytes checked and map, made again after a change, checked
// and published; the server's count of bytes held follows.
void refresh_bytes(server* s, lsp_document* d, size_t before, bool read_disk)
{
    s->held -= before;
    if (s->held + d->text.size() > LSP_MAX_HELD) {
        // Refused by the caller: no second copy is made of a text too large.
        std::string().swap(d->raw);
        d->points.clear();
        d->indexed = 0;
        s->held += lsp_document_bytes(d);
        return;
    }
    if (read_disk)
        lsp_find_encoding(d);
    lsp_make_raw(d);
    s->held += lsp_document_bytes(d);
}

void refuse(server* s, const std::string& what)
{
    log_message(s, what);
    if (!s->refusal_shown) {
        // A log no editor shows by itself: said once where the user sees it.
        s->refusal_shown = 1;
        send(s, {{"jsonrpc", "2.0"},
                 {"method", "window/showMessage"},
                 {"params", {{"type", 2}, {"message", what + " (zbcheck holds at most 64 documents and 64 MiB of them)"}}}});
    }
}

// Forgets a document, its findings in the editor cleared first.
void drop(server* s, lsp_document* d)
{
    publish(s, d, true);
    s->held -= lsp_document_bytes(d);
    s->documents.erase(s->documents.begin() + (d - s->documents.data()));
}

// After refresh_bytes: a document that takes the server past the bytes it
// holds is dropped, the editor told why; false then, and d is gone.
bool within_bound(server* s, lsp_document* d, const std::string& refusal)
{
    if (s->held <= LSP_MAX_HELD)
        return true;
    refuse(s, refusal);
    drop(s, d);
    return false;
}

}  // namespace

namespace lsp_server {

// After a change of the files or of the editor's settings: every document
// whose configuration changed is checked again (but skip, which the caller
// checks itself).
void reconfigure(server* s, const lsp_document* skip)
{
    for (lsp_document& d : s->documents) {
        if (&d == skip)
            continue;
        lsp_choice was = d.choice;
        say(s, lsp_configure(&s->configs, &d));
        if (!(d.choice == was)) {
            lsp_check(&d);
            publish(s, &d);
        }
    }
}

void did_open(server* s, const json& params)
{
    const json* doc = object_at(params, "textDocument");
    const std::string* uri = doc ? string_at(*doc, "uri") : nullptr;
    const std::string* text = doc ? string_at(*doc, "text") : nullptr;
    if (uri == nullptr || text == nullptr)
        return;
    lsp_document* d = find_document(s, *uri);
    if (d == nullptr) {
        if (s->documents.size() >= LSP_MAX_DOCUMENTS || s->held + text->size() > LSP_MAX_HELD) {
            refuse(s, "zbcheck: too many open documents to check " + *uri);
            return;
        }
        s->documents.emplace_back();
        d = &s->documents.back();
        d->uri = *uri;
        for (size_t i = s->told.size(); i-- > 0;)
            if (s->told[i].first == *uri) {
                d->told = s->told[i].second;
                s->told.erase(s->told.begin() + static_cast<long>(i));
                break;
            }
    }
    size_t before = lsp_document_bytes(d);
    d->text = *text;
    refresh_bytes(s, d, before, true);
    if (!within_bound(s, d, "zbcheck: too many open documents to check " + *uri))
        return;
    say(s, lsp_configure(&s->configs, d));
    lsp_check(d);
    publish(s, d);
}

void did_change(server* s, const json& params)
{
    const std::string* uri = document_uri(params);
    const json* changes = member(params, "contentChanges");
    lsp_document* d = uri ? find_document(s, *uri) : nullptr;
    if (d == nullptr || changes == nullptr || !changes->is_array())
        return;
    size_t before = lsp_document_bytes(d);
    lsp_edited(d);
    for (const json& change : *changes) {
        const std::string* text = string_at(change, "text");
        if (text == nullptr)
            continue;
        lsp_position start, end;
        if (member(change, "range") == nullptr) {
            d->text = *text;
            d->indexed = 0;
        } else if (range_at(change, "range", &start, &end)) {
            lsp_replace(d, start, end, *text, s->utf8);
        }
        if (d->text.size() > LSP_MAX_HELD)
            break;
    }
    refresh_bytes(s, d, before, false);
    if (!within_bound(s, d, "zbcheck: " + *uri + " is too large to check as it changes"))
        return;
    lsp_check(d);
    publish(s, d);
}

void did_save(server* s, const json& params)
{
    const std::string* uri = document_uri(params);
    lsp_document* d = uri ? find_document(s, *uri) : nullptr;
    if (d == nullptr)
        return;
    const std::string* text = string_at(params, "text");
    size_t before = lsp_document_bytes(d);
    if (text != nullptr)
        d->text = *text;
    refresh_bytes(s, d, before, true);
    if (!within_bound(s, d, "zbcheck: " + *uri + " is too large to check"))
        return;
    // A save is when a client that watches no files tells of a change: the
    // configurations are read again.
    lsp_configs_forget(&s->configs, false);
    reconfigure(s, d);
    say(s, lsp_configure(&s->configs, d));
    lsp_check(d);
    publish(s, d);
}

// The encoding the editor writes the document in. An editor that knows it
// (VS Code's extension) tells it before didOpen, so that a typed character
// is checked as the byte the file will hold.
void document_encoding(server* s, const json& params)
{
    const std::string* uri = document_uri(params);
    const std::string* name = string_at(params, "encoding");
    if (uri == nullptr || name == nullptr)
        return;
    int told = lsp_told_encoding(*name);
    lsp_document* d = find_document(s, *uri);
    if (d == nullptr) {
        if (s->told.size() >= LSP_MAX_DOCUMENTS)
            s->told.erase(s->told.begin());
        s->told.emplace_back(*uri, told);
        return;
    }
    if (d->told == told)
        return;
    d->told = told;
    size_t before = lsp_document_bytes(d);
    refresh_bytes(s, d, before, true);
    if (!within_bound(s, d, "zbcheck: " + *uri + " is too large to check"))
        return;
    lsp_check(d);
    publish(s, d);
}

void did_close(server* s, const json& params)
{
    const std::string* uri = document_uri(params);
    lsp_document* d = uri ? find_document(s, *uri) : nullptr;
    if (d == nullptr)
        return;
    drop(s, d);
}

}  // namespace lsp_server
