#!/usr/bin/env python3
"""What users of other linters expect, one case each: GitHub's workflow
commands (--format=github), escaped as its runner reads them; colour on a
terminal and only there (--color, NO_COLOR, FORCE_COLOR), never in the
machine formats; the native program and zbcheck.exe under Wine alike.
    conventions.py ZBCHECK ZBCHECK_EXE"""
import os
import pty
import subprocess
import sys
import tempfile

zbcheck, exe = sys.argv[1], sys.argv[2]
failures = 0


def fail(message):
    global failures
    failures += 1
    print("FAIL: " + message)


ESC = b"\x1b["

with tempfile.TemporaryDirectory() as tmp:
    # A name with the two characters a property must escape, a message with
    # a percent sign (the caption's), a note, a finding about the whole file.
    name = "a,b:c.zb"
    with open(os.path.join(tmp, name), "wb") as f:
        f.write(b'Func console\nfunc window.new Title = "100%"\nfunc console\n')
    with open(os.path.join(tmp, "x.txt"), "wb") as f:
        f.write(b"func console\n")
    for program in ([zbcheck], ["wine", exe]):
        side = program[-1].rsplit("/", 1)[-1]
        run = subprocess.run(program + ["--format=github", name, "x.txt"], cwd=tmp, capture_output=True)
        lines = run.stdout.decode().splitlines()
        want = [
            '::warning file=a%2Cb%3Ac.zb,line=1,col=1,title=ZB001::"Func console" is not a directive: '
            'letter case differs from "func console" (fix: write "func console") [ZB001]',
            "::warning file=x.txt,title=ZB015::",
        ]
        if not lines or lines[0] != want[0]:
            fail(f"{side} github: first line {lines[:1]}, expected {want[:1]}")
        if not any(l.startswith(want[1]) for l in lines):
            fail(f"{side} github: no file-wide warning without line and col: {lines}")
        # A note is a notice; a % in a message (the extension it quotes) is %25.
        for n, data in (("quiet.zb", b"just prose\n"), ("x.t%t", b"func console\n")):
            with open(os.path.join(tmp, n), "wb") as f:
                f.write(data)
        out = subprocess.run(program + ["--format=github", "quiet.zb", "x.t%t"], cwd=tmp,
                             capture_output=True).stdout.decode().splitlines()
        if not out or not out[0].startswith("::notice file=quiet.zb,title=ZB016::"):
            fail(f"{side} github: the note is no ::notice: {out}")
        if len(out) < 2 or not out[1].startswith("::warning file=x.t%25t,title=ZB015::") or \
                '".t%25t"' not in out[1]:
            fail(f"{side} github: a % must be %25 in the file and the message: {out}")

        # Colour: (arguments, environment, coloured?) with standard output a pipe.
        for args, env, coloured in [
            ([], {}, False),
            (["--color=always"], {}, True),
            (["--color=always"], {"NO_COLOR": "1"}, True),
            ([], {"FORCE_COLOR": "1"}, True),
            ([], {"FORCE_COLOR": "0"}, False),
            (["--color=never"], {"FORCE_COLOR": "1"}, False),
            (["--color=always", "--format=json"], {}, False),
        ]:
            environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "FORCE_COLOR")}
            environment.update(env)
            if program[0] == "wine":
                environment["WINEDEBUG"] = "-all"
            out = subprocess.run(program + args + [name], cwd=tmp, capture_output=True, env=environment).stdout
            if (ESC in out) != coloured:
                fail(f"{side} {args} {env}: coloured {ESC in out}, expected {coloured}: {out[:120]!r}")

    # On a terminal (native: a pseudo-terminal), colour by default, none with
    # NO_COLOR or TERM=dumb.
    for env, coloured in [({}, True), ({"NO_COLOR": "1"}, False), ({"TERM": "dumb"}, False)]:
        environment = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "FORCE_COLOR")}
        environment.setdefault("TERM", "xterm")
        environment.update(env)
        leader, follower = pty.openpty()
        child = subprocess.Popen([zbcheck, name], cwd=tmp, stdout=follower, stderr=subprocess.DEVNULL,
                                 env=environment)
        os.close(follower)
        out = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        child.wait()
        os.close(leader)
        if (ESC in out) != coloured:
            fail(f"terminal {env}: coloured {ESC in out}, expected {coloured}: {out[:120]!r}")

print("conventions: github annotations and colour" + (" as expected" if not failures else f", {failures} wrong"))
sys.exit(1 if failures else 0)
