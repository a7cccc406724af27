#!/usr/bin/env python3
"""zbcheck --lsp byte for byte: framing, lifecycle and the protocol's error
answers, positions in both encodings, and a Windows-1252 file, against the
findings zbcheck gives on the saved file.

    protocol.py ZBCHECK_NATIVE [SERVER_COMMAND...]

The server is SERVER_COMMAND (default: ZBCHECK_NATIVE --lsp), e.g.
"wine zbcheck.exe --lsp"; ZBCHECK_NATIVE gives the findings to compare with.
"""
import json
import os
import select
import subprocess
import sys
import tempfile
import time

native = sys.argv[1]
command = sys.argv[2:] or [native, "--lsp"]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


class Server:
    def __init__(self):
        self.p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        self.buffer = b""
        self.next_id = 1

    def raw(self, data):
        self.p.stdin.write(data)
        self.p.stdin.flush()

    def send(self, message, crlf_body=False):
        body = json.dumps(message).encode()
        if crlf_body:  # CR LF between tokens, which a text-mode handle would change
            body = body.replace(b', "', b',\r\n"')
        self.raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def request(self, method, params=None):
        i = self.next_id
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": i, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return self.wait(lambda m: m.get("id") == i)

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def read_message(self, timeout):
        end = time.time() + timeout
        while True:
            head, sep, rest = self.buffer.partition(b"\r\n\r\n")
            if sep:
                check(head.startswith(b"Content-Length: ") and b"\n" not in head.replace(b"\r\n", b""),
                      "a header of the form \"Content-Length: N\" CR LF: %r" % head)
                length = int(head.split(b":")[1])
                if len(rest) >= length:
                    self.buffer = rest[length:]
                    return json.loads(rest[:length])
            left = end - time.time()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.p.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.p.stdout.fileno(), 1 << 20)
            if not chunk:
                return None
            self.buffer += chunk

    def wait(self, match, timeout=20):
        while True:
            m = self.read_message(timeout)
            if m is None or match(m):
                return m

    def diagnostics(self, uri):
        m = self.wait(lambda m: m.get("method") == "textDocument/publishDiagnostics"
                      and m["params"]["uri"] == uri)
        return m["params"]["diagnostics"] if m else None

    def quiet(self, timeout=1.0):
        """Whatever comes within timeout."""
        got = []
        while True:
            m = self.read_message(timeout)
            if m is None:
                return got
            got.append(m)

    def finish(self, timeout=20):
        try:
            return self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            return None


def error_code(m):
    return m and m.get("error", {}).get("code")


def initialize(s, encodings=None):
    capabilities = {"general": {"positionEncodings": encodings}} if encodings else {}
    r = s.request("initialize", {"processId": None, "rootUri": None, "capabilities": capabilities})
    s.notify("initialized", {})
    return r


tmp = tempfile.mkdtemp(prefix="zblsp-")


def saved(name, data):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        f.write(data)
    return path, "file://" + path


def cli_findings(path):
    out = subprocess.run([native, "--format=json", path], capture_output=True).stdout
    return [(d["code"], d["line"], d["column"]) for d in json.loads(out)["files"][0]["diagnostics"]
            if "suppressed" not in d]


# --- Lifecycle and errors ------------------------------------------------------

s = Server()
r = s.request("textDocument/hover", {})
check(error_code(r) == -32002, "a request before initialize: ServerNotInitialized, got %r" % r)
r = initialize(s)
caps = r and r.get("result", {}).get("capabilities", {})
check(caps.get("positionEncoding") == "utf-16", "UTF-16 when the client offers nothing: %r" % caps)
check(caps.get("textDocumentSync", {}).get("change") == 2, "incremental sync offered")
check(caps.get("hoverProvider") is True and "codeActionProvider" in caps, "hover and code actions")
r = s.request("initialize", {"capabilities": {}})
check(error_code(r) == -32600, "a second initialize is refused: %r" % r)

s.raw(b"Content-Length: 9\r\n\r\nnot json!")
m = s.wait(lambda m: True)
check(error_code(m) == -32700 and m.get("id") is None, "a body that is not JSON: ParseError, id null: %r" % m)
s.raw(b"Content-Lenght: 2\r\n\r\n{}")
m = s.wait(lambda m: True)
check(error_code(m) == -32700, "a header without Content-Length: ParseError: %r" % m)
s.raw(b"Content-Length: 12x\r\n\r\n{}")
m = s.wait(lambda m: True)
check(error_code(m) == -32700, "a Content-Length that is no number: ParseError: %r" % m)
s.raw(b"Content-Length: 1\r\n" + b"X-Long: " + b"a" * 5000 + b"\r\n\r\n{")
m = s.wait(lambda m: True)
check(error_code(m) == -32700, "a header line of 5000 bytes: ParseError: %r" % m)
r = s.request("textDocument/unknownThing", {})
check(error_code(r) == -32601, "an unknown request: MethodNotFound: %r" % r)
for bad, code, what in [
        ({"jsonrpc": "2.0", "id": True, "method": "shutdown"}, -32600, "an id that is a boolean"),
        ({"jsonrpc": "1.0", "id": 70, "method": "shutdown"}, -32600, "jsonrpc 1.0"),
        ({"jsonrpc": "2.0", "id": 71, "method": 5}, -32600, "a method that is a number"),
        ({"jsonrpc": "2.0", "id": 72, "method": "textDocument/hover", "params": 3}, -32602, "params a number"),
        ({"jsonrpc": "2.0", "id": 73, "method": "textDocument/hover",
          "params": {"textDocument": {"uri": 5}, "position": {"line": -1, "character": "x"}}}, -32602,
         "wrong types in hover's params"),
        ([1, 2], -32600, "an array for a message")]:
    s.send(bad)
    m = s.wait(lambda m: "error" in m or "result" in m)
    check(error_code(m) == code, "%s: error %d, got %r" % (what, code, m))
    if isinstance(bad, dict) and type(bad.get("id")) is int and m:
        check(m.get("id") == bad["id"], "%s: answered with its id" % what)
# Notifications with wrong types, or unknown ones, get no answer at all.
for n in [{"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {"uri": 1, "text": []}}},
          {"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {"contentChanges": "x"}},
          {"jsonrpc": "2.0", "method": "$/somethingNew", "params": {}}]:
    s.send(n)
check(s.quiet() == [], "no answer to notifications with wrong types or unknown methods")

# A message past the limit is skipped unread and answered; a large document
# below it is checked. Peak memory is printed (native only).
huge = 17 << 20
s.raw(b"Content-Length: %d\r\n\r\n" % huge + b" " * huge)
m = s.wait(lambda m: True, timeout=60)
check(error_code(m) == -32600, "a message of 17 MiB: InvalidRequest: %r" % (m and m.get("error")))
big = ("func console\n" + "x" * 70 + "\n") * 100000  # 8.3 MB, 200,000 lines
path, uri = saved("big.zb", big.encode())
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": big}})
d = s.diagnostics(uri)
check(d is not None, "a document of 8 MB is checked")
try:
    with open("/proc/%d/status" % s.p.pid) as f:
        hwm = [l for l in f if l.startswith("VmHWM")]
    if hwm and os.path.basename(command[0]) != "wine":
        kib = int(hwm[0].split()[1])
        print("peak memory after 17 MiB skipped and an 8 MB document: %d KiB" % kib)
        check(kib < 200 * 1024, "memory stays bounded (under 200 MiB)")
except OSError:
    pass
s.notify("textDocument/didClose", {"textDocument": {"uri": uri}})
check(s.diagnostics(uri) == [], "didClose clears the diagnostics")

# CR LF inside a body reaches the JSON reader as it was sent.
path, uri = saved("crlf.zb", b"func Console\r\n")
s.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
        "params": {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": "func Console\r\n"}}},
       crlf_body=True)
d = s.diagnostics(uri)
check(d is not None and [x["code"] for x in d] == [c for c, _, _ in cli_findings(path)]
      and "ZB001" in [x["code"] for x in d], "a body with CR LF in it: %r" % d)

r = s.request("shutdown")
check(r is not None and "result" in r and r["result"] is None, "shutdown answers null")
r = s.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 0}})
check(error_code(r) == -32600, "a request after shutdown: InvalidRequest: %r" % r)
s.notify("exit", {})
check(s.finish() == 0, "exit after shutdown: status 0")

s = Server()
initialize(s)
s.notify("exit", {})
check(s.finish() == 1, "exit without shutdown: status 1")
s = Server()
initialize(s)
s.p.stdin.close()
check(s.finish() == 1, "the end of the input ends the server (status 1 without shutdown)")

# --- Positions and encodings -----------------------------------------------------

# A near miss after non-ASCII text: "é" is 2 bytes, 1 UTF-16 unit; "😀" 4 bytes, 2 units.
line = 'window.text = "café 😀" Func Console\n'
data = line.encode()
path, uri = saved("utf8.zb", data)
byte_column = data.index(b"Func Console")
for encodings, expect in [(None, len('window.text = "café 😀" '.encode("utf-16-le")) // 2),
                          (["utf-8"], byte_column)]:
    s = Server()
    r = initialize(s, encodings)
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": line}})
    d = s.diagnostics(uri)
    found = [x for x in (d or []) if x["code"] == "ZB001"]
    check(len(found) == 1 and found[0]["range"]["start"] == {"line": 0, "character": expect},
          "ZB001 after non-ASCII text at character %d (%s): %r" % (expect, encodings or "utf-16", found))
    if found:
        check(found[0]["source"] == "zbcheck" and found[0]["severity"] == 2
              and found[0]["codeDescription"]["href"].endswith("#zb001-letter-case-differs-from-a-directive"),
              "source, severity and the code's section: %r" % found[0])
    want = cli_findings(path)
    got = [(x["code"], x["range"]["start"]["line"] + 1) for x in d or []]
    check(got == [(c, max(l, 1)) for c, l, _ in want], "the same findings as zbcheck on the file: %r, %r" % (got, want))
    # Incremental: a line added above moves the finding down.
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                        "contentChanges": [{"range": {"start": {"line": 0, "character": 0},
                                                                      "end": {"line": 0, "character": 0}},
                                                            "text": "// note\n"}]})
    d = s.diagnostics(uri)
    check([x["range"]["start"]["line"] for x in d or [] if x["code"] == "ZB001"] == [1],
          "an incremental change moves the finding: %r" % d)
    r = s.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 1, "character": 2}})
    value = r and r.get("result") and r["result"]["contents"]["value"]
    check(value and "sets the window's text" in value, "hover over window.text =: %r" % value)
    r = s.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 1, "character": expect}})
    value = r and r.get("result") and r["result"]["contents"]["value"]
    check(value and value.startswith("**ZB001**"), "hover over a finding explains its code: %r" % value)
    s.request("shutdown")
    s.notify("exit", {})
    s.finish()

# Windows-1252 on disk, read by the editor as Latin-1: the bytes on disk are
# checked, so there is no ZB014 and the columns count one a character.
raw = b'func window.new Title = "caf\xe9" Func Console\n'
path, uri = saved("ansi.zb", raw)
text = raw.decode("latin-1")
s = Server()
initialize(s)
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
d = s.diagnostics(uri)
codes = [x["code"] for x in d or []]
check("ZB014" not in codes and codes == [c for c, _, _ in cli_findings(path)],
      "a Windows-1252 file gets zbcheck's findings on it, no ZB014: %r" % codes)
f = [x for x in d or [] if x["code"] == "ZB001"]
check(f and f[0]["range"]["start"]["character"] == text.index("Func"), "columns in a Windows-1252 line: %r" % f)
# The same text saved as UTF-8 does get ZB014.
path, uri = saved("ansi-as-utf8.zb", text.encode())
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
d = s.diagnostics(uri)
check("ZB014" in [x["code"] for x in d or []], "the same text in UTF-8 gets ZB014: %r" % d)
# A full change, then the file saved in Windows-1252 under the same text:
# didSave reads the disk again, and the bytes saved are checked.
s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                    "contentChanges": [{"text": text + "func Console\n"}]})
d = s.diagnostics(uri)
check([x["range"]["start"]["line"] for x in d or [] if x["code"] == "ZB001"] == [0, 1],
      "a full change replaces the text: %r" % d)
with open(path, "wb") as f:
    f.write((text + "func Console\n").encode("latin-1"))
s.notify("textDocument/didSave", {"textDocument": {"uri": uri}})
d = s.diagnostics(uri)
check(d is not None and "ZB014" not in [x["code"] for x in d], "after saving in Windows-1252, no ZB014: %r" % d)
# A name the ANSI code page cannot carry: ZB023, as zbcheck gives it.
path, uri = saved("привет.zb", b"func window.new Title = \"x\"\n")
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1,
                                                   "text": "func window.new Title = \"x\"\n"}})
d = s.diagnostics(uri)
want = [c for c, _, _ in cli_findings(path)]
check("ZB023" in want and [x["code"] for x in d or []] == want, "a name outside the ANSI code page: %r, %r" % (d, want))
# Directives after a comment mark (ZB025): a warning, and a note (shown as
# information) where another line does the same, each with its quick fix.
text = "func console\n-- func console\n# func window.new\n"
path, uri = saved("commented.zb", text.encode())
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
d = s.diagnostics(uri) or []
got = [(x["code"], x["range"]["start"]["line"], x["severity"]) for x in d]
check(got == [("ZB025", 1, 3), ("ZB025", 2, 2)]
      and all(x["codeDescription"]["href"].endswith("#zb025-directive-after-a-comment-mark-is-obeyed") for x in d),
      "ZB025 as a note and as a warning, with its section: %r" % d)
if len(d) == 2:
    r = s.request("textDocument/codeAction", {"textDocument": {"uri": uri}, "range": d[1]["range"],
                                              "context": {"diagnostics": [d[1]]}})
    edits = [e for a in (r and r.get("result") or []) for e in a.get("edit", {}).get("changes", {}).get(uri, [])]
    check({"range": {"start": {"line": 2, "character": 2}, "end": {"line": 2, "character": 17}},
           "newText": "Func window.new"} in edits, "the quick fix breaks the phrase: %r" % r)
s.request("shutdown")
s.notify("exit", {})
s.finish()

print("%s: %d failure(s)" % (" ".join(command), len(failures)))
sys.exit(1 if failures else 0)
