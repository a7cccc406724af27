#!/usr/bin/env python3
"""Writes the seeds of the language server's fuzz target into
tests/fuzz/lsp-corpus/: a whole session, and the kinds of broken input the
reader must survive. The first byte of each is the size of the pieces the
input arrives in."""
import json
import os

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "lsp-corpus")
os.makedirs(out, exist_ok=True)


def frame(m):
    b = json.dumps(m).encode()
    return b"Content-Length: %d\r\n\r\n" % len(b) + b


def rpc(method, params=None, id=None):
    m = {"jsonrpc": "2.0", "method": method}
    if id is not None:
        m["id"] = id
    if params is not None:
        m["params"] = params
    return frame(m)


doc = {"uri": "untitled:a.zb"}
init = rpc("initialize", {"capabilities": {"general": {"positionEncodings": ["utf-8"]}}}, 1)
opened = rpc("textDocument/didOpen", {"textDocument": dict(doc, languageId="zembra", version=1,
             text="func Console\nwindow text = \"caf\u00e9\" // zbcheck: ignore ZB003\n")})
change = rpc("textDocument/didChange", {"textDocument": dict(doc, version=2), "contentChanges": [
    {"range": {"start": {"line": 0, "character": 2}, "end": {"line": 1, "character": 4}},
     "text": "x\u00e9\U0001F600"}]})
hover = rpc("textDocument/hover", {"textDocument": doc, "position": {"line": 0, "character": 6}}, 2)
action = rpc("textDocument/codeAction", {"textDocument": doc, "range": {
    "start": {"line": 0, "character": 0}, "end": {"line": 5, "character": 0}}, "context": {"diagnostics": []}}, 3)
close = rpc("textDocument/didClose", {"textDocument": doc})
end = rpc("shutdown", None, 4) + rpc("exit")

seeds = {
    "session": b"\x07" + init + opened + change + hover + action + close + end,
    "utf16": b"\x3f" + rpc("initialize", {}, 1) + opened + hover + action,
    "broken-header": b"\x01Content-Length: x\r\n\r\n{}" + init + b"Content-Length: 3\r\n\r\n[1]",
    "not-json": b"\x02" + init + b"Content-Length: 5\r\n\r\n{\"a\":",
    # Line ends of every kind in a document, its edits and a silencing
    # action; a header ended by CR CR; params null.
    "line-ends": b"\x0b" + init + rpc("textDocument/didOpen", {"textDocument": dict(
        doc, languageId="zembra", version=1, text="func\r\nconsole\rfunc Console\x1a\r\n\u00e9\rTitle =\n")})
    + rpc("textDocument/didChange", {"textDocument": dict(doc, version=2), "contentChanges": [
        {"range": {"start": {"line": 1, "character": 3}, "end": {"line": 2, "character": 1}}, "text": "\r"}]})
    + action + b"Content-Length: 2\r\r{}" + frame({"jsonrpc": "2.0", "id": 5, "method": "shutdown", "params": None}),
    # The editor's settings, right and wrong, and the files changing; the
    # silencing forms of a block and the next line.
    "settings": b"\x0d" + rpc("initialize", {"capabilities": {}, "initializationOptions": {
        "ignore": ["ZB014"], "select": "ZB001,ZB014", "severity": "warning"}}, 1)
    + rpc("textDocument/didOpen", {"textDocument": dict(doc, languageId="zembra", version=1,
          text="# zbcheck: ignore-start ZB001\nfunc Console\n# zbcheck: ignore-end\n"
               "zbcheck: ignore-next-line ZB014\nwindow.text = \"caf\u00e9\"\nzbcheck: disable ZB001\n")})
    + rpc("workspace/didChangeConfiguration", {"settings": {"zembra": {"checker": {"ignore": ["ZB9"], "severity": 3}}}})
    + rpc("workspace/didChangeWatchedFiles", {"changes": [{"uri": "file:///.zbcheckrc", "type": 2}]})
    + action + rpc("textDocument/didSave", {"textDocument": doc}) + end,
    "wrong-types": b"\x05" + init + frame({"jsonrpc": "2.0", "id": [1], "method": {}})
    + rpc("textDocument/hover", {"textDocument": {"uri": 7}, "position": {"line": "0"}}, 9),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
