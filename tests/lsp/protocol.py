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
    def __init__(self, extra=()):
        self.p = subprocess.Popen(command + list(extra), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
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
check(caps.get("codeLensProvider") == {"resolveProvider": False}, "code lenses, whole at once: %r" % caps)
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
s.raw(b"Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}")
m = s.wait(lambda m: True)
check(error_code(m) == -32700, "a header with two Content-Length lines: ParseError: %r" % m)
# A header line ended by CR CR is broken, but the well-framed message right
# after it is still read and answered.
s.raw(b"Content-Length: 2\r\r{}" + b'Content-Length: 46\r\n\r\n{"jsonrpc":"2.0","id":90,"method":"unknown/x"}')
m = s.wait(lambda m: True)
check(error_code(m) == -32700, "a header ended by CR CR: ParseError: %r" % m)
m = s.wait(lambda m: True)
check(m is not None and m.get("id") == 90 and error_code(m) == -32601,
      "the message after a header ended by CR CR is answered: %r" % m)
r = s.request("textDocument/unknownThing", {})
check(error_code(r) == -32601, "an unknown request: MethodNotFound: %r" % r)
s.send({"jsonrpc": "2.0", "id": "lens-7", "method": "textDocument/codeLens",
        "params": {"textDocument": {"uri": "file:///not/open.zb"}}})
m = s.wait(lambda m: m.get("id") == "lens-7" or "error" in m)
check(m is not None and m.get("id") == "lens-7" and m.get("result") == [], "a string id is answered as a number is: %r" % m)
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

# "params": null is params omitted (Emacs's jsonrpc writes it so), for
# requests and notifications alike.
s.send({"jsonrpc": "2.0", "id": 91, "method": "textDocument/hover", "params": None})
m = s.wait(lambda m: m.get("id") == 91)
check(error_code(m) == -32602 and "params must be" not in m["error"]["message"],
      "hover with params null: its own params are missing: %r" % m)
s.send({"jsonrpc": "2.0", "id": 92, "method": "shutdown", "params": None})
r = s.wait(lambda m: m.get("id") == 92)
check(r is not None and "result" in r and r["result"] is None, "shutdown with params null answers null: %r" % r)
r = s.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 0}})
check(error_code(r) == -32600, "a request after shutdown: InvalidRequest: %r" % r)
s.send({"jsonrpc": "2.0", "method": "exit", "params": None})
check(s.finish() == 0, "exit with params null after shutdown: status 0")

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
# A client that offers UTF-8 only by the older offsetEncoding is told the
# choice there too, and gets byte columns.
s = Server()
r = s.request("initialize", {"processId": None, "rootUri": None, "capabilities": {"offsetEncoding": ["utf-8", "utf-16"]}})
s.notify("initialized", {})
result = (r or {}).get("result", {})
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": line}})
d = s.diagnostics(uri)
check(result.get("offsetEncoding") == "utf-8" and result["capabilities"]["positionEncoding"] == "utf-8"
      and [x["range"]["start"]["character"] for x in d or [] if x["code"] == "ZB001"] == [byte_column],
      "offsetEncoding [utf-8, utf-16]: told utf-8, byte columns: %r, %r" % (result.get("offsetEncoding"), d))
s.request("shutdown")
s.notify("exit", {})
s.finish()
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

# --- Line ends, the file on disk and positions ------------------------------------

def line_starts(text):
    """Offsets of each line's start, as the protocol counts lines: at CR, LF and CR LF."""
    starts, i = [0], 0
    while i < len(text):
        if text[i] == "\r" and text[i + 1:i + 2] == "\n":
            i += 1
        if text[i] in "\r\n":
            starts.append(i + 1)
        i += 1
    return starts


def offset(text, position, utf8=False):
    """The string index of a protocol position; None when it splits a character."""
    starts = line_starts(text)
    i = starts[position["line"]]
    units = 0
    while units < position["character"]:
        units += len(text[i].encode()) if utf8 else len(text[i].encode("utf-16-le")) // 2
        i += 1
    return i if units == position["character"] else None


def apply(text, edits):
    for e in sorted(edits, key=lambda e: (e["range"]["start"]["line"], e["range"]["start"]["character"]), reverse=True):
        a, b = offset(text, e["range"]["start"]), offset(text, e["range"]["end"])
        text = text[:a] + e["newText"] + text[b:]
    return text


def cli_doc(path):
    out = subprocess.run([native, "--format=json", path], capture_output=True).stdout
    return json.loads(out)["files"][0]["diagnostics"]


s = Server()
initialize(s)
# Windows-1252 with CR LF on disk; the editor gives LF (eglot does): the
# bytes on disk are still what is checked, so no ZB014.
raw = b'func window.new Title = "caf\xe9"\r\nFunc Console\r\n'
path, uri = saved("ansi-crlf.zb", raw)
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1,
                                                   "text": raw.decode("latin-1").replace("\r\n", "\n")}})
d = s.diagnostics(uri)
check([(x["code"], x["range"]["start"]["line"]) for x in d or []] == [(c, l - 1) for c, l, _ in cli_findings(path)]
      and "ZB014" not in [x["code"] for x in d or []],
      "Windows-1252 with CR LF, given with LF: zbcheck's findings on the file: %r" % d)
# Lone CRs on disk, the editor's text with LF: zbcheck's findings on the
# file (ZB018 and ZB006: for the engine the lines are one).
raw = b'func window.new Title = "x"\rwindow.text = "y"\r'
path, uri = saved("lone-cr.zb", raw)
text = raw.decode().replace("\r", "\n")
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
d = s.diagnostics(uri)
want = [c for c, _, _ in cli_findings(path)]
check("ZB018" in want and "ZB006" in want and [x["code"] for x in d or []] == want,
      "lone CRs on disk, LF in the editor: %r, zbcheck %r" % ([x["code"] for x in d or []], want))
z18 = [x for x in d or [] if x["code"] == "ZB018"]
check(z18 and z18[0]["range"]["start"] == {"line": 0, "character": len('func window.new Title = "x"')},
      "ZB018 at the line end it concerns: %r" % z18)
# The file's line ends, mixed, where the editor gives one kind (VS Code
# takes the most common for all, LF for lone CRs), and a UTF-8 BOM the
# editor's text leaves out: zbcheck's findings on the file, with the
# encoding told as VS Code tells it and without.
for name, raw, text, told in [
        ("mostly-cr.zb", b'func window.new Title = "x"\rwindow.text = "y"\rfunc console\n',
         'func window.new Title = "x"\nwindow.text = "y"\nfunc console\n', "windows1252"),
        ("mixed.zb", b'func window.new Title = "caf\xe9"\r\nwindow.text = "na\xefve"\nFunc Console\r\n',
         'func window.new Title = "caf\u00e9"\r\nwindow.text = "na\u00efve"\r\nFunc Console\r\n', "windows1252"),
        ("mixed-lf.zb", b'func window.new Title = "caf\xe9"\r\nwindow.text = "na\xefve"\nFunc Console\r\n',
         'func window.new Title = "caf\u00e9"\nwindow.text = "na\u00efve"\nFunc Console\n', None),
        ("bom.zb", '\ufeffwindow.text = "caf\u00e9"\nFunc Console\n'.encode(),
         'window.text = "caf\u00e9"\nFunc Console\n', "utf8bom")]:
    path, uri = saved(name, raw)
    if told:
        s.notify("zembra/documentEncoding", {"textDocument": {"uri": uri}, "encoding": told})
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
    d = s.diagnostics(uri)
    got = [(x["code"], x["range"]["start"]["line"]) for x in d or []]
    want = [(c, max(l, 1) - 1) for c, l, _ in cli_findings(path)]
    if b"\r" in raw and b"\r\n" not in raw:  # zbcheck counts lines at LF, the protocol at CR too
        got, want = [c for c, _ in got], [c for c, _ in want]
    check(got == want and (told != "windows1252" or "ZB014" not in got) and ("ZB018" in want or name != "mostly-cr.zb"),
          "%s: zbcheck's findings on the file: %r, %r" % (name, got, want))
# Once edited, it is checked as VS Code will write it: with its own LF.
s.notify("textDocument/didChange", {"textDocument": {"uri": "file://" + os.path.join(tmp, "mostly-cr.zb"), "version": 2},
                                    "contentChanges": [{"range": {"start": {"line": 2, "character": 12},
                                                                  "end": {"line": 2, "character": 12}}, "text": " "}]})
d = s.diagnostics("file://" + os.path.join(tmp, "mostly-cr.zb"))
check(d == [], "lone CRs edited in VS Code: its LF line ends checked: %r" % d)
# A lone CR is a line end for the protocol: positions, hovers and edits
# after it.
text = 'func Console\r// x\nfunc window.new Title = "x"\n'
path, uri = saved("cr-text.zb", text.encode())
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
d = s.diagnostics(uri)
check([(x["code"], x["range"]) for x in d or [] if x["code"] == "ZB018"]
      == [("ZB018", {"start": {"line": 0, "character": 12}, "end": {"line": 1, "character": 0}})],
      "a lone CR's finding ends where the protocol's next line starts: %r" % d)
r = s.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 2, "character": 3}})
value = r and r.get("result") and r["result"]["contents"]["value"]
check(value and "opens a window" in value, "hover on the line after a lone CR's line: %r" % value)
s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                    "contentChanges": [{"range": {"start": {"line": 2, "character": 0},
                                                                  "end": {"line": 2, "character": 4}},
                                                        "text": "Func"}]})
d = s.diagnostics(uri)
check([x["range"]["start"] for x in d or [] if x["code"] == "ZB001"] == [{"line": 0, "character": 0}, {"line": 2, "character": 0}],
      "an edit after a lone CR lands on its line: %r" % d)
# Hovers count CR LF lines as zbcheck does; the blank after a directive is
# not the directive; an edit whose range ends before it starts changes
# nothing.
text = "func console \r\nfunc console\r\n"
path, uri = saved("crlf-hover.zb", text.encode())
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
s.diagnostics(uri)


def hover_text(s, uri, line, character):
    r = s.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}})
    return r and r.get("result") and r["result"]["contents"]["value"]


value = hover_text(s, uri, 1, 2)
check(value and "line 1 already opens it" in value, "hover on line 2 of a CR LF file: %r" % value)
value = hover_text(s, uri, 0, 12)
check(value is None and "opens a console" in (hover_text(s, uri, 0, 11) or ""), "hover on the blank after a directive: %r" % value)
s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                    "contentChanges": [{"range": {"start": {"line": 1, "character": 10},
                                                                  "end": {"line": 1, "character": 2}},
                                                        "text": "Func Console"}]})
d = s.diagnostics(uri)
value = hover_text(s, uri, 1, 2)
check(d is not None and "ZB001" not in [x["code"] for x in d] and value and "line 1 already opens it" in value,
      "an edit whose range ends before it starts changes nothing: %r, %r" % (d, value))
# A caption typed into an ASCII file: ZB014 at once where the editor writes
# UTF-8 (it says nothing, or says utf8), none where it writes Windows-1252;
# a character Windows-1252 lacks is checked as the "?" saved for it.
text = 'func window.new Title = "cafe"\n'
for told, zb014, title in [(None, True, "caf\u00e9"), ("utf8", True, "caf\u00e9"), ("windows1252", False, "caf?")]:
    path, uri = saved("typed-%s.zb" % told, text.encode())
    if told:
        s.notify("zembra/documentEncoding", {"textDocument": {"uri": uri}, "encoding": told})
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
    s.diagnostics(uri)
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2}, "contentChanges": [
        {"range": {"start": {"line": 0, "character": 28}, "end": {"line": 0, "character": 29}}, "text": "\u00e9"}]})
    d = s.diagnostics(uri)
    check(d is not None and ("ZB014" in [x["code"] for x in d]) == zb014,
          "\u00e9 typed, the editor writing %s: ZB014 %s: %r" % (told or "UTF-8 unsaid", zb014, d))
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 3}, "contentChanges": [
        {"range": {"start": {"line": 0, "character": 28}, "end": {"line": 0, "character": 29}},
         "text": "\u00e9" if told != "windows1252" else "\u0416"}]})
    s.diagnostics(uri)
    plan = s.request("zembra/plan", {"textDocument": {"uri": uri}}).get("result")
    check(plan and plan["title"] == title, "the caption as the file will hold it (%s): %r" % (told, plan and plan["title"]))
s.request("shutdown")
s.notify("exit", {})
s.finish()

# Ranges never split a character, in either encoding: a string the engine
# cuts inside "é" (ZB009) and findings after "é", "€" and an emoji.
for encodings in (None, ["utf-8"]):
    s = Server()
    initialize(s, encodings)
    utf8 = bool(encodings)
    for n, text in enumerate(['func window.new Title = "' + "a" * 254 + 'étété"\n',
                              'window.text = "é€😀" Func Console\nfunc window.new Title= "😀"\n']):
        path, uri = saved("border%d.zb" % n, text.encode())
        s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
        d = s.diagnostics(uri) or []
        split = [x for x in d if None in (offset(text, x["range"]["start"], utf8), offset(text, x["range"]["end"], utf8))]
        check(d and not split, "ranges on character borders (%s, %s): %r"
              % ("utf-8" if utf8 else "utf-16", [x["code"] for x in d], split))
    s.request("shutdown")
    s.notify("exit", {})
    s.finish()

# UTF-16 positions past an emoji (2 units): a hover on the last character of
# a finding and an edit of it land where the editor means.
line = 'window.text = "😀" Func Console\n'
start = len('window.text = "😀" '.encode("utf-16-le")) // 2
path, uri = saved("emoji.zb", line.encode())
s = Server()
initialize(s)
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": line}})
s.diagnostics(uri)
for character, inside in [(start + 11, True), (start + 12, False)]:
    r = s.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 0, "character": character}})
    value = r and r.get("result") and r["result"]["contents"]["value"]
    check(bool(value and "**ZB001**" in value) == inside,
          "UTF-16 hover at character %d after an emoji %s the finding: %r" % (character, "inside" if inside else "past", value))
s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                    "contentChanges": [{"range": {"start": {"line": 0, "character": start},
                                                                  "end": {"line": 0, "character": start + 12}},
                                                        "text": "func console"}]})
d = s.diagnostics(uri)
r = s.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 0, "character": start + 2}})
value = r and r.get("result") and r["result"]["contents"]["value"]
check(d is not None and "ZB001" not in [x["code"] for x in d] and value and "opens a console" in value,
      "a UTF-16 edit after an emoji replaces the word meant: %r, %r" % (d, value))
s.request("shutdown")
s.notify("exit", {})
s.finish()

# Each "silence" action does what it says: applied, and the file checked
# again, the finding is silenced, and no finding comes that was not there.
# None is offered for a stale comment's note.
s = Server()
initialize(s)
for name, text, code in [
        ("stale.zb", 'func window.new Title = "x" // zbcheck: ignore ZB003\n', "ZB024"),
        ("split.zb", '// A game\nfunc window.new Title = "G"\nwindow.text = "Press a key"\nfunc\nconsole\n', "ZB022"),
        ("ctrlz.zb", 'func window.new Title = "x"\nfunc Console\x1a tail\n', "ZB001"),
        ("tenth.zb", "// one\n" * 9 + "// zbcheck: ignore-file ZB001\nfunc Console\n", "ZB016"),
        ("crlf.zb", 'func window.new Title = "x"\r\nfunc Console\r\n', "ZB001")]:
    path, uri = saved(name, text.encode())
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
    d = s.diagnostics(uri) or []
    before = cli_doc(path)
    open_before = sorted(x["code"] for x in before if "suppressed" not in x)
    mine = [x for x in d if x["code"] == code]
    check(mine, "%s: the server gives %s: %r" % (name, code, d))
    r = s.request("textDocument/codeAction", {"textDocument": {"uri": uri}, "range": mine[0]["range"] if mine else
                                              {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}},
                                              "context": {"diagnostics": mine}})
    silencers = [a for a in (r and r.get("result") or []) if a["title"].startswith("Silence " + code)]
    if code == "ZB024":
        check(not silencers, "no action silences a stale comment's note: %r" % silencers)
        continue
    check(silencers, "%s: an action silences %s" % (name, code))
    for a in silencers:
        after_text = apply(text, a["edit"]["changes"][uri])
        after_path, _ = saved("after-" + name, after_text.encode())
        after = cli_doc(after_path)
        open_after = sorted(x["code"] for x in after if "suppressed" not in x)
        silenced = [x for x in after if x["code"] == code and "suppressed" in x]
        check(silenced and all(open_after.count(c) <= open_before.count(c) for c in open_after)
              and open_before.count(code) == open_after.count(code) + 1,
              "%s: \"%s\" applied silences it and adds nothing: %r -> %r" % (name, a["title"], after_text, open_after))
# The line's own form still, beside a comment of another form on the line:
# a block's start or an ignore-next-line takes no code for its own line.
for name, line in [("block.zb", "func Console # zbcheck: ignore-start ZB003"),
                   ("next.zb", "func Console # zbcheck: ignore-next-line ZB003")]:
    text = 'func window.new Title = "x"\n%s\nwindow text = "y"\n# zbcheck: ignore-end\n' % line
    path, uri = saved(name, text.encode())
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
    mine = [x for x in s.diagnostics(uri) or [] if x["code"] == "ZB001"]
    r = s.request("textDocument/codeAction", {"textDocument": {"uri": uri}, "range": mine[0]["range"],
                                              "context": {"diagnostics": mine}}) if mine else None
    lines = [apply(text, a["edit"]["changes"][uri]).split("\n")[1] for a in (r and r.get("result") or [])
             if a["title"] == "Silence ZB001 on this line"]
    check(lines == [line + " // zbcheck: ignore ZB001"], "%s: the same-line form beside another: %r" % (name, lines))
s.request("shutdown")
s.notify("exit", {})
s.finish()

# "Silence in this file" under a line 1 that demands elevation goes below
# it: the demand counts only on line 1.
s = Server()
initialize(s)
text = "func adminlock\nFunc Console" + " " * 490 + "\n"  # too long for a comment on the line
path, uri = saved("admin-silence.zb", text.encode())
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
d = [x for x in s.diagnostics(uri) or [] if x["code"] == "ZB001"]
r = s.request("textDocument/codeAction", {"textDocument": {"uri": uri}, "range": d[0]["range"] if d else
                                          {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 0}},
                                          "context": {"diagnostics": d}})
whole = [a for a in (r and r.get("result") or []) if a["title"] == "Silence ZB001 in this file"]
after = apply(text, whole[0]["edit"]["changes"][uri]) if whole else ""
check(after.startswith("func adminlock\n// zbcheck: ignore-file ZB001"),
      "silencing in the file keeps func adminlock on line 1: %r" % after)
s.request("shutdown")
s.notify("exit", {})
s.finish()

# The 65th document is refused, and said once where the user sees it.
s = Server()
initialize(s)
for i in range(66):
    s.notify("textDocument/didOpen", {"textDocument": {"uri": "untitled:%d" % i, "languageId": "zembra",
                                                       "version": 1, "text": "func Console\n"}})
got = s.quiet(2.0)
shown = [m for m in got if m.get("method") == "window/showMessage"]
published = [m for m in got if m.get("method") == "textDocument/publishDiagnostics"]
check(len(published) == 64 and len(shown) == 1 and "untitled:64" in shown[0]["params"]["message"],
      "64 documents checked, the 65th said once: %d, %r" % (len(published), shown))
# A stale comment's note is information, not a warning.
s.notify("textDocument/didOpen", {"textDocument": {"uri": "untitled:0", "languageId": "zembra", "version": 2,
                                                   "text": 'func window.new Title = "x" // zbcheck: ignore ZB003\n'}})
d = s.diagnostics("untitled:0")
check([(x["code"], x["severity"]) for x in d or []] == [("ZB024", 3)], "ZB024 has severity 3 (information): %r" % d)
s.request("shutdown")
s.notify("exit", {})
s.finish()

# Memory: the documented bound holds for any shape of text. Eight documents
# of 7 MiB of short lines (56 MiB); peak memory printed (native only).
if os.path.basename(command[0]) != "wine":
    s = Server()
    initialize(s)
    lines = "x\n" * (7 << 19)
    for i in range(8):
        s.notify("textDocument/didOpen", {"textDocument": {"uri": "untitled:big%d" % i, "languageId": "zembra",
                                                           "version": 1, "text": lines}})
        s.diagnostics("untitled:big%d" % i)
    with open("/proc/%d/status" % s.p.pid) as f:
        kib = int([l for l in f if l.startswith("VmHWM")][0].split()[1])
    print("peak memory with 8 documents of 7 MiB of 2-byte lines: %d KiB" % kib)
    check(kib < 256 * 1024, "memory stays bounded for short lines (under 256 MiB)")
    s.request("shutdown")
    s.notify("exit", {})
    s.finish()

# --- The plan: the lens on line 1 and zembra/plan ----------------------------------

def lens(s, uri):
    r = s.request("textDocument/codeLens", {"textDocument": {"uri": uri}})
    lenses = r and r.get("result")
    ok = isinstance(lenses, list) and len(lenses) == 1 and lenses[0]["range"]["start"] == {"line": 0, "character": 0}
    check(ok, "one lens, on line 1: %r" % r)
    return lenses[0]["command"]["title"] if ok else None


# The server with --stdio, as language clients append it.
s = Server(["--stdio"])
r = initialize(s)
check(r is not None and "result" in r, "the server takes --stdio: %r" % r)
for name, script, sentence in [
        ("greeter.zb", b'func console\nfunc window.new Title = "Greeter"\n',
         'Zembra will open a window "Greeter" with a console'),
        ("plain.zb", b"func window.new\n", 'Zembra will open a window "Zembra App"'),
        ("console.zb", b"x func console x\n", "Zembra will open a console and wait for Enter"),
        ("admin.zb", b"func adminlock\nfunc window.new Title = \"\"\n",
         'Zembra will ask for administrator rights, then open a window ""'),
        ("late-admin.zb", b"\nfunc adminlock\n", "Zembra will show nothing and end"),
        ("admin-console.zb", b"func adminlock func console\n",
         "Zembra will ask for administrator rights, then open a console and wait for Enter"),
        ("prose.txt", b"func window.new\n",
         'Zembra will refuse this file: "Error: Zembra only accepts files with the .zb extension!"')]:
    path, uri = saved(name, script)
    text = script.decode()
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
    s.diagnostics(uri)
    got = lens(s, uri)
    check(got == sentence, "%s: the lens says %r, got %r" % (name, sentence, got))
# The plan quotes the engine's boxes (engine/messages.h) for the preview.
plan = s.request("zembra/plan", {"textDocument": {"uri": uri}}).get("result")
check(plan and plan["refused"] == "extension"
      and plan["refusal"] == {"caption": "Zembra Error",
                              "text": "Error: Zembra only accepts files with the .zb extension!"}
      and plan["elevationDenied"] == {"caption": "Zembra", "text": "Admin elevation denied."},
      "zembra/plan of prose.txt: the engine's refusal: %r" % plan)
# It follows the text as it changes.
path, uri = saved("typing.zb", b"func console\n")
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1,
                                                   "text": "func console\n"}})
s.diagnostics(uri)
s.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2}, "contentChanges": [
    {"range": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 0}},
     "text": 'func window.new Title = "Typed"'}]})
s.diagnostics(uri)
check(lens(s, uri) == 'Zembra will open a window "Typed" with a console', "the lens after an edit")
r = s.request("zembra/plan", {"textDocument": {"uri": uri}})
plan = r and r.get("result")
check(plan and plan["window"] and plan["console"] and not plan["elevation"] and plan["refused"] is None
      and plan["refusal"] is None
      and plan["title"] == "Typed" and plan["text"] == "" and plan["lines"] == {"console": 1, "window": 2, "title": 2, "text": 0}
      and plan["consoleLines"][0] == "[Zembra Console Activated]" and plan["consoleLines"][1] == ""
      and plan["consoleLines"][2].startswith("Executing script: ") and plan["consoleLines"][2].endswith("typing.zb")
      and plan["consoleLines"][3:] == ["Admin privileges: NO", ""],
      "zembra/plan after the edit: %r" % plan)
# Elevated, console without a window: the copy that runs is elevated, and
# the prompt ends the console; a Windows-1252 text shows as its characters.
raw = b'func adminlock func console window.text = "caf\xe9 \x80"\n'
path, uri = saved("ansi-plan.zb", raw)
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1,
                                                   "text": raw.decode("cp1252")}})
s.diagnostics(uri)
plan = s.request("zembra/plan", {"textDocument": {"uri": uri}}).get("result")
check(plan and plan["elevation"] and plan["text"] == "caf\u00e9 \u20ac" and not plan["window"]
      and plan["consoleLines"][3:] == ["Admin privileges: YES", "", "", "Script finished execution.",
                                       "Press Enter to exit console..."], "zembra/plan, elevated: %r" % plan)
# The run report names the script by its path, as the engine prints it
# (backslashes on Windows), not by its URI.
path, uri = saved("my game.zb", b"func console\n")
uri = uri.replace(" ", "%20")
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": "func console\n"}})
s.diagnostics(uri)
plan = s.request("zembra/plan", {"textDocument": {"uri": uri}}).get("result")
shown = path.replace("/", "\\") if os.path.basename(command[0]) == "wine" else path
check(plan and plan["consoleLines"][2] == "Executing script: " + shown, "the script's path in the run report: %r" % plan)
# Two window lines with a caption each: the window is the first line's,
# the caption the last one's.
text = 'func window.new Title = "First"\nfunc window.new Title = "Second"\n'
path, uri = saved("two-windows.zb", text.encode())
s.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
s.diagnostics(uri)
plan = s.request("zembra/plan", {"textDocument": {"uri": uri}}).get("result")
r = s.request("textDocument/hover", {"textDocument": {"uri": uri}, "position": {"line": 0, "character": 17}})
value = r and r.get("result") and r["result"]["contents"]["value"]
check(plan and plan["title"] == "Second" and plan["lines"]["window"] == 1 and plan["lines"]["title"] == 2
      and value and "line 2 sets it again" in value, "two captioned window lines: %r, %r" % (plan, value))
r = s.request("zembra/plan", {"textDocument": {"uri": "file:///not/open.zb"}})
check(r and "result" in r and r["result"] is None, "zembra/plan of a document not open: null: %r" % r)
r = s.request("textDocument/codeLens", {"textDocument": {}})
check(error_code(r) == -32602, "codeLens without a uri: InvalidParams: %r" % r)
s.request("shutdown")
s.notify("exit", {})
check(s.finish() == 0, "the --stdio server ends as the other")
if command[0] == native:
    r = subprocess.run([native, "--stdio"], capture_output=True, text=True)
    check(r.returncode == 2 and "--stdio goes only with --lsp" in r.stderr, "--stdio alone: %r" % r.stderr)
    r = subprocess.run([native, "--lsp", "--stdio", "--stdio"], capture_output=True, text=True)
    check(r.returncode == 2, "--stdio twice: usage error")

print("%s: %d failure(s)" % (" ".join(command), len(failures)))
sys.exit(1 if failures else 0)
