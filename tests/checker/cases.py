#!/usr/bin/env python3
"""Table-driven cases where prose and directives meet: each false warning
silent, each plain mistake warned on its line with its code, a line whose
effect a later line does again a note; then, for every finding whose fix is
an edit, its span and edit: applying the edit to the line makes the finding
go away. Every edit offered on these cases and on the fixtures is held to
the rule (its finding goes away, no new warning comes, and the engine's own
scan of the result, under Wine, is the plan zbcheck tells), and scripts with
every offered edit applied do what their author meant.
    cases.py ZBCHECK ENGINE_SCAN_EXE SOURCE_DIR"""
import json
import os
import subprocess
import sys
import tempfile

from edits import apply_edit, edit_bytes, edit_faults, engine_scan, fix_faults, plan_of, zbcheck_files

zbcheck, engine_scan_exe, source_dir = sys.argv[1], sys.argv[2], sys.argv[3]
W = b"func window.new\n"  # a window line, so that no case is "asks for nothing"
C = b"func console\n"

def long_line(head, tail, at):
    """head, filler, then tail starting at byte `at` (from 1) of the line."""
    return head + b"x" * (at - 1 - len(head)) + tail

# (what, script, findings as LINE:COLUMN:CODE in output order, "/note" after
# a note, words the message of the first finding must hold or None)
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
    ("a comma for the dot", b"func window,new\n", ["1:6:ZB003", "0:0:ZB016/note"], "almost \"window.new\""),
    ("a semicolon for the dot", b"func window;new\n", ["1:6:ZB003", "0:0:ZB016/note"], None),
    ("a slash for the dot", b"func window/new\n", ["1:6:ZB003", "0:0:ZB016/note"], None),
    ("a comma in window.text", W + b'window,text = "Hi"\n', ["2:1:ZB003"], None),
    ("one letter more after func", W + b"funcc console\nfunct console\n", ["2:1:ZB003", "3:1:ZB003"], "almost \"func\""),
    ("two letters swapped in the name", W + b"func ocnsole\n", ["2:6:ZB003"], None),
    ("two letters swapped in func", W + b"ufnc console\n", ["2:1:ZB003"], None),
    ("func window without .new", b"func window\n", ["1:6:ZB003", "0:0:ZB016/note"], "the name is \"window.new\""),
    ("func window with a caption", b'func window Title = "Hi"\n', ["1:6:ZB003", "0:0:ZB016/note"], None),
    ("func and console on two lines", b"func\nconsole\n", ["1:1:ZB022", "0:0:ZB016/note"], "split over two lines"),
    ("func window. and new on two lines", b"func window.\nnew\n", ["1:1:ZB022", "0:0:ZB016/note"], None),
    ("window.text and = on two lines", W + b'window.text\n= "Hello"\n', ["2:1:ZB022"], None),
    # The split window is what its writer meant, as a near miss of it is: no
    # ZB017, whose edit would add a second window and leave the split half.
    ("a window split over two lines, and a text", b'func window\n.new Title = "Both"\nwindow.text = "x"\n',
     ["1:1:ZB022", "2:6:ZB005", "0:0:ZB016/note"], "split over two lines"),
    ("a misspelt Title", b'func window.new Titel = "Hallo"\nfunc window.new Tilte = "Hallo"\n', ["1:17:ZB003", "2:17:ZB003"], None),
    # Right after a near miss of "Title =" that only a near miss of the
    # window makes count, a directive is meant too.
    ("a near miss after a misspelt Title", b'func windw.new Titl = func consle\n',
     ["1:6:ZB003", "1:16:ZB003", "1:16:ZB007", "1:28:ZB003", "0:0:ZB016/note"], None),
    ("doubled quotes as an escape", W + b'window.text = "Say ""hi"" to Ann"\n', ["2:20:ZB019"], "becomes \"Say \""),
    ("a tab after func", W + b"func\tconsole\n", ["2:1:ZB002"], None),
    ("a no-break space after func", W + b"func\xa0console\nfunc\xc2\xa0console\n", ["2:1:ZB002", "3:1:ZB002"], None),
    ("a caption of 256 bytes", b'func window.new Title = "' + b"c" * 256 + b'"\n', ["1:281:ZB008"], None),
    # Reasons.
    ("a NUL inside the quoted string", W + b'window.text = "Hel\0lo"\n', ["2:19:ZB007"], "behind this NUL byte"),
    ("no quote, and a quote on the next line", W + b'window.text =\nx "q"\n', ["2:1:ZB007"], "holds no double quote"),
    ("the bytes after a Ctrl+Z", C + b"\x1aabc", ["2:1:ZB013"], "the 3 bytes after it"),
    # Directives after a comment mark: the engine obeys them.
    ("a commented-out adminlock on line 1", b"// func adminlock   (turned off for now)\n" + W,
     ["1:4:ZB025"], "demands administrator rights"),
    ("a commented-out text as the last text line",
     W + b'window.text = "Open"\n# window.text = "Closed for the holidays"\n',
     ["3:3:ZB025"], "sets the text to \"Closed for the holidays\""),
    ("a text after a comment mark behind a directive", b'func window.new Title = "Hi" // window.text = "x"\n',
     ["1:33:ZB025"], "sets the text to \"Hi\""),
    ("a caption after a comment mark on a window line", b'func window.new # Title = "Shop"\n',
     ["1:19:ZB025"], "sets the caption to \"Shop\""),
    ("each comment mark", W + b"; func console\n-- func console\n' func console\nrem func console\n"
     b"REM func console\n:: func console\n/* func console */\n#func console\n",
     ["2:3:ZB025", "3:4:ZB025/note", "4:3:ZB025/note", "5:5:ZB025/note", "6:5:ZB025/note",
      "7:4:ZB025/note", "8:4:ZB025/note", "9:2:ZB025/note"], "follows the comment mark \";\""),
    ("a commented-out window", b"// func window.new\n", ["1:4:ZB025"], "opens the window"),
    ("a commented-out window line with its caption", b'// func window.new Title = "Shop"\n', ["1:4:ZB025"],
     "opens the window captioned \"Shop\""),
    # Quoted text before it holds the phrase too and opens the window as
    # well: breaking one letter would not close it, so no edit.
    ("a commented-out window that quoted text opens too", b'# "func window.new" func window.new Title = "Both"\n',
     ["1:21:ZB025"], "opens the window captioned \"func window.new\""),
    # Where it does what its writer meant, or the same as without the mark.
    ("a directive with a comment after it", b"func adminlock  -- must stand on the first line\n"
     b"func console # opens it\nfunc window.new Title = \"A\" // the caption\n", [], None),
    ("comment marks in quoted text", b'func window.new Title = "C# -- ; rem //"\n'
     b"window.text = \"It's # 1\"\n", [], None),
    ("a semicolon between two directives", b'func window.new Title = "A"; window.text = "A"\n', [], None),
    ("a directive also before the comment mark", W + b'window.text = "a" // was: window.text = "b"\n', [], None),
    ("an adminlock commented out past line 1", W + b"// func adminlock\n", [], None),
    ("a caption commented out on a line without a window", W + b'# Title = "x"\n', [], None),
    ("a word that begins with rem", W + b"remark: func console\n", [], None),
    ("prose with a word of func and a name", W + b"// funcconsole is one word\n", [], None),
    ("a near miss in a comment behind a directive", b'func window.new Title = "Hi" // Titel = "x"\n'
     b"func console # Func Console\n", [], None),
    # A line whose effect a later line does again: a note.
    ("a commented-out console that another line asks for", C + b"// func console\n" + W,
     ["2:4:ZB025/note"], "line 1 asks for it too"),
    ("a commented-out text before the real one", "# \u043e\u043a\u043d\u043e: window.text = "
     "\u0442\u0435\u043a\u0441\u0442\n".encode() + W + b'window.text = "Hello"\n',
     ["1:13:ZB025/note"], "line 3 sets the text again"),
    ("adminlock on lines 1 and 3", b"func adminlock\nfunc console\nfunc adminlock\n",
     ["3:1:ZB004/note"], "already demands administrator rights"),
    ("an unclosed text that a later line replaces", W + b'window.text = "Hello\nwindow.text = "World"\n',
     ["2:15:ZB007/note"], "line 3 sets the text again"),
    ("a commented-out text without a window", C + b'# window.text = "x"\n', ["2:3:ZB025/note"],
     "no window shows it"),
    # A blank left out, and the blanks keyboards type.
    ("no blank after func", b'funcconsole\nfuncwindow.new Title = "Backup"\nwindow.text = "Done"\n',
     ["1:1:ZB002", "2:1:ZB002", "0:0:ZB016/note"], "exactly one blank after \"func\""),
    ("no blank after func, and the case", W + b"FuncConsole\n", ["2:1:ZB001"], None),
    ("an ideographic space after func", W + b"func\xe3\x80\x80console\n", ["2:1:ZB002"], None),
    ("an em space, a narrow no-break space, a medium space", W + b'window.text\xe2\x80\x83= "x"\n'
     b"func\xe2\x80\xafconsole\nfunc\xe2\x81\x9fadminlock\n", ["2:1:ZB002", "3:1:ZB002", "4:1:ZB002"], None),
    ("no blank after func on line 1", b"funcadminlock\n" + C, ["1:1:ZB002"], None),
    ("a blank a keyboard types, in a comment", W + b"// func\xe3\x80\x80console is off\n", [], None),
    # Blanks an editor draws as a blank or as nothing: the line's start, a
    # comment mark after them, and a wrong blank in a directive.
    ("a no-break space before a comment mark", b"\xa0// func console\n" + W, ["1:5:ZB025"], "opens a console"),
    ("a UTF-8 no-break space before a comment mark", b"\xc2\xa0// func console\n" + W, ["1:6:ZB025"], None),
    ("zero-width blanks in a directive", W + b"func\xe2\x80\x8bconsole\nwindow.text\xe2\x81\xa0= \"x\"\n"
     b"func\xef\xbb\xbfconsole\nfunc \xe2\x80\x8dwindow.new\n", ["2:1:ZB002", "3:1:ZB002", "4:1:ZB002", "5:1:ZB002"],
     "exactly one blank after \"func\""),
    ("a zero-width space before a near miss", W + b"\xe2\x80\x8bfucn console\n", ["2:4:ZB003"], None),
    ("a zero-width space in prose", W + b"// a fun\xe2\x80\x8bconsole game\n", [], None),
    # A commented-out window line whose caption is the one shown: a warning,
    # though another line opens the window too.
    ("a commented-out window line whose caption shows", b':: func window.new Title = "Old kiosk"\n' + W,
     ["1:4:ZB025"], "captioned \"Old kiosk\""),
    ("a commented-out window line after the real one", b'func window.new Title = "Spring Sale"\n'
     b"// last year's: func window.new Title = \"Winter Sale\"\n", ["2:17:ZB025"], "captioned \"Winter Sale\""),
    ("a commented-out window line whose caption a later line sets", b'// func window.new Title = "Old"\n'
     b'func window.new Title = "New"\n', ["1:4:ZB025/note"], "line 2 asks for it too"),
    ("a commented-out window line with the same caption", b'func window.new Title = "Shop"\n'
     b'# func window.new Title = "Shop"\n', ["2:3:ZB025/note"], "line 1 asks for it too"),
    # The comment marks of batch files, in any letter case.
    ("the comment marks of batch files", W + b"@REM func adminlock\n@rem func console\nREM func console\n"
     b"Rem func console\n@Rem func console\n::func console\n",
     ["3:6:ZB025", "4:5:ZB025/note", "5:5:ZB025/note", "6:6:ZB025/note", "7:3:ZB025/note"],
     "follows the comment mark \"@rem\""),
    ("an @REM adminlock on line 1", b"@REM func adminlock\n" + W, ["1:6:ZB025"], "demands administrator rights"),
    ("a word that begins with @rem", W + b"@remark func console\n", [], None),
    # Exact directives named in prose: a mention, not a directive on the
    # wrong line; at a line's start they are warned.
    ("directives named in prose", W + b"This tool does not need func adminlock\n"
     b"Title = is only read on the window line\n- no func adminlock here\n"
     b"Set Title = \"x\" on the window line\n", [], None),
    ("directives at a line's start on the wrong line", W + b"func adminlock\n  Title = \"x\"\n"
     b"func console func adminlock\nTitle = Hello\n",
     ["2:1:ZB004", "3:3:ZB005", "4:14:ZB004", "5:1:ZB005"], "counts only on line 1"),
    # Silencing comments are comments: in quoted text they are the text.
    ("a silencing comment in quoted text", W + b'window.text = "add zbcheck: ignore ZB001 to the line"\n', [], None),
    ("a silencing comment after quoted text", W + b'window.text = "a" // zbcheck: ignore ZB001\n',
     ["2:22:ZB024/note"], None),
    # The caption on the next line, or behind a NUL byte: the fix says
    # where it is (the edits below).
    ("a caption on the next line", b'func window.new Title =\n"Hello"\n', ["1:17:ZB007"], "on the next line"),
    ("a NUL before the quote", W + b'window.text =\0 "Build 42 passed"\n', ["2:14:ZB007"], "behind this NUL byte"),
    # The 511-byte border on either side of "Title =" and of its quote.
    ("Title = across the border", long_line(b"func window.new ", b'Title = "Hi"\n', 510), ["1:510:ZB010"],
     "crosses the 511-byte border"),
    ("Title = just past the border", long_line(b"func window.new ", b'Title = "Hi"\n', 512), ["1:512:ZB005"],
     "past the 511-byte border"),
    ("Title = just before the border", long_line(b"func window.new ", b'Title = "Hi"\n', 503), ["1:511:ZB007"],
     "closed only past the 511-byte border"),
    ("the caption's quote just past the border", long_line(b"func window.new ", b'Title = "Hi"\n', 504),
     ["1:504:ZB007"], "lies past the 511-byte border"),
    ("Title = before the border, the window past it", long_line(b'Title = "Hi" ', b"func window.new\n", 515),
     ["1:1:ZB005"], "before the 511-byte border"),
    # A directive cut by the border after a comment mark is turned off as
    # meant; in quoted text it is told, but breaking the line would make it act.
    ("a commented-out directive across the border", long_line(b"// ", b"dropped func console here\n", 498) + W,
     [], None),
    ("a quoted directive across the border", W + long_line(b'window.text = "', b'func console"\n', 506),
     ["2:15:ZB007", "2:506:ZB010"], None),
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
        got = [f"{d['line']}:{d['column']}:{d['code']}" + ("/note" if d["severity"] == "note" else "")
               for d in report["diagnostics"]]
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
        (C + b'window.text = "x"\n', 2, "ZB017", 13, b'func window.new\nwindow.text = "x"'),
        (C + b"func window.new\rx\n", 2, "ZB018", 1, b"func window.new\r\nx"),
        (b'func console\rfunc window.new\rTitle = "cr"\r\n', 1, "ZB018", 1,
         b'func console\r\nfunc window.new\r\nTitle = "cr"\r'),
        (b"funcconsole\n", 1, "ZB002", 11, b"func console"),
        (b'funcwindow.new Title = "Backup"\n', 1, "ZB002", 14, b'func window.new Title = "Backup"'),
        (b"func\xe3\x80\x80console\n", 1, "ZB002", 14, b"func console"),
        (b"// func adminlock\n" + W, 1, "ZB025", 14, b"// Func adminlock"),
        (W + b'# window.text = "Off"\n', 2, "ZB025", 13, b'# Window.text = "Off"'),
        (b'func window.new Title = "Hi" window text = "x"\n', 1, "ZB003", 13,
         b'func window.new Title = "Hi"\nwindow.text = "x"'),
        (b'func window.new Title = "A" window.text "B"\n', 1, "ZB021", 11,
         b'func window.new Title = "A"\nwindow.text = "B"'),
        (W + b'window.text = "Say ""hi"" to Ann"\n', 2, "ZB019", 2, b"window.text = \"Say 'hi' to Ann\""),
        (b'func window.new Title = "say \\"hi\\""\n', 1, "ZB019", 1, b"func window.new Title = \"say 'hi'\""),
        (W + b"window.text = world // greeting\n", 2, "ZB007", 13, b'window.text = "world" // greeting'),
        (b"func window.new Title =\n", 1, "ZB007", 7, b'func window.new Title = ""'),
        (b"func adminlock\nfunc console\nfunc adminlock\n", 3, "ZB004", 14, b""),
        (W + b"func\xe2\x80\x8bconsole\n", 2, "ZB002", 14, b"func console"),
        (b"\xa0// func console\n" + W, 1, "ZB025", 12, b"\xa0// Func console"),
        (W + b'window.text =\0 "Build 42 passed"\n', 2, "ZB007", 1, b'window.text = "Build 42 passed"'),
    ]
    # Findings whose edit could not give what the author meant: the fix is
    # said, and no edit given.
    NO_EDITS = [
        (b'func window.new Title =\n"Hello"\n', 1, "ZB007"),
        # Removing the NUL bytes before the console would show the text too.
        (W + b'window.text =\0 "Build 42 passed" \0 func console\n', 2, "ZB011"),
        (W + long_line(b'window.text = "', b'func console"\n', 506), 2, "ZB010"),
        # The window mended would make the caption its writer commented out count.
        (b'func windnw.new # Title = "Shop"\n', 1, "ZB003"),
        # Closing the caption would set the text, which the line sets too, as well.
        (b'func window.new Title = "Hello window.text =\n', 1, "ZB007"),
    ]
    for script, line, code in NO_EDITS:
        found = [d for d in check(script)["diagnostics"] if d["line"] == line and d["code"] == code]
        if len(found) != 1 or "edit" in found[0]:
            fail(f"{script!r}: expected one {code} on line {line} without an edit, got {found}")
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

    # Every edit offered on the cases, the edit table and the fixtures, one
    # at a time: its finding goes away, no new warning comes, and the
    # engine's own scan of the result is the plan zbcheck tells of it.
    fixtures_dir = os.path.join(source_dir, "tests", "checker", "fixtures")
    sources = [script for _, script, _, _ in CASES] + [script for script, *_ in EDITS + NO_EDITS]
    sources += [open(os.path.join(fixtures_dir, name), "rb").read() for name in sorted(os.listdir(fixtures_dir))
                if name.endswith(".zb")]
    edited, origins = [], []
    for script, report in zip(sources, zbcheck_files(zbcheck, sources)):
        for d in report["diagnostics"]:
            if "edit" in d and edit_bytes(d) is not None:
                edited.append(apply_edit(script, d))
                origins.append((script, report, d))
    edited_reports = zbcheck_files(zbcheck, edited)
    engine_plans = engine_scan(engine_scan_exe, edited)
    for (script, report, d), after, again, engine in zip(origins, edited, edited_reports, engine_plans):
        faults = edit_faults(report, again, d)
        if plan_of(again) != engine:
            faults.append(f"zbcheck's plan {plan_of(again)} is not the engine's {engine}")
        if faults:
            fail(f"{d['code']} edit on line {d['line']} of {script!r} gives {after!r}: {'; '.join(faults)}")

    # zbcheck --diff and --fix on every script with an edit: the diff is a
    # patch of what --fix writes, and the fixed script has nothing left to
    # fix, nothing new, and the engine's plan.
    with_edits = sorted({script for script, _, _ in origins})
    for fault in fix_faults(zbcheck, engine_scan_exe, with_edits):
        fail(f"--fix: {fault}")
    print(f"checker: --fix and --diff on {len(with_edits)} scripts with edits")

    # Every offered edit applied, one after the other: the script does what
    # its author meant, in the engine under Wine (elevation, console,
    # window, caption, text).
    MEANT = [
        (b'funcconsole\nfuncwindow.new Title = "Backup"\nwindow.text = "Done"\n', (0, 1, 1, "Backup", "Done")),
        (b'func window.new Title = "Hi" window text = "x"\n', (0, 0, 1, "Hi", "x")),
        (b"// func adminlock   (turned off for now)\nfunc window.new\n", (0, 0, 1, "Zembra App", "")),
        (b'func window.new\n# window.text = "Closed for the holidays"\n', (0, 0, 1, "Zembra App", "")),
        (b'# window.text = "old"\nfunc window.new\nwindow.text = "Hello"\n', (0, 0, 1, "Zembra App", "Hello")),
        (W + b'window.text = "Say ""hi"" to Ann"\n', (0, 0, 1, "Zembra App", "Say 'hi' to Ann")),
        (b'func window.new Title = "say \\"hi\\""\n', (0, 0, 1, "say 'hi'", "")),
        (b'func console\rfunc window.new Title = "cr"\rwindow.text = "x"\r', (0, 1, 1, "cr", "x")),
        (b"func\xe3\x80\x80console\nfunc window.new Title\xc2\xa0= \"A\"\n", (0, 1, 1, "A", "")),
        (b'func window.new Title = Hello\nwindow.text = world\n', (0, 0, 1, "Hello", "world")),
    ]
    finished = []
    for script, _ in MEANT:
        for _ in range(10):
            report = check(script)
            offered = [d for d in report["diagnostics"] if "edit" in d and edit_bytes(d) is not None]
            if not offered:
                break
            script = apply_edit(script, offered[0])
        finished.append(script)
    for (script, want), done, got in zip(MEANT, finished, engine_scan(engine_scan_exe, finished)):
        if got != want:
            fail(f"{script!r} with every edit applied is {done!r}: the engine does {got}, meant {want}")
    print(f"checker: {len(edited)} edits held to the rule, {len(MEANT)} scripts edited as meant")

print(f"checker: {len(CASES)} cases and their edits" + (" as expected" if not failures else f", {failures} wrong"))
sys.exit(1 if failures else 0)
