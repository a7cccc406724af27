#!/usr/bin/env python3
"""zbcheck --fix on the file: the bytes it does not fix kept as they are
(CR LF, Windows-1252, no line end at the end), the permissions kept, a
read-only file and one that changes while it is fixed left alone, standard
input refused by --fix and taken by --diff; the same by zbcheck.exe under
Wine, read-only attribute included.
    fix.py ZBCHECK [ZBCHECK_EXE]"""
import os
import stat
import subprocess
import sys
import tempfile
import time

zbcheck = sys.argv[1]
exe = sys.argv[2] if len(sys.argv) > 2 else None
failures = 0


def fail(message):
    global failures
    failures += 1
    print("FAIL: " + message)


def program(windows):
    return ["wine", exe] if windows else [zbcheck]


# (what, before, after): one fixable finding in each, the rest to be kept
# byte for byte.
KEPT = [
    ("CR LF line ends", b'Func console\r\nfunc window.new Title = "Caf\xe9"\r\n',
     b'func console\r\nfunc window.new Title = "Caf\xe9"\r\n'),
    ("Windows-1252 text on the fixed line", b'func window.new TITLE = "\xabCaf\xe9\xbb"\n',
     b'func window.new Title = "\xabCaf\xe9\xbb"\n'),
    ("no line end at the end", b'func window.new\nwindow.text  = "x"', b'func window.new\nwindow.text = "x"'),
    ("blanks and tabs around", b'Func console \t\n\tprose  \n', b'func console \t\n\tprose  \n'),
    ("a UTF-8 byte order mark", b'\xef\xbb\xbfFunc console\n', b'\xef\xbb\xbffunc console\n'),
]

with tempfile.TemporaryDirectory() as tmp:
    for windows in ([False, True] if exe else [False]):
        side = "zbcheck.exe" if windows else "zbcheck"
        for i, (what, before, after) in enumerate(KEPT):
            path = os.path.join(tmp, f"k{i}.zb")
            with open(path, "wb") as f:
                f.write(before)
            os.chmod(path, 0o640)
            run = subprocess.run(program(windows) + ["--fix", "--format=gcc", f"k{i}.zb"], cwd=tmp,
                                 capture_output=True)
            got = open(path, "rb").read()
            if got != after:
                fail(f"{side} {what}: --fix wrote {got!r}, expected {after!r}")
            if run.returncode != 0 or b"fixed:" not in run.stderr:
                fail(f"{side} {what}: exit {run.returncode}, {run.stderr!r}: it must say what it fixed "
                     f"and exit 0, nothing being left")
            if not windows and stat.S_IMODE(os.stat(path).st_mode) != 0o640:
                fail(f"{what}: the permissions became {oct(os.stat(path).st_mode)}")
            leftovers = [n for n in os.listdir(tmp) if n.startswith(".")]
            if leftovers:
                fail(f"{side} {what}: left behind {leftovers}")

        # An edit that would show a warning that what it mends hid (here the
        # NUL hides a line whose second string is not the text) is not
        # applied: the file stays as it is, and so does its warning.
        hiding = b'x\x00 func window.new Title = "A" window.text = "B"\n'
        path = os.path.join(tmp, "hiding.zb")
        with open(path, "wb") as f:
            f.write(hiding)
        run = subprocess.run(program(windows) + ["--fix", "--format=gcc", "hiding.zb"], cwd=tmp,
                             capture_output=True)
        if open(path, "rb").read() != hiding or run.returncode != 1 or b"[ZB011]" not in run.stdout:
            fail(f"{side}: an edit that brings a new warning was applied: {open(path, 'rb').read()!r} "
                 f"{run.returncode} {run.stdout!r}")

        # A read-only file: left as it was, said so, exit 2; the others in
        # the run still fixed.
        ro, rw = os.path.join(tmp, "ro.zb"), os.path.join(tmp, "rw.zb")
        for path in (ro, rw):
            if os.path.exists(path):
                os.chmod(path, 0o644)
            with open(path, "wb") as f:
                f.write(b"Func console\n")
        os.chmod(ro, 0o444)
        run = subprocess.run(program(windows) + ["--fix", "--format=gcc", "ro.zb", "rw.zb"], cwd=tmp,
                             capture_output=True)
        if open(ro, "rb").read() != b"Func console\n" or stat.S_IMODE(os.stat(ro).st_mode) != 0o444:
            fail(f"{side}: --fix changed a read-only file")
        if run.returncode != 2 or b"read-only" not in run.stderr or b"ro.zb:1:1: warning" not in run.stdout:
            fail(f"{side}: a read-only file must be said, reported as it is, exit 2: "
                 f"{run.returncode} {run.stdout!r} {run.stderr!r}")
        if open(rw, "rb").read() != b"func console\n":
            fail(f"{side}: the file after a read-only one was not fixed")

        # Standard input: --fix refuses it, --diff takes it.
        run = subprocess.run(program(windows) + ["--fix", "-"], input=b"Func console\n", capture_output=True)
        if run.returncode != 2 or b"standard input" not in run.stderr:
            fail(f"{side}: --fix - must be refused, saying why: {run.returncode} {run.stderr!r}")
        run = subprocess.run(program(windows) + ["--diff", "-"], input=b"Func console\n", capture_output=True)
        if b"-Func console\n+func console\n" not in run.stdout or run.returncode != 0:
            fail(f"{side}: --diff - must print the fix: {run.returncode} {run.stdout!r} {run.stderr!r}")

    # Through a link: the file it names is fixed, the link stays a link.
    target = os.path.join(tmp, "target.zb")
    with open(target, "wb") as f:
        f.write(b"Func console\n")
    os.symlink("target.zb", os.path.join(tmp, "link.zb"))
    subprocess.run([zbcheck, "--fix", "link.zb"], cwd=tmp, capture_output=True)
    if not os.path.islink(os.path.join(tmp, "link.zb")) or open(target, "rb").read() != b"func console\n":
        fail("--fix through a link must fix the file it names and keep the link")

    # A file that changes while it is fixed: large, so that its check takes
    # a while; changed once zbcheck has read it and closed it again. What
    # the other writer wrote stays, and zbcheck says so.
    big = os.path.join(tmp, "big.zb")
    body = b"Func console\n" + b"some prose for the engine to skip over, line after line\n" * 600000
    with open(big, "wb") as f:
        f.write(body)
    child = subprocess.Popen([zbcheck, "--fix", "--format=gcc", big], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    fd_dir = f"/proc/{child.pid}/fd"
    seen_open = changed = False
    while child.poll() is None and not changed:
        try:
            held = any(os.readlink(os.path.join(fd_dir, n)) == big for n in os.listdir(fd_dir))
        except OSError:
            held = False
        if held:
            seen_open = True
        elif seen_open:
            with open(big, "ab") as f:
                f.write(b"added by another program\n")
            changed = True
        time.sleep(0.0005)
    _, err = child.communicate()
    if not changed:
        fail("the large file was fixed before it could be changed: the test needs a slower check")
    elif not open(big, "rb").read().endswith(b"added by another program\n") or child.returncode != 2 \
            or b"changed while" not in err:
        fail(f"a file changed while it was fixed must be left alone, said, exit 2: {child.returncode} {err!r}")

print("fix: bytes, permissions, read-only, standard input, a link and a change meanwhile"
      + (" as expected" if not failures else f", {failures} wrong"))
sys.exit(1 if failures else 0)
