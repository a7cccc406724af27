#!/usr/bin/env python3
"""zbcheck.exe's configuration under Wine: names with backslashes or
slashes, relative or with a drive, a .zbcheckrc at a drive's root, the
user's home (USERPROFILE) as the last folder looked in, a broken file named
as Windows names it, and the language server finding a document's file
from its file:///C:/ URI.

    config_windows.py ZBCHECK.EXE      (WINEPREFIX set: scripts/wine-env.sh)
"""
import json
import os
import shutil
import subprocess
import sys

exe = os.path.abspath(sys.argv[1])
prefix = os.environ["WINEPREFIX"]
env = dict(os.environ, WINEDEBUG="-all")
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def wine(*args, cwd=None, stdin=None):
    p = subprocess.run(["wine", exe, *args], capture_output=True, cwd=cwd, env=env, input=stdin)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def profile():
    out = subprocess.run(["wine", "cmd", "/c", "echo", "%USERPROFILE%"], capture_output=True, env=env).stdout
    windows = out.decode().strip()
    unix = subprocess.run(["winepath", "-u", windows], capture_output=True, env=env).stdout.decode().strip()
    return windows, os.path.realpath(unix)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def json_codes(out):
    got = json.loads(out)["files"][0]["diagnostics"]
    return ({d["code"] for d in got if "suppressed" not in d},
            {d["code"] for d in got if d.get("suppressed") == "config"})


SCRIPT = b'func window.new Title = "caf\xc3\xa9"\r\nfunc Console\r\n'
drive_c = os.path.join(prefix, "drive_c")
home_windows, home = profile()
if not home.startswith(drive_c + os.sep):
    print("FAIL: USERPROFILE is not in the prefix: %r (%r)" % (home_windows, home))
    sys.exit(1)

# A project on C:, with .git, a .zbcheckrc written as Notepad writes it.
project = os.path.join(drive_c, "zbproj")
shutil.rmtree(project, ignore_errors=True)
os.makedirs(os.path.join(project, ".git"))
write(os.path.join(project, ".zbcheckrc"), b"\xef\xbb\xbf# UTF-8 captions\r\nignore=ZB014\r\n")
write(os.path.join(project, "a", "b", "s.zb"), SCRIPT)
for what, name, cwd in [
        ("a relative name with backslashes", "a\\b\\s.zb", project),
        ("a relative name with slashes", "a/b/s.zb", project),
        ("a whole name with a drive and backslashes", "C:\\zbproj\\a\\b\\s.zb", None),
        ("a whole name with a drive and slashes", "C:/zbproj/a/b/s.zb", None),
        ("a name with .. in it", "C:\\zbproj\\a\\..\\a\\b\\s.zb", None)]:
    status, out, err = wine("--format=json", name, cwd=cwd)
    got = json_codes(out) if status != 2 else err
    check(status == 1 and got == ({"ZB001"}, {"ZB014"}), "%s: shown, silenced by the file: %r" % (what, got))
status, out, err = wine("--format=sarif", "C:\\zbproj\\a\\b\\s.zb")
justifications = [s["justification"] for r in json.loads(out)["runs"][0]["results"] for s in r.get("suppressions", [])]
check(justifications == ["ignore=ZB014 on line 2 of C:\\zbproj\\.zbcheckrc"],
      "SARIF names the file as Windows does: %r" % justifications)

# A drive's root is looked in, and the walk ends there.
root_rc = os.path.join(drive_c, ".zbcheckrc")
write(root_rc, b"ignore=ZB001\n")
write(os.path.join(drive_c, "zbloose", "s.zb"), SCRIPT)
try:
    status, out, err = wine("--format=json", "C:\\zbloose\\s.zb")
    check(status == 1 and json_codes(out) == ({"ZB014"}, {"ZB001"}),
          "C:\\.zbcheckrc at the drive's root: %r" % (json_codes(out),))
    # The home is the last looked in: C:\users\.zbcheckrc is above it.
    write(os.path.join(home, "zbhome", "s.zb"), SCRIPT)
    write(os.path.join(os.path.dirname(home), ".zbcheckrc"), b"ignore=ZB014\n")
    status, out, err = wine("--format=json", home_windows + "\\zbhome\\s.zb")
    check(json_codes(out) == ({"ZB001", "ZB014"}, set()), "nothing above USERPROFILE applies: %r" % (json_codes(out),))
finally:
    os.remove(root_rc)
    os.remove(os.path.join(os.path.dirname(home), ".zbcheckrc"))

# Broken: the file as Windows names it, its line, exit status 2.
write(os.path.join(project, "broken", ".zbcheckrc"), b"ignore=ZB014\r\nseverity=high\r\n")
write(os.path.join(project, "broken", "s.zb"), SCRIPT)
status, out, err = wine("broken\\s.zb", cwd=project)
check(status == 2 and "C:\\zbproj\\broken\\.zbcheckrc:2: severity= is \"warning\" or \"note\", not \"high\"" in err,
      "a broken file under Wine: %d %r" % (status, err))

# The server: a document's file from its URI.
messages = []
for m in [{"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}},
          {"jsonrpc": "2.0", "method": "textDocument/didOpen",
           "params": {"textDocument": {"uri": "file:///C:/zbproj/a/b/s.zb", "languageId": "zembra", "version": 1,
                                       "text": SCRIPT.decode().replace("\r\n", "\n")}}},
          {"jsonrpc": "2.0", "id": 2, "method": "shutdown"}, {"jsonrpc": "2.0", "method": "exit"}]:
    body = json.dumps(m).encode()
    messages.append(b"Content-Length: %d\r\n\r\n" % len(body) + body)
status, out, err = wine("--lsp", stdin=b"".join(messages))
published = [json.loads(part.split("\r\n\r\n", 1)[1]) for part in out.split("Content-Length: ")[1:]]
codes = [{d["code"] for d in m["params"]["diagnostics"]} for m in published
         if m.get("method") == "textDocument/publishDiagnostics"]
check(codes == [{"ZB001"}], "the server under Wine finds C:\\zbproj\\.zbcheckrc from the URI: %r" % codes)

shutil.rmtree(project, ignore_errors=True)
shutil.rmtree(os.path.join(drive_c, "zbloose"), ignore_errors=True)
shutil.rmtree(os.path.join(home, "zbhome"), ignore_errors=True)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
