#!/usr/bin/env python3
"""Folders and patterns on the command line: a folder is every *.zb under it,
in byte order, .git skipped and a link back up not followed round; *, ? and
** expanded by zbcheck itself; a pattern that matches nothing and a folder
without a script errors that name them. The native program, and zbcheck.exe
under Wine from cmd.exe, whose own expansion of * and ? it keeps.
    files.py ZBCHECK ZBCHECK_EXE"""
import json
import os
import subprocess
import sys
import tempfile

zbcheck, exe = sys.argv[1], sys.argv[2]
failures = 0


def fail(message):
    global failures
    failures += 1
    print("FAIL: " + message)


TREE = ["t/a.zb", "t/b.txt", "t/C.ZB", "t/sub/d.zb", "t/sub/deeper/e.zb", "t/.git/x.zb",
        "t/.hidden/h.zb", "t/.dot.zb", "t/empty/notes.txt"]

# (arguments, files checked in order on Linux, on Windows where it differs
# (its names match in any case), exit status (Linux, Windows where they
# differ), what standard error must say). Names are compared with "/"; a
# folder given without one is joined with the system's.
ROWS = [
    (["t"], ["t/.dot.zb", "t/.hidden/h.zb", "t/C.ZB", "t/a.zb", "t/sub/d.zb", "t/sub/deeper/e.zb"], None, 1, None),
    (["t/"], ["t/.dot.zb", "t/.hidden/h.zb", "t/C.ZB", "t/a.zb", "t/sub/d.zb", "t/sub/deeper/e.zb"], None, 1, None),
    (["t/*.zb"], ["t/a.zb"], ["t/C.ZB", "t/a.zb"], (0, 1), None),
    (["t/**/*.zb"], ["t/.hidden/h.zb", "t/a.zb", "t/sub/d.zb", "t/sub/deeper/e.zb"],
     ["t/.hidden/h.zb", "t/C.ZB", "t/a.zb", "t/sub/d.zb", "t/sub/deeper/e.zb"], (0, 1), None),
    # The link matched, up to a folder that holds it, is not followed.
    (["t/s?b/*"], ["t/sub/d.zb", "t/sub/deeper/e.zb", "t/sub/side/h.zb"], None, 0, None),
    (["t/sub/up"], [], None, 2, "no .zb file in t/sub/up"),
    (["t/sub/**"], ["t/sub/d.zb", "t/sub/deeper/e.zb", "t/sub/side/h.zb"], None, 0, None),
    (["t/sub", "t/a.zb"], ["t/sub/d.zb", "t/sub/deeper/e.zb", "t/sub/side/h.zb", "t/a.zb"], None, 0, None),
    (["t/nothing*.zb", "t/a.zb"], ["t/a.zb"], None, 2, "no file matches t/nothing*.zb"),
    (["t/empty"], [], None, 2, "no .zb file in t/empty"),
    (["t/missing.zb"], [], None, 2, "cannot read t/missing.zb"),
]

with tempfile.TemporaryDirectory() as tmp:
    for name in TREE:
        path = os.path.join(tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            # One warning in the capitalised name (the engine takes only
            # ".zb"), none in the others.
            f.write(b"func console\n")
    os.symlink("..", os.path.join(tmp, "t", "sub", "up"))  # a loop: t/sub/up/sub/up/...
    os.symlink("../.hidden", os.path.join(tmp, "t", "sub", "side"))  # no loop: followed
    for windows in (False, True):
        for args, linux, win, status, says in ROWS:
            want = (win or linux) if windows else linux
            if isinstance(status, tuple):
                status = status[windows]
            if windows:
                # From cmd.exe, which passes the patterns on unexpanded.
                command = ["wine", "cmd.exe", "/c", subprocess.run(["winepath", "-w", exe], capture_output=True,
                                                                    text=True).stdout.strip(), "--format=json", *args]
            else:
                command = [zbcheck, "--format=json", *args]
            run = subprocess.run(command, cwd=tmp, capture_output=True)
            side = "zbcheck.exe" if windows else "zbcheck"
            try:
                got = [f["path"] for f in json.loads(run.stdout)["files"]]
            except ValueError:
                fail(f"{side} {args}: no JSON: {run.stdout[:200]!r} {run.stderr[:200]!r}")
                continue
            if windows:
                # A folder given without a separator is joined with the system's.
                got = [p.replace("\\", "/") for p in got]
            if got != want:
                fail(f"{side} {args}: checked {got}, expected {want}")
            if run.returncode != status:
                fail(f"{side} {args}: exit {run.returncode}, expected {status}: {run.stderr!r}")
            if says and says.encode() not in run.stderr.replace(b"\\", b"/"):
                fail(f"{side} {args}: standard error does not say {says!r}: {run.stderr!r}")

print(f"files: {len(ROWS)} folders and patterns, natively and under Wine"
      + (" as expected" if not failures else f", {failures} wrong"))
sys.exit(1 if failures else 0)
