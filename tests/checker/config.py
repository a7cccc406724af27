#!/usr/bin/env python3
"""The configuration file (.zbcheckrc) as every way zbcheck runs obeys it: a
table of folders, each run through the command line (JSON), SARIF (a
silenced finding's justification names the file and the line) and the
language server (the document's findings, a broken file said once); then
the server following a file that changes, the editor's own settings under
the file's, and standard input under --stdin-filename.

    config.py ZBCHECK
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

zbcheck = os.path.abspath(sys.argv[1])
tmp = os.path.realpath(tempfile.mkdtemp(prefix="zbconfig-"))
home = os.path.join(tmp, "t", "home")  # inside each tree
env = dict(os.environ, HOME=home)
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


# ZB014 on line 1, ZB001 on line 2, and a stale comment's note (ZB024).
SCRIPT = b'func window.new Title = "caf\xc3\xa9"\nfunc Console // zbcheck: ignore ZB003\n'
ALL = {"ZB014", "ZB001", "ZB024"}


def tree(files):
    """A fresh folder tree under tmp/t: {path: bytes, or None for a folder}."""
    root = os.path.join(tmp, "t")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    for name, data in files.items():
        path = os.path.join(root, name)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return root


def cli(args, cwd, stdin=None):
    p = subprocess.run([zbcheck, *args], capture_output=True, cwd=cwd, env=env, input=stdin)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class Server:
    def __init__(self, options=None):
        self.p = subprocess.Popen([zbcheck, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env)
        self.buffer = b""
        self.shown = []  # window/showMessage texts
        self.send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
                   "params": {"capabilities": {}, "initializationOptions": options}})
        self.wait(lambda m: m.get("id") == 1)
        self.notify("initialized", {})

    def send(self, m):
        body = json.dumps(m).encode()
        self.p.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.p.stdin.flush()

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def read(self, timeout):
        end = time.time() + timeout
        while True:
            head, sep, rest = self.buffer.partition(b"\r\n\r\n")
            if sep:
                length = int(head.split(b":")[1])
                if len(rest) >= length:
                    self.buffer = rest[length:]
                    m = json.loads(rest[:length])
                    if m.get("method") == "window/showMessage":
                        self.shown.append(m["params"]["message"])
                    return m
            left = end - time.time()
            if left <= 0 or not select.select([self.p.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.p.stdout.fileno(), 1 << 20)
            if not chunk:
                return None
            self.buffer += chunk

    def wait(self, match, timeout=20):
        while True:
            m = self.read(timeout)
            if m is None or match(m):
                return m

    def codes(self, uri, timeout=20):
        """The codes of the next diagnostics of uri; None when none come."""
        m = self.wait(lambda m: m.get("method") == "textDocument/publishDiagnostics"
                      and m["params"]["uri"] == uri, timeout)
        return None if m is None else {d["code"] for d in m["params"]["diagnostics"]}

    def open(self, path):
        uri = "file://" + path
        with open(path, "rb") as f:
            text = f.read().decode("utf-8")
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": "zembra", "version": 1, "text": text}})
        return uri

    def end(self):
        self.send({"jsonrpc": "2.0", "id": 99, "method": "shutdown"})
        self.wait(lambda m: m.get("id") == 99)
        self.notify("exit", {})
        self.p.wait(20)


# Each row: what it shows, the tree, the script checked, the command line's
# options, the codes shown and those the configuration silences (with the
# configuration file and the line of each, for SARIF), or the error a broken
# one gives (its file and line). The server runs the rows with no options.
rows = [
    ("a file two levels up", {".git": None, ".zbcheckrc": b"ignore=ZB014\n", "a/b/s.zb": SCRIPT}, "a/b/s.zb", [],
     {"ZB001", "ZB024"}, {"ZB014": (".zbcheckrc", 1)}, None),
    ("the nearest file alone, not merged with one further up",
     {".git": None, ".zbcheckrc": b"ignore=ZB014\n", "a/.zbcheckrc": b"# the scripts of a\n\nignore = ZB001\n",
      "a/s.zb": SCRIPT}, "a/s.zb", [], {"ZB014", "ZB024"}, {"ZB001": ("a/.zbcheckrc", 3)}, None),
    ("a sibling folder's file does not apply",
     {".git": None, "sib/.zbcheckrc": b"ignore=ZB014\n", "a/s.zb": SCRIPT}, "a/s.zb", [], ALL, {}, None),
    ("the folder that holds .git is the last looked in",
     {".zbcheckrc": b"ignore=ZB014\n", "p/.git": None, "p/a/s.zb": SCRIPT}, "p/a/s.zb", [], ALL, {}, None),
    ("a .git file (a worktree) stops it too",
     {".zbcheckrc": b"ignore=ZB014\n", "p/.git": b"gitdir: /elsewhere\n", "p/s.zb": SCRIPT}, "p/s.zb", [], ALL, {},
     None),
    ("the user's home is the last looked in",
     {".zbcheckrc": b"ignore=ZB014\n", "home/p/s.zb": SCRIPT}, "home/p/s.zb", [], ALL, {}, None),
    ("a file in the home itself applies",
     {".zbcheckrc": b"ignore=ZB001\n", "home/.zbcheckrc": b"ignore=ZB014\n", "home/p/s.zb": SCRIPT}, "home/p/s.zb", [],
     {"ZB001", "ZB024"}, {"ZB014": ("home/.zbcheckrc", 1)}, None),
    ("--config names the file for every script, and none is looked for",
     {".git": None, ".zbcheckrc": b"ignore=ZB014\n", "other/rc": b"ignore=ZB001,ZB024\n", "s.zb": SCRIPT}, "s.zb",
     ["--config=other/rc"], {"ZB014"}, {"ZB001": ("other/rc", 1), "ZB024": ("other/rc", 1)}, None),
    ("--no-config", {".git": None, ".zbcheckrc": b"ignore=ZB014\n", "s.zb": SCRIPT}, "s.zb", ["--no-config"], ALL,
     {}, None),
    ("select= and severity=; Notepad's byte order mark and CR LF",
     {".git": None, ".zbcheckrc": b"\xef\xbb\xbfselect=ZB001,ZB024\r\nseverity=warning # no notes\r\n", "s.zb": SCRIPT},
     "s.zb", [], {"ZB001"}, {}, None),
    ("--select wins over select=, --ignore adds to ignore=",
     {".git": None, ".zbcheckrc": b"select=ZB001\nignore=ZB024\n", "s.zb": SCRIPT}, "s.zb",
     ["--select=ZB014,ZB024", "--ignore=ZB014"], set(), {"ZB024": (".zbcheckrc", 2)}, None),
    ("a broken line: its file, its line and what is wrong",
     {".git": None, ".zbcheckrc": b"ignore=ZB014\nignroe=ZB001\n", "s.zb": SCRIPT}, "s.zb", [], ALL, {},
     (".zbcheckrc", 2, 'unknown key "ignroe"')),
    ("a name that is no code",
     {".git": None, ".zbcheckrc": b"ignore=ZB014, ZB999\n", "s.zb": SCRIPT}, "s.zb", [], ALL, {},
     (".zbcheckrc", 1, '"ZB999" in ignore= is no zbcheck code')),
    ("a severity that is neither",
     {".git": None, ".zbcheckrc": b"\n\nseverity=error\n", "s.zb": SCRIPT}, "s.zb", [], ALL, {},
     (".zbcheckrc", 3, 'severity= is "warning" or "note", not "error"')),
    ("a file saved as UTF-16",
     {".git": None, ".zbcheckrc": "ignore=ZB014\n".encode("utf-16"), "s.zb": SCRIPT}, "s.zb", [], ALL, {},
     (".zbcheckrc", 0, "NUL bytes")),
]

for what, files, script, options, shown, silenced, broken in rows:
    root = tree(files)
    status, out, err = cli(["--format=json", *options, script], root)
    if broken:
        name, line, message = broken
        where = os.path.join(root, name) + (":%d: " % line if line else ": ")
        check(status == 2 and where + "" in err and message in err and out.startswith('{"files":['),
              "%s: exit 2 naming %s%s: %d %r" % (what, where, message, status, err))
    else:
        got = json.loads(out)["files"][0]["diagnostics"]
        open_codes = {d["code"] for d in got if "suppressed" not in d}
        by_config = {d["code"] for d in got if d.get("suppressed") == "config"}
        check(open_codes == shown and by_config == set(silenced),
              "%s: shown %r, silenced by the file %r" % (what, sorted(open_codes), sorted(by_config)))
        check(status == (1 if shown - {"ZB024"} else 0), "%s: exit status %d" % (what, status))
        # SARIF: the same, each silenced result justified by the file and line.
        status, out, err = cli(["--format=sarif", *options, script], root)
        results = json.loads(out)["runs"][0]["results"]
        open_codes = {r["ruleId"] for r in results if "suppressions" not in r}
        reasons = {r["ruleId"]: r["suppressions"][0] for r in results
                   if r.get("suppressions") and r["suppressions"][0]["kind"] == "external"
                   and "--ignore" not in r["suppressions"][0]["justification"]}
        want = {code: "line %d of %s" % (line, os.path.normpath(os.path.join(root, name)))
                for code, (name, line) in silenced.items()}
        check(open_codes == shown and set(reasons) == set(want)
              and all(want[c] in reasons[c]["justification"] for c in want),
              "%s: SARIF shows %r and justifies %r" % (what, sorted(open_codes), reasons))
    if options:
        continue
    # The server: the document's findings under the same file; a broken one
    # said once, and the findings go on without it.
    s = Server()
    uri = s.open(os.path.join(root, script))
    codes = s.codes(uri)
    s.end()
    check(codes == shown, "%s: the server shows %r" % (what, codes))
    if broken:
        said = [t for t in s.shown if broken[2] in t]
        check(len(said) == 1 and where in said[0], "%s: the server says it once: %r" % (what, s.shown))

# The server follows the file: changed and told (didChangeWatchedFiles), or
# saved over by a client that watches nothing (didSave); made broken, it is
# said once and the findings go on without it; fixed, it applies again.
root = tree({".git": None, ".zbcheckrc": b"ignore=ZB014\n", "a/s.zb": SCRIPT, "a/t.zb": SCRIPT})
rc = os.path.join(root, ".zbcheckrc")
s = Server()
uri = s.open(os.path.join(root, "a/s.zb"))
check(s.codes(uri) == {"ZB001", "ZB024"}, "the server: opened under ignore=ZB014")
other = s.open(os.path.join(root, "a/t.zb"))
s.codes(other)
with open(rc, "wb") as f:
    f.write(b"ignore=ZB001\n")
s.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": "file://" + rc, "type": 2}]})
check(s.codes(uri) == {"ZB014", "ZB024"} and s.codes(other) == {"ZB014", "ZB024"},
      "the file changed and told: every document's findings follow")
with open(rc, "wb") as f:
    f.write(b"severity=warning\n")
s.notify("textDocument/didSave", {"textDocument": {"uri": uri}})
check(s.codes(uri) == {"ZB014", "ZB001"}, "the file changed, then a save: read again")
with open(rc, "wb") as f:
    f.write(b"ignore=ZB001\nselect ZB001\n")
s.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": "file://" + rc, "type": 2}]})
check(s.codes(uri) == ALL, "broken: the findings go on without it")
s.notify("textDocument/didSave", {"textDocument": {"uri": uri}})
s.codes(uri)
s.wait(lambda m: False, timeout=1)
said = [t for t in s.shown if rc + ":2:" in t]
check(len(said) == 1, "broken: said once, not again at each save: %r" % s.shown)
os.remove(rc)
s.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": "file://" + rc, "type": 3}]})
s.notify("textDocument/didSave", {"textDocument": {"uri": uri}})
check(s.codes(uri) == ALL, "the file deleted: no configuration")
s.end()

# The editor's own settings (initializationOptions, didChangeConfiguration
# as VS Code sends its section), with the file's keys over them.
root = tree({".git": None, "a/s.zb": SCRIPT, "b/.zbcheckrc": b"ignore=ZB001\n", "b/s.zb": SCRIPT})
s = Server({"ignore": ["ZB014"]})
uri = s.open(os.path.join(root, "a/s.zb"))
check(s.codes(uri) == {"ZB001", "ZB024"}, "initializationOptions: ignore")
under_file = s.open(os.path.join(root, "b/s.zb"))
check(s.codes(under_file) == {"ZB014", "ZB024"}, "the file's ignore= wins over the editor's")
s.notify("workspace/didChangeConfiguration",
         {"settings": {"zembra": {"checker": {"ignore": [], "severity": "warning"}}}})
check(s.codes(uri) == {"ZB014", "ZB001"}, "didChangeConfiguration: the new settings apply")
check(s.codes(under_file) == {"ZB014"}, "under the file: its ignore=, the editor's severity")
s.notify("workspace/didChangeConfiguration", {"settings": {"zembra": {"checker": {"ignore": ["ZB99"]}}}})
s.wait(lambda m: False, timeout=1)
check(any("ZB99" in t for t in s.shown), "a wrong setting is said: %r" % s.shown)
s.end()

# Standard input under a name: the name in the report, ZB015 for it, and the
# configuration found from it.
root = tree({".git": None, "a/.zbcheckrc": b"ignore=ZB014\n"})
status, out, err = cli(["--format=gcc", "--stdin-filename=a/s.txt", "-"], root, SCRIPT)
check(status == 1 and "a/s.txt:2:1: warning:" in out and "[ZB015]" in out and "[ZB014]" not in out,
      "--stdin-filename: the name, ZB015 and the configuration from it: %r" % out)
status, out, err = cli(["--format=gcc", "--stdin-filename=a/s.zb"], root, SCRIPT)
check(status == 1 and out.startswith("a/s.zb:2:1:") and "[ZB015]" not in out,
      "--stdin-filename alone reads standard input: %r" % out)
status, out, err = cli(["--stdin-filename=a/s.zb", "a/s.zb"], root)
check(status == 2 and "no \"-\"" in err, "--stdin-filename with no - to name is a usage error: %r" % err)
status, out, err = cli(["--config=missing", "-"], root, SCRIPT)
check(status == 2 and "missing: cannot be read" in err, "--config of a file that is not there: %r" % err)
status, out, err = cli(["--config=x", "--no-config", "-"], root, SCRIPT)
check(status == 2, "--config with --no-config is a usage error")

# --diff (and so --fix) leaves alone what the configuration silences or
# does not select.
root = tree({".git": None, ".zbcheckrc": b"ignore=ZB001\n", "s.zb": b"func window.new Title = \"x\"\nFunc Console\n",
             "sel/.zbcheckrc": b"select=ZB014\n", "sel/s.zb": b"func window.new Title = \"x\"\nFunc Console\n"})
for script in ("s.zb", "sel/s.zb"):
    status, out, err = cli(["--diff", script], root)
    check(status == 0 and out == "", "--diff under %s's configuration fixes nothing it hides: %d %r" % (script, status, out))
status, out, err = cli(["--diff", "--no-config", "s.zb"], root)
check("+func console" in out, "--diff without it fixes ZB001: %r" % out)

shutil.rmtree(tmp, ignore_errors=True)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
