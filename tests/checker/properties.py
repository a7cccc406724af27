#!/usr/bin/env python3
"""Properties that look for false results, over scripts made from a fixed
seed:
- prose lines and exact directive lines, mixed, with the prose cut at every
  offset around the 511-byte border, give no warning;
- one near miss planted into such a clean script gives exactly one warning,
  on its line;
- a caption of random Windows-1252 bytes that holds one byte that cannot
  stand in UTF-8 gives no ZB014.
    properties.py ZBCHECK"""
import json
import os
import random
import subprocess
import sys
import tempfile

zbcheck = sys.argv[1]
rng = random.Random(21)

# Words that prose shares with the directives.
WORDS = (b"the a fun console window title text new func function functions admin lock "
         b"set sets Title: caption Window Text Console game for kids of to and is "
         b"subtitle = 3 \"quoted\" x.y window.title func-func my_title_text").split()
DIRECTIVES = [b"func console", b"func window.new", b'func window.new Title = "Hello"',
              b'window.text = "Hi there"', b'func window.new Title = "A" window.text = "A"']
NEAR_MISSES = [b"Func console", b"func  console", b"fucn console", b"func consol",
               b"func window,new", b"funcc console", b"func window", b"func Window.new",
               b'window.text "Hi"', b'window text = "Hi"', b'windows.text = "Hi"',
               b'func window.new Titel = "Hallo"', b'func window.new TITLE = "Hi"',
               b'func window.new Title: "Hi"', b"func admin lock", b"ufnc console"]


PHRASES = [b"func adminlock", b"func console", b"func window.new", b"Title =", b"window.text ="]


def prose(length):
    """A comment line of about length bytes (no line end) that holds no
    directive: "func-func console" would be one, as the engine sees it."""
    while True:
        line = rng.choice([b"// ", b"# ", b"; "])
        while len(line) < length:
            line += rng.choice(WORDS) + b" "
        line = line[:length].rstrip(b"\"")
        if not any(p in line for p in PHRASES):
            return line


def clean_script():
    lines = [b"func window.new"]
    for _ in range(rng.randint(3, 12)):
        lines.append(rng.choice(DIRECTIVES) if rng.random() < 0.3 else prose(rng.randint(10, 120)))
    return lines


def run(scripts):
    """The JSON report of each script."""
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, data in enumerate(scripts):
            paths.append(os.path.join(tmp, f"s{i}.zb"))
            with open(paths[-1], "wb") as f:
                f.write(data)
        out = subprocess.run([zbcheck, "--format=json", *paths], capture_output=True).stdout
        return json.loads(out)["files"]


failures = 0


def fail(message):
    global failures
    failures += 1
    if failures <= 20:
        print("FAIL: " + message)


def warnings(report):
    return [d for d in report["diagnostics"] if d["severity"] == "warning"]


# Prose cut at every offset around the border, between directive lines.
scripts = []
for offset in range(490, 535):
    for _ in range(4):
        lines = clean_script()
        while True:
            long_line = prose(offset) + b" " + prose(rng.randint(20, 600))
            if not any(p in long_line for p in PHRASES):
                break
        lines.insert(rng.randint(1, len(lines)), long_line)
        scripts.append(b"\r\n".join(lines) + b"\r\n" if rng.random() < 0.5 else b"\n".join(lines) + b"\n")
for script, report in zip(scripts, run(scripts)):
    if warnings(report):
        fail(f"clean script warned: {warnings(report)}\n  {script!r}")
clean_count = len(scripts)

# One near miss planted into a clean script.
scripts, planted = [], []
for _ in range(400):
    lines = clean_script()
    at = rng.randint(1, len(lines))
    lines.insert(at, rng.choice(NEAR_MISSES))
    scripts.append(b"\n".join(lines) + b"\n")
    planted.append(at + 1)
for script, line, report in zip(scripts, planted, run(scripts)):
    got = [(d["line"], d["code"]) for d in warnings(report)]
    if len(got) != 1 or got[0][0] != line:
        fail(f"one near miss on line {line}: got {got}\n  {script!r}")

# Windows-1252 captions with a byte that cannot stand in UTF-8.
scripts = []
for _ in range(400):
    text = bytearray(rng.choice([c for c in range(0x20, 0x100) if c not in (0x22, 0x7f)])
                     for _ in range(rng.randint(1, 120)))
    text.insert(rng.randint(0, len(text)), rng.choice([0xc0, 0xc1, 0xf5, 0xfe, 0xff]))
    scripts.append(b'func window.new Title = "' + bytes(text) + b'"\n')
for script, report in zip(scripts, run(scripts)):
    if any(d["code"] == "ZB014" for d in report["diagnostics"]):
        fail(f"ZB014 for text that is not UTF-8: {script!r}")

print(f"checker: {clean_count} clean scripts, 400 planted near misses, 400 ANSI captions"
      + (" as expected" if not failures else f", {failures} wrong"))
sys.exit(1 if failures else 0)
