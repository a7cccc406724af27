#!/usr/bin/env python3
"""Properties that look for false results, over scripts made from a fixed
seed:
- prose lines and exact directive lines, mixed, with the prose cut at every
  offset around the 511-byte border, give no warning;
- one near miss planted into such a clean script gives exactly one warning,
  on its line, and its edit gives the script with the directive meant;
- one directive planted after a comment mark gives exactly one ZB025 on its
  line, a warning unless another line does the same, and its edit gives the
  script without it, as its writer meant;
- every edit offered on these scripts makes its finding go away and no new
  warning, and the engine's own scan of the result (under Wine) is the plan
  zbcheck tells;
- "func adminlock" or "Title =" inside a sentence, past line 1 and on no
  window line, gives no warning; written at a line's start there, one ZB004
  or ZB005 on its line;
- a caption of random Windows-1252 bytes that holds one byte that cannot
  stand in UTF-8 gives no ZB014.
    properties.py ZBCHECK ENGINE_SCAN_EXE"""
import json
import os
import random
import subprocess
import sys
import tempfile

from edits import apply_edit, edit_bytes, edit_faults, engine_scan, plan_of, zbcheck_files

zbcheck, engine_scan_exe = sys.argv[1], sys.argv[2]
rng = random.Random(21)

# Words that prose shares with the directives.
WORDS = (b"the a fun console window title text new func function functions admin lock "
         b"set sets Title: caption Window Text Console game for kids of to and is "
         b"subtitle = 3 \"quoted\" x.y window.title func-func my_title_text").split()
DIRECTIVES = [b"func console", b"func window.new", b'func window.new Title = "Hello"',
              b'window.text = "Hi there"', b'func window.new Title = "A" window.text = "A"']
# Each near miss with the directive its writer meant.
NEAR_MISSES = [(b"Func console", b"func console"), (b"func  console", b"func console"),
               (b"fucn console", b"func console"), (b"func consol", b"func console"),
               (b"func window,new", b"func window.new"), (b"funcc console", b"func console"),
               (b"func window", b"func window.new"), (b"func Window.new", b"func window.new"),
               (b'window.text "Hi"', b'window.text = "Hi"'), (b'window text = "Hi"', b'window.text = "Hi"'),
               (b'windows.text = "Hi"', b'window.text = "Hi"'),
               (b'func window.new Titel = "Hallo"', b'func window.new Title = "Hallo"'),
               (b'func window.new TITLE = "Hi"', b'func window.new Title = "Hi"'),
               (b'func window.new Title: "Hi"', b'func window.new Title = "Hi"'),
               (b"ufnc console", b"func console"), (b"funcconsole", b"func console"),
               (b"funcwindow.new", b"func window.new"), (b"func\xe3\x80\x80console", b"func console"),
               (b'window.text\xe2\x80\x83= "Hi"', b'window.text = "Hi"'),
               (b'func window.new Title = "A" window text = "B"', b'func window.new Title = "A"\nwindow.text = "B"')]
# Directives after a comment mark, with the line they are meant to be:
# "func admin lock" past line 1 is a near miss whose fix is on line 1, so it
# has no edit.
COMMENTED = [b"// func console", b"# func console", b"-- func console", b"; func console",
             b"rem func console", b"' func window.new", b":: func window.new",
             b'# window.text = "Closed"', b'/* window.text = "Off" */', b'func window.new // Title = "Hi"']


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
    return zbcheck_files(zbcheck, scripts)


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

# One near miss planted into a clean script: one warning on its line, whose
# edit gives the script with the directive meant.
scripts, planted, meant = [], [], []
for _ in range(400):
    lines = clean_script()
    at = rng.randint(1, len(lines))
    miss, directive = rng.choice(NEAR_MISSES)
    scripts.append(b"\n".join(lines[:at] + [miss] + lines[at:]) + b"\n")
    meant.append(b"\n".join(lines[:at] + [directive] + lines[at:]) + b"\n")
    planted.append(at + 1)
edited = []
for script, line, right, report in zip(scripts, planted, meant, run(scripts)):
    got = [(d["line"], d["code"]) for d in warnings(report)]
    if len(got) != 1 or got[0][0] != line:
        fail(f"one near miss on line {line}: got {got}\n  {script!r}")
        continue
    d = warnings(report)[0]
    if "edit" not in d or apply_edit(script, d) != right:
        fail(f"near miss on line {line}: its edit {d.get('edit')} does not give {right!r}\n  {script!r}")
    else:
        edited.append(script)

# One directive after a comment mark: one ZB025 on its line, a warning unless
# another line does the same (every clean script opens the window on line
# 1); its edit gives the script without it.
def does_again(lines, at, planted_line):
    if b"console" in planted_line:
        return any(l.startswith(b"func console") for l in lines)
    if b"window.new" in planted_line and b"Title" not in planted_line:
        return True
    what = b"Title =" if b"Title" in planted_line else b"window.text ="
    return any(what in l for l in lines[at:])


scripts, planted, severities, meant = [], [], [], []
for _ in range(200):
    lines = clean_script()
    at = rng.randint(1, len(lines))
    commented = rng.choice(COMMENTED)
    scripts.append(b"\r\n".join(lines[:at] + [commented] + lines[at:]) + b"\r\n")
    meant.append(b"\r\n".join(lines[:at] + lines[at:]) + b"\r\n")
    planted.append(at + 1)
    severities.append("note" if does_again(lines, at, commented) else "warning")
commented_scripts = scripts
for script, line, severity, report in zip(scripts, planted, severities, run(scripts)):
    got = [(d["line"], d["code"], d["severity"]) for d in report["diagnostics"] if d["code"] != "ZB016"]
    if got != [(line, "ZB025", severity)]:
        fail(f"a commented-out directive on line {line}: expected a ZB025 {severity}, got {got}\n  {script!r}")
edited_plans = engine_scan(engine_scan_exe, [apply_edit(s, d) for s, r in zip(scripts, run(scripts))
                                             for d in r["diagnostics"] if d["code"] == "ZB025"])
for got, want in zip(edited_plans, engine_scan(engine_scan_exe, meant)):
    if got != want:
        fail(f"a commented-out directive broken by its edit: the engine does {got}, not {want}")

# Every edit offered on the scripts above, one at a time, held to the rule.
sources = edited + commented_scripts
edited_scripts, origins = [], []
for script, report in zip(sources, run(sources)):
    for d in report["diagnostics"]:
        if "edit" in d and edit_bytes(d) is not None:
            edited_scripts.append(apply_edit(script, d))
            origins.append((script, report, d))
for (script, report, d), after, again, engine in zip(origins, edited_scripts, run(edited_scripts),
                                                       engine_scan(engine_scan_exe, edited_scripts)):
    faults = edit_faults(report, again, d)
    if plan_of(again) != engine:
        faults.append(f"zbcheck's plan {plan_of(again)} is not the engine's {engine}")
    if faults:
        fail(f"{d['code']} edit on line {d['line']} gives {after!r}: {'; '.join(faults)}")
edit_count = len(edited_scripts)

# "func adminlock" and "Title =" named in a sentence, past line 1 and on no
# window line: a mention, silent; written at a line's start there, as a
# directive is: one ZB004 or ZB005 on its line.
SENTENCE_WORDS = (b"this tool does not need the line is only read on a window here no we set use every "
                  b"script - * 1. Note: see why it must stand first and or \"x\" caption rights").split()
AT_START = [(b"func adminlock", "ZB004"), (b"Title =", "ZB005")]


def sentence(count, quoted=True):
    words = SENTENCE_WORDS if quoted else [w for w in SENTENCE_WORDS if b'"' not in w]
    return b" ".join(rng.choice(words) for _ in range(count))


scripts, wanted = [], []
for _ in range(300):
    phrase, code = rng.choice(AT_START)
    lines = [b"func window.new"] + [sentence(rng.randint(2, 8)) for _ in range(rng.randint(0, 4))]
    at = rng.randint(1, len(lines))
    kind = rng.randrange(3)
    if kind == 0:
        # After words: a mention.
        # (Quoted text right before it would be meant, as a directive's string is.)
        line = sentence(rng.randint(1, 6), quoted=False) + b" " + phrase + (b" " + sentence(rng.randint(1, 6)) if rng.random() < 0.7 else b"")
        want = []
    elif kind == 1:
        # At the start, then a sentence about it: a mention too.
        line = phrase + b" " + sentence(rng.randint(3, 8), quoted=False)
        want = []
    else:
        # At the start, as a directive is written: alone, with its string,
        # with a comment after it.
        line = rng.choice([b"", b"  ", b"\t"]) + phrase
        if code == "ZB005":
            line += rng.choice([b' "Hello"', b" Hello", b' "Hi"  // the caption'])
        else:
            line += rng.choice([b"", b"  -- needs rights", b"  # " + sentence(4)])
        want = [(at + 1, code)]
    scripts.append(b"\n".join(lines[:at] + [line] + lines[at:]) + b"\n")
    wanted.append(want)
for script, want, report in zip(scripts, wanted, run(scripts)):
    got = [(d["line"], d["code"]) for d in warnings(report)]
    if got != want:
        fail(f"a directive named in a sentence or written on the wrong line: expected {want}, got {got}\n  {script!r}")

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

print(f"checker: {clean_count} clean scripts, 400 planted near misses, 200 commented-out directives, "
      f"{edit_count} edits, 300 sentences, 400 ANSI captions"
      + (" as expected" if not failures else f", {failures} wrong"))
sys.exit(1 if failures else 0)
