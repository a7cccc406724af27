#!/usr/bin/env python3
"""Silencing on purpose: each form silences exactly what it names, a stale
one is a note (ZB024), silenced findings leave the text and gcc formats and
the exit status but stay marked in JSON, and the plan of a script is the
same with and without the comments.

    suppress.py ZBCHECK
"""
import json
import os
import subprocess
import sys
import tempfile

zbcheck = sys.argv[1]
tmp = tempfile.mkdtemp(prefix="zbsuppress-")
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def write(name, data):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def run(*args):
    p = subprocess.run([zbcheck, *args], capture_output=True)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def findings(path, *options):
    status, out = run("--format=json", *options, path)
    doc = json.loads(out)["files"][0]
    return status, doc["plan"], [(d["code"], d["line"], d.get("suppressed")) for d in doc["diagnostics"]]


# Each script: its bytes, the options, and the findings (code, line,
# silenced how) that must come out, in order.
cases = [
    ("one code on its line",
     b"func window.new Title = \"x\"\nfunc Console // zbcheck: ignore ZB001\nfunc Console\n", [],
     [("ZB001", 2, "in-file"), ("ZB001", 3, None)]),
    ("a list, with and without blanks",
     b"func window.new Title = \"x\"\nfunc Console window text = \"y\" # zbcheck: ignore ZB003,ZB001\n"
     b"window text = \"z\" zbcheck: ignore ZB001, ZB003\n", [],
     [("ZB001", 2, "in-file"), ("ZB003", 2, "in-file"), ("ZB003", 3, "in-file"), ("ZB024", 3, None)]),
    ("a code that is not on the line is stale; the one that is stays",
     b"func window.new Title = \"x\"\nfunc Console // zbcheck: ignore ZB003\n", [],
     [("ZB001", 2, None), ("ZB024", 2, None)]),
    ("a name that is no code",
     b"func window.new Title = \"x\" // zbcheck: ignore ZB999\n", [], [("ZB024", 1, None)]),
    ("ignore-file at the top silences the whole file",
     b"# zbcheck: ignore-file ZB001\nfunc window.new Title = \"x\"\nfunc Console\n\nfunc Console\n", [],
     [("ZB001", 3, "in-file"), ("ZB001", 5, "in-file")]),
    ("ignore-file below line 10 silences nothing and says so",
     b"func window.new Title = \"x\"\nfunc Console\n" + b"\n" * 9 + b"// zbcheck: ignore-file ZB001\n", [],
     [("ZB001", 2, None), ("ZB024", 12, None)]),
    ("ignore-file on line 10, the last that counts",
     b"func window.new Title = \"x\"\nfunc Console\n" + b"\n" * 7 + b"// zbcheck: ignore-file ZB001\nfunc Console\n", [],
     [("ZB001", 2, "in-file"), ("ZB001", 11, "in-file")]),
    ("a list with blanks only",
     b"func window.new Title = \"x\"\nfunc Console window text = \"y\" # zbcheck: ignore ZB003 ZB001\n", [],
     [("ZB001", 2, "in-file"), ("ZB003", 2, "in-file")]),
    ("a list with blanks ends at a word that is no code's name; a code-like name is said",
     b"func window.new Title = \"x\"\nfunc Console // zbcheck: ignore ZB001 because it is meant\n"
     b"func Console // zbcheck: ignore ZB001 ZB0x1\n", [],
     [("ZB001", 2, "in-file"), ("ZB001", 3, "in-file"), ("ZB024", 3, None)]),
    ("ignore-file for a finding about the whole file",
     b"// zbcheck: ignore-file ZB016\nnothing here\n", [], [("ZB016", 0, "in-file")]),
    ("--ignore for the run",
     b"func window.new Title = \"caf\xc3\xa9\"\nfunc Console\n", ["--ignore=ZB014,ZB001"],
     [("ZB014", 1, "run"), ("ZB001", 2, "run")]),
    ("--ignore leaves other codes",
     b"func window.new Title = \"caf\xc3\xa9\"\nfunc Console\n", ["--ignore=ZB014"],
     [("ZB014", 1, "run"), ("ZB001", 2, None)]),
    ("a comment wins over --ignore for the kind, and is not stale",
     b"func window.new Title = \"x\"\nfunc Console // zbcheck: ignore ZB001\n", ["--ignore=ZB001"],
     [("ZB001", 2, "in-file")]),
    ("a misspelt comment silences nothing and is no near miss of its own",
     b"func window.new Title = \"x\"\nfunc Console // zbcheck ignore ZB001\n", [], [("ZB001", 2, None)]),
    # The next line's and the block's forms: the lines they silence, and
    # the comment's own line and the lines past them, which they must not.
    ("ignore-next-line: the next line only, never its own",
     b"func window.new Title = \"x\"\nfunc Console # zbcheck: ignore-next-line ZB001\nfunc Console\nfunc Console\n", [],
     [("ZB001", 2, None), ("ZB001", 3, "in-file"), ("ZB001", 4, None)]),
    ("ignore-next-line with nothing of its code on the next line is stale",
     b"func window.new Title = \"x\"\n// zbcheck: ignore-next-line ZB003\nfunc Console\n", [],
     [("ZB024", 2, None), ("ZB001", 3, None)]),
    ("a block silences the lines between its start and its end, not those",
     b"func window.new Title = \"x\"\nfunc Console // zbcheck: ignore-start ZB001, ZB003\nfunc Console\n"
     b"window text = \"y\"\nfunc Console // zbcheck: ignore-end\nfunc Console\n", [],
     [("ZB001", 2, None), ("ZB001", 3, "in-file"), ("ZB003", 4, "in-file"), ("ZB001", 5, None), ("ZB001", 6, None)]),
    ("a block with no end runs to the end of the file; one that silences nothing is stale",
     b"func window.new Title = \"x\"\n# zbcheck: ignore-start ZB001\nfunc Console\n\nfunc Console\n"
     b"# zbcheck: ignore-start ZB014\n", [],
     [("ZB001", 3, "in-file"), ("ZB001", 5, "in-file"), ("ZB024", 6, None)]),
    ("an ignore-end with no block before it ends nothing and says so",
     b"func window.new Title = \"x\"\n# zbcheck: ignore-end\nfunc Console\n", [],
     [("ZB024", 2, None), ("ZB001", 3, None)]),
    ("a keyword zbcheck does not know is said, and silences nothing",
     b"func window.new Title = \"x\"\nfunc Console // zbcheck: disable ZB001\n"
     b"# zbcheck: ignore-nextline ZB001\nfunc Console\n# zbcheck: disable-next-line\nfunc Console\n", [],
     [("ZB001", 2, None), ("ZB024", 2, None), ("ZB024", 3, None), ("ZB001", 4, None), ("ZB024", 5, None),
      ("ZB001", 6, None)]),
    ("in quoted text the new forms are data too: no note, no end to the block",
     b"func window.new Title = \"x\"\nwindow.text = \"zbcheck: disable ZB001\"\n# zbcheck: ignore-start ZB001\n"
     b"window.text = \"zbcheck: ignore-end\"\nfunc Console\n", [],
     [("ZB001", 5, "in-file")]),
    ("prose after \"zbcheck:\" is no comment of its own",
     b"func window.new Title = \"x\"\n# checked with zbcheck: see the README\n", [], []),
    ("the same-line form with the new ones beside it on other lines",
     b"func window.new Title = \"x\"\n# zbcheck: ignore-next-line ZB003\nfunc Console window text = \"y\" // zbcheck: ignore ZB001\n", [],
     [("ZB001", 3, "in-file"), ("ZB003", 3, "in-file")]),
    ("the comment after a Ctrl+Z counts for nothing",
     b"func window.new Title = \"x\"\nfunc Console\n\x1a// zbcheck: ignore-file ZB001\n", [],
     [("ZB001", 2, None), ("ZB013", 3, None)]),
]
for what, data, options, want in cases:
    path = write("case.zb", data)
    status, plan, got = findings(path, *options)
    check(got == want, "%s: %r" % (what, got if got != want else ""))
    warnings = [c for c, _, s in got if s is None and c not in ("ZB016", "ZB024")]
    check(status == (1 if warnings else 0), "%s: exit status %d" % (what, status))

# Past the 1000 findings kept: every form reaches the findings that are only
# counted, so the exit status and the count of the rest follow, and a comment
# whose finding lies past the cap is not stale.
many = b"func window.new Title = \"x\"\n" + b"func Console\n" * 2500
for what, data, options in [
        ("--ignore", many, ["--ignore=ZB001"]),
        ("ignore-file", b"// zbcheck: ignore-file ZB001\n" + many, []),
        ("a comment on each line", many.replace(b"func Console\n", b"func Console // zbcheck: ignore ZB001\n"), []),
        ("ignore-next-line before each line", many.replace(b"func Console\n", b"# zbcheck: ignore-next-line ZB001\nfunc Console\n"), []),
        ("a block", many.replace(b"\n", b"\n# zbcheck: ignore-start ZB001\n", 1) + b"# zbcheck: ignore-end\n", [])]:
    path = write("many.zb", data)
    status, out = run("--format=gcc", *options, path)
    check(status == 0 and out == "", "2500 findings silenced by %s: status %d, %r" % (what, status, out[-300:]))
    status, out = run(*options, path)
    check(out.rstrip().endswith("0 warnings, 0 notes, 2500 silenced"), "%s: the text's summary: %r" % (what, out[-120:]))
path = write("many.zb", many + b"func Console // zbcheck: ignore ZB001\n" + b"func Console // zbcheck: ignore ZB003 ZB001\n")
status, out = run("--format=gcc", path)
check(status == 1 and "1500 more warnings are not shown" in out and out.count("[ZB024]") == 1
      and ":2503:" in out and "ZB003" in out, "past the cap a line's comment silences its finding, and only a stale name is said: %r" % out[-400:])

# Past the cap a finding whose effect another line does again is a note as
# it is below it, silenced or not; an ignore-file below line 10 silences
# nothing there either.
console = b"func console\n"
text = b"window.text = \"x\"\n"
for what, data, options, summary in [
        ("1200 lines that ask for the console again", console + (b"# " + console) * 1200, [], "0 warnings, 1200 notes"),
        ("each silenced on its line", console + b"# func console // zbcheck: ignore ZB025\n" * 1200, [],
         "0 warnings, 0 notes, 1200 silenced"),
        ("silenced by a comment 6000 bytes on, read after the finding",
         console + (b"# func console" + b" " * 6000 + b"// zbcheck: ignore ZB025\n") * 1200, [], "0 warnings, 0 notes, 1200 silenced"),
        ("texts set again, silenced 6000 bytes on", b"func window.new\n"
         + (b"# window.text = \"x\"" + b" " * 6000 + b"// zbcheck: ignore ZB025\n") * 1200 + text, [],
         "0 warnings, 0 notes, 1200 silenced"),
        ("half of them silenced", console + b"# func console // zbcheck: ignore ZB025\n# func console\n" * 600, [],
         "0 warnings, 600 notes, 600 silenced"),
        ("silenced by ignore-file", b"// zbcheck: ignore-file ZB025\n" + console + b"# func console\n" * 1200, [],
         "0 warnings, 0 notes, 1200 silenced"),
        ("silenced by --ignore", console + b"# func console\n" * 1200, ["--ignore=ZB025"], "0 warnings, 0 notes, 1200 silenced"),
        ("the console asked for outside a comment only at the end", b"# func console\n" * 1200 + console, [],
         "0 warnings, 1200 notes"),
        ("the first of them asks", b"# func console\n" * 1200, [], "1 warning, 1199 notes"),
        ("the first that asks past the cap", b"func Console\n" * 1000 + b"# func console\n" * 5, [], "1001 warnings, 4 notes"),
        ("the text set again at the end", b"func window.new\n" + (b"# " + text) * 1200 + text, [], "0 warnings, 1200 notes"),
        ("the last text not set again", b"func window.new\n" + b"# window.text = \"x\"\n" * 1200, [], "1 warning, 1199 notes"),
        ("an ignore-file on line 11", b"// x\n" * 10 + b"// zbcheck: ignore-file ZB001\n" + b"func Console\n" * 1200, [],
         "1200 warnings, 2 notes")]:
    path = write("past-cap.zb", data)
    status, out = run(*options, path)
    last = out.rstrip().splitlines()[-1]
    check(last.endswith(": " + summary) and status == (0 if summary.startswith("0 warnings") else 1),
          "past the cap, %s: %s, status %d" % (what, last, status))

# Past the cap a block ends where its ignore-end stands: the findings after
# it are counted as warnings again.
path = write("block.zb", many.replace(b"\n", b"\n# zbcheck: ignore-start ZB001\n", 1) + b"# zbcheck: ignore-end\n"
             + b"func Console\n" * 1500)
status, out = run(path)
check(status == 1 and out.rstrip().endswith("1500 warnings, 0 notes, 2500 silenced"),
      "a block past the cap ends at its ignore-end: %r" % out[-120:])

# A comment that holds a directive: the engine obeys it, so its own line's
# finding stays and the plan has it, whatever the comment silences below.
status, plan, got = findings(write("directive.zb", b"func window.new Title = \"x\"\n"
                                   b"# zbcheck: ignore-next-line ZB025 func console\n# func console\n"))
check(plan["console"] and [(c, l, s) for c, l, s in got if c == "ZB025"] == [("ZB025", 2, None), ("ZB025", 3, "in-file")],
      "a directive in a silencing comment is obeyed and said: %r %r" % (plan["console"], got))
status, out = run("--format=gcc", write("keywords.zb", b"# zbcheck: ignore-line ZB001\n"))
check(all(k in out for k in ("ignore-next-line", "ignore-start", "ignore-end", "ignore-file")),
      "the note of an unknown keyword names the known ones: %r" % out)

# A stale comment is a note, in every format: gcc and text say "note", JSON
# gives the severity, the summary counts it, and it leaves the exit status.
path = write("stale.zb", b"func window.new Title = \"x\" // zbcheck: ignore ZB003\n")
status, out = run("--format=gcc", path)
check(status == 0 and out.startswith(path + ":1:32: note: ") and "[ZB024]" in out, "gcc: ZB024 is a note: %r" % out)
status, out = run("--format=json", path)
severities = [(d["code"], d["severity"]) for d in json.loads(out)["files"][0]["diagnostics"]]
check(severities == [("ZB024", "note")], "JSON: ZB024 is a note: %r" % severities)
status, out = run(path)
check(": note: " in out and "0 warnings, 1 note" in out, "text: ZB024 is a note, counted as one: %r" % out[-200:])

# Text and gcc leave the silenced ones out, and the text's summary counts them.
path = write("mixed.zb", b"func window.new Title = \"x\"\nfunc Console // zbcheck: ignore ZB001\nfunc Console\n")
status, out = run("--format=gcc", path)
check(out.count("[ZB001]") == 1 and ":3:1:" in out and ":2:1:" not in out, "gcc shows the one not silenced: %r" % out)
status, out = run(path)
check(out.count("[ZB001]") == 1 and "1 warning, 0 notes, 1 silenced" in out, "text shows one and counts the other")
check("2 | func Console" not in out, "text shows no excerpt of the silenced one")
path = write("all.zb", b"func window.new Title = \"x\"\nfunc Console // zbcheck: ignore ZB001\n")
status, out = run(path)
check(status == 0 and "0 warnings, 0 notes, 1 silenced" in out, "all silenced: status 0 (%d)" % status)
status, _ = run("--ignore=ZB999", path)
check(status == 2, "--ignore with a name that is no code is a usage error")

# The plan with and without the comments: the same, and every line of the
# comment-free script keeps its findings (apart from what is silenced).
script = (b"func window.new Title = \"Caption\"\n"
          b"func Console // zbcheck: ignore ZB001\n"
          b"window text = \"x\" // zbcheck: ignore ZB003\n"
          b"Title = \"z\" zbcheck: ignore-file ZB005\n")
plain = b"".join(l.split(b"//")[0].split(b"zbcheck:")[0].rstrip() + b"\n" for l in script.splitlines())
_, plan_with, with_comments = findings(write("with.zb", script))
_, plan_without, without = findings(write("without.zb", plain))
check(plan_with == plan_without, "the plan is the same with and without the comments" +
      ("" if plan_with == plan_without else ":\n%r\n%r" % (plan_with, plan_without)))
check([(c, l) for c, l, _ in with_comments] == [(c, l) for c, l, _ in without]
      and all(s == "in-file" for _, _, s in with_comments) and len(without) == 3,
      "the same findings, only marked: %r / %r" % (with_comments, without))

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
