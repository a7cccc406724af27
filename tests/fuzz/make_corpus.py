#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: the script format's edge cases, and the
inputs that once found a fault, kept as regression seeds.

Each seed starts with the harness's 3-byte header: the relaunch predicate's
answer (bit 0) and the seed of the size given to extract_string_content
(little endian, size = 1 + seed % 600). Run from anywhere; rewrites corpus/.
"""
import os
import shutil

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")


def header(answer=0, size=256):
    seed = size - 1
    return bytes([answer, seed & 0xFF, seed >> 8])


window = b'func window.new Title = "My App"\n'
text = b'window.text = "Hello there"\n'
all_on_one = b'func adminlock func console func window.new Title = "Both" window.text = "x"\n'


def padded(prefix_length, directive, total):
    line = b"a" * prefix_length + directive
    return line + b"b" * (total - len(line)) + b"\n"


seeds = {
    "empty": b"",
    "no-directive": b"let x = 1\nprint x\n",
    "all-directives": window + b"func console\n" + text,
    "all-on-one-line": all_on_one,
    "all-on-one-line-relaunch": (all_on_one, 1),
    "adminlock-first-relaunch": (b"func adminlock\nfunc console\n", 1),
    "adminlock-second-line": (b"\nfunc adminlock\nfunc console\n", 1),
    "no-final-lf": b"func console\n" + b'func window.new Title = "End"',
    "crlf": window.replace(b"\n", b"\r\n") + text.replace(b"\n", b"\r\n"),
    "cr-only": (b"x\rfunc console\r" + b"y" * 520 + b"\rfunc adminlock\r", 1),
    "cr-only-adminlock-in-first-511": (b"y" * 400 + b"\rfunc adminlock\r" + b"z" * 300, 1),
    "line-510": padded(0, b"func console", 510),
    "line-511": padded(499, b"func console", 511),
    "line-512": padded(500, b"func console", 512),
    "line-600-directive-at-521": padded(520, b"func console", 600),
    "line-600-directive-at-505": padded(504, b"func console", 600),
    "long-first-line-adminlock-beyond-511": (b"q" * 520 + b"func adminlock\n", 1),
    "long-line-quotes": b'window.text = "' + b"w" * 700 + b'"\n',
    "quoted-300": b'window.text = "' + b"s" * 300 + b'"\n',
    "quoted-300-small-target": (b'window.text = "' + b"s" * 300 + b'"\n', 0, 17),
    "size-1": (b'"abc"', 0, 1),
    "nul-before-directive": b"abc\x00func console\nfunc window.new \x00Title = \"x\"\n",
    "nul-inside-quotes": b'func window.new Title = "ab\x00cd"\n',
    "lone-quote": b'func window.new Title = "unterminated\nwindow.text = "\n',
    "no-quote": b"func window.new Title = none\nwindow.text = none\n",
    "quote-before-title": b'"first" func window.new Title = "second"\n',
    "window-without-title": b'func window.new "kept default"\n',
    "empty-quotes": b'window.text = ""\nfunc window.new Title = ""\n',
    "backslash-quote": b'window.text = "a\\"b"\n',
    "near-misses": b'func  console\nfunc Console\nfunc window.new Title= "x"\nwindow.text= "y"\n',
    "ctrl-z": b"func console\n\x1afunc window.new Title = \"after\"\n",
    "utf16le-bom": b"\xff\xfe" + "func console\r\nfunc window.new Title = \"U\"\r\n".encode("utf-16-le"),
    "utf16be": "func console\n".encode("utf-16-be"),
    "utf8-bom": b"\xef\xbb\xbf" + 'func window.new Title = "Grüße ✓"\nwindow.text = "é"\n'.encode(),
    "last-write-wins": window + b'func window.new Title = "Second"\n' + text + b'window.text = "Again"\n',
    "path-zb": b"C:\\scripts\\run.zb",
    "path-ZB": b"C:\\scripts\\run.ZB",
    "path-dot-folder": b"C:\\a.zb\\file",
    "path-only-ext": b".zb",
}


def clean_script_choices(*lines):
    """Bytes read as the clean-script generator's choices, header included:
    (repeat, choices) pairs in order."""
    return b"".join(bytes(choices) * repeat for repeat, choices in lines)


# Whole inputs that once found a fault, written as they are.
regressions = {
    # The old generator skipped a piece that did not fit in its room and went
    # on, so that its line 252 kept its caption's opening quote and lost the
    # closing one and its line end: LF ends, no "func adminlock", 9 console
    # lines, 4 empty lines with trailing blanks, 27 empty lines, 210 caption
    # lines of three "func admin lock", then the one cut at the limit.
    "clean-caption-cut-at-limit": clean_script_choices(
        (1, [0, 1]), (9, [1, 0, 0]), (4, [1, 3, 1, 0]), (27, [1, 3, 0]),
        (210, [1, 1, 2, 8, 8, 8, 0]), (1, [1, 1, 2, 8, 8, 8])),
    # The same for the generator that writes a line whole or not at all: LF
    # ends, no "func adminlock", the window line, 15 empty lines, 220 caption
    # lines of 74 bytes, then one more for which 73 bytes are left.
    "clean-last-line-one-byte-short": clean_script_choices(
        (1, [0, 1, 0, 0]), (15, [1, 3, 0]), (221, [1, 1, 2, 8, 8, 8, 0, 0])),
    # Edits that did not fix, or brought a finding of their own (the
    # header's size seed is 0xff, as the fuzzer had it).
    "edit-text-near-miss-after-caption": b"\x00\xff\x00" + b'func window.new Title = "Hi" window text = "x"\n',
    "edit-title-near-miss-unclosed": b"\x00\xff\x00" + b'func window.new Tit;e = "unterminated\nwindow.text = "\n',
    "edit-commented-after-directives": b"\x00\xff\x00" +
        b'#unc adminlock func console func window.new Title = "Both" window.text = "x"\n',
    "edit-doubled-quote-last": b"\x00\xff\x00" +
        b'func adminlock func console func window.ndoew Title = "Bot"" window.text \n= "x"',
    "edit-adminlock-removed-inside-word": b"\x00\xff\x00" +
        b'func func adminlockCon\x1dsole\nfunc windowinew Title= "x"\nwifunc adminlockndow.text= "y"\n',
    "edit-window-miss-then-text-miss": b"\x00\xff\x00" +
        b'func adminlock func condow.new Titlm = "Both" window.tex="  txdow.tex="  tx"\n',
    # The window commented out once more after it stands in quoted text:
    # breaking the second leaves the first, and the "Title =" after the mark
    # then counts.
    # A window split over two lines, and a text: ZB017's edit added the
    # window before the text's line and left "func window" a near miss.
    "edit-text-after-split-window": b"\x01\xff\x00" +
        b'func adminlock func console func window\r\n.new Title = "Both" window.text = "x"\n',
    "edit-commented-window-also-quoted": b"\x00\xff\x00" +
        b'#unc adminlock funcTitlee = \x9c" console func window.new T = \x9c" console func window.new '
        b'Title = \x9c"Both" winfunc adminlock\n',
    # The window's near miss mended made the "Title =" after "#" count, a
    # new ZB025; closing the caption's quote set the text too, which the
    # line sets in its quoted text.
    "edit-window-miss-commented-title": b"\x00\xff\x00" + b'func windnw.new #Title = "Gr\xc3\xbc\xc3\x9fe"\n',
    "edit-caption-closed-sets-text": b"\x00\xff\x00" + b'func window.new Title = "My func nsolewindow.text =\n',
    "edit-caption-closed-window-miss": b"\x00\xff\x00" + b'func wiodow.new Title = "My func nsolewindow.text =\n',
    # "Title =" followed by a sentence is a mention; the text's edit quoted
    # words of that sentence, and the mention was read as a directive.
    "edit-quoted-text-after-title-mention": b"\x00\xff " + b"Title = nindow.text = nowindow.te\x88\x8c =ne\n",
    # The caption quoted made the "#" after it a comment mark, and the
    # "func adminlock" behind it a commented-out one.
    "edit-quoted-caption-before-mark": b"\x00\xff\x00" + b"func window.new Title = w #otle = (w #oninndow.func adminlockn #one\n",
}

if os.path.isdir(out):
    shutil.rmtree(out)
os.makedirs(out)
for name, seed in seeds.items():
    if isinstance(seed, bytes):
        seed = (seed,)
    script, rest = seed[0], seed[1:]
    with open(os.path.join(out, name), "wb") as f:
        f.write(header(*rest) + script)
for name, data in regressions.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print(f"{len(seeds) + len(regressions)} seeds in {out}")
