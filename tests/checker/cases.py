#!/usr/bin/env python3
"""Table-driven cases where prose and directives meet: each false warning
silent, each plain mistake warned on its line with its code; then, for every
finding whose fix is an edit, its span and edit: applying the edit to the
line makes the finding go away.
    cases.py ZBCHECK"""
import json
import os
import subprocess
import sys
import tempfile

zbcheck = sys.argv[1]
W = b"func window.new\n"  # a window line, so that no case is "asks for nothing"
C = b"func console\n"

def long_line(head, tail, at):
    """head, filler, then tail starting at byte `at` (from 1) of the line."""
    return head + b"x" * (at - 1 - len(head)) + tail

# (what, script, findings as LINE:COLUMN:CODE in output order, words the
# message of the first finding must hold or None)
CASES = [
    # Warnings that were false.
    ("Windows-1252 guillemets and no-break spaces", W + b'window.text = "\xab\xa0Bienvenue au caf\xe9\xa0\xbb"\n', [], None),
    ("Windows-1252 low quote and sharp s", W + b'window.text = "\x84Viel Spa\xdf\x93"\n', [], None),
    ("a piece that begins inside a word", long_line(b"func window.new Title = \"T\" ", b" sub", 508) + b'title = "y" func window.new\n', [], None),
    ("prose: a fun console game", b"// A fun console game for kids\n" + C, [], None),
    ("prose: a header comment with Title:", b'// Title: "Greeter"\n' + C, [], None),
    ("prose: Title: on a line without a window", b'Title: "Greeter"\n' + C, [], None),
    ("both strings equal", b'func window.new Title = "Hi" window.text = "Hi"\n', [], None),
    ("an underscore is part of a word", b"func window.new my_title = 3\n// set_Func console\n", [], None),
    ("a path that ends in a backslash", W + b'window.text = "C:\\Scripts\\"\n', [], None),
    ("a caption of exactly 255 bytes", b'func window.new Title = "' + b"c" * 255 + b'"\n', [], None),
    ("a directive that ends at byte 511", long_line(b"", b"func console", 500) + b"y" * 20 + b"\n", [], None),
    # A quote opened before the 511-byte border and closed after it: a near
    # miss inside is prose, a directive inside is obeyed as quoted text, and
    # a near miss after it is told.
    ("a quote across the border",
     long_line(b'func window.new Title = "', b' Func Console func console" fucn window.new\n', 526),
     ["1:25:ZB007", "1:540:ZB020", "1:554:ZB003"], "past the 511-byte border"),
    # Plain mistakes.
    ("a comma for the dot", b"func window,new\n", ["1:6:ZB003", "0:0:ZB016"], "almost \"window.new\""),
    ("a semicolon for the dot", b"func window;new\n", ["1:6:ZB003", "0:0:ZB016"], None),
    ("a slash for the dot", b"func window/new\n", ["1:6:ZB003", "0:0:ZB016"], None),
    ("a comma in window.text", W + b'window,text = "Hi"\n', ["2:1:ZB003"], None),
    ("one letter more after func", W + b"funcc console\nfunct console\n", ["2:1:ZB003", "3:1:ZB003"], "almost \"func\""),
    ("two letters swapped in the name", W + b"func ocnsole\n", ["2:6:ZB003"], None),
    ("two letters swapped in func", W + b"ufnc console\n", ["2:1:ZB003"], None),
    ("func window without .new", b"func window\n", ["1:6:ZB003", "0:0:ZB016"], "the name is \"window.new\""),
    ("func window with a caption", b'func window Title = "Hi"\n', ["1:6:ZB003", "0:0:ZB016"], None),
    ("func and console on two lines", b"func\nconsole\n", ["1:1:ZB022", "0:0:ZB016"], "split over two lines"),
    ("func window. and new on two lines", b"func window.\nnew\n", ["1:1:ZB022", "0:0:ZB016"], None),
    ("window.text and = on two lines", W + b'window.text\n= "Hello"\n', ["2:1:ZB022"], None),
    ("a misspelt Title", b'func window.new Titel = "Hallo"\nfunc window.new Tilte = "Hallo"\n', ["1:17:ZB003", "2:17:ZB003"], None),
    ("doubled quotes as an escape", W + b'window.text = "Say ""hi"" to Ann"\n', ["2:20:ZB019"], "becomes \"Say \""),
    ("a tab after func", W + b"func\tconsole\n", ["2:1:ZB002"], None),
    ("a no-break space after func", W + b"func\xa0console\nfunc\xc2\xa0console\n", ["2:1:ZB002", "3:1:ZB002"], None),
    ("a caption of 256 bytes", b'func window.new Title = "' + b"c" * 256 + b'"\n', ["1:281:ZB008"], None),
    # Reasons.
    ("a NUL inside the quoted string", W + b'window.text = "Hel\0lo"\n', ["2:19:ZB007"], "behind this NUL byte"),
    ("no quote, and a quote on the next line", W + b'window.text =\nx "q"\n', ["2:1:ZB007"], "holds no double quote"),
    ("the bytes after a Ctrl+Z", C + b"\x1aabc", ["2:1:ZB013"], "the 3 bytes after it"),
]

def check(script, name="case.zb", extra=()):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        f.write(script)
    out = subprocess.run([zbcheck, "--format=json", *extra, path], capture_output=True).stdout
    return json.loads(out)["files"][0]

failures = 0
def fail(message):
    global failures
    failures += 1
    print("FAIL: " + message)

with tempfile.TemporaryDirectory() as tmp:
    for what, script, want, words in CASES:
        report = check(script)
        got = [f"{d['line']}:{d['column']}:{d['code']}" for d in report["diagnostics"]]
        if got != want:
            fail(f"{what}: expected {want}, got {got}\n  {script!r}\n  {report['diagnostics']}")
        elif words and words not in report["diagnostics"][0]["message"]:
            fail(f"{what}: the message does not say {words!r}: {report['diagnostics'][0]['message']}")

    # The plan of a file the engine refuses says only that.
    report = check(b'func window.new Title = "Hello"\n', "HELLO.ZB")
    if report["plan"]["refused"] != "extension" or report["plan"]["window"]:
        fail(f"HELLO.ZB: the plan must be a refusal and nothing else: {report['plan']}")

    # Span and edit, code by code: LINE, the finding's code, its length,
    # and the line as the edit leaves it.
    EDITS = [
        (b"Func console\n", 1, "ZB001", 12, b"func console"),
        (W + b'func window.new TITLE = "Hi"\n', 2, "ZB001", 7, b'func window.new Title = "Hi"'),
        (b"func  console\n", 1, "ZB002", 13, b"func console"),
        (W + b'window.text  = "x"\n', 2, "ZB002", 14, b'window.text = "x"'),
        (b"func window.nwe\n", 1, "ZB003", 10, b"func window.new"),
        (b"fucn console\n", 1, "ZB003", 12, b"func console"),
        (b"func admin lock\n", 1, "ZB003", 10, b"func adminlock"),
        (b"func window,new\n", 1, "ZB003", 10, b"func window.new"),
        (W + b'windows.text = "x"\n', 2, "ZB003", 14, b'window.text = "x"'),
        (b'func window.new Title: "Hi"\n', 1, "ZB021", 6, b'func window.new Title = "Hi"'),
        (W + b'window.text "Hi"\n', 2, "ZB021", 11, b'window.text = "Hi"'),
        (W + b'window.text = "Hello\n', 2, "ZB007", 1, b'window.text = "Hello"'),
        (W + b'window.text = \xe2\x80\x9cHi\xe2\x80\x9d\n', 2, "ZB007", 3, b'window.text = "Hi"'),
        (W + b'window.text = "Hi\x94\n', 2, "ZB007", 1, b'window.text = "Hi"'),
        (W + b'window.text = "Hel\0lo"\n', 2, "ZB007", 1, b'window.text = "Hello"'),
        (long_line(b"", b"func console", 505) + b"x" * 80 + b"\n", 1, "ZB010", 7, None),
        (W + b"\0 func console\n", 2, "ZB011", 12, b" func console"),
        (C + b"\x1a\r\nfunc window.new\r\n", 2, "ZB013", 1, b"\r"),
        (C + b'window.text = "x"\n', 2, "ZB017", 13, b'func window.new window.text = "x"'),
        (C + b"func window.new\rx\n", 2, "ZB018", 1, None),
    ]
    for script, line, code, length, after in EDITS:
        report = check(script)
        found = [d for d in report["diagnostics"] if d["line"] == line and d["code"] == code]
        if len(found) != 1:
            fail(f"{script!r}: expected one {code} on line {line}, got {report['diagnostics']}")
            continue
        d = found[0]
        if d["length"] != length or "edit" not in d:
            fail(f"{script!r}: {code} length {d['length']} (expected {length}), edit {d.get('edit')}")
            continue
        e = d["edit"]
        lines = script.split(b"\n")
        text = e["text"].encode("utf-8", "surrogateescape")
        start = e["column"] - 1
        edited = lines[line - 1][:start] + text + lines[line - 1][start + e["length"]:]
        if after is not None and edited != after:
            fail(f"{script!r}: {code} edit gives {edited!r}, expected {after!r}")
        lines[line - 1] = edited
        again = check(b"\n".join(lines))
        left = [x for x in again["diagnostics"] if x["code"] == code]
        if left:
            fail(f"{script!r}: after the {code} edit {edited!r} the finding stays: {left}")

    # Every finding on a line covers at least one byte; a finding about the
    # whole file none.
    for what, script, want, words in CASES:
        for d in check(script)["diagnostics"]:
            if (d["line"] == 0) != (d["length"] == 0):
                fail(f"{what}: {d['code']} at line {d['line']} has length {d['length']}")

print(f"checker: {len(CASES)} cases and their edits" + (" as expected" if not failures else f", {failures} wrong"))
sys.exit(1 if failures else 0)
