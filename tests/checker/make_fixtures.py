#!/usr/bin/env python3
"""Writes the checker's fixture scripts byte for byte (several hold CR, NUL,
Ctrl+Z or UTF-16 bytes that an editor would not keep). Run it after changing
a fixture here; the files it writes are committed."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

def long_line(directive, start):
    """A 600-byte line whose directive begins at byte `start` (from 1)."""
    line = bytearray(b"x" * 600)
    line[start - 1:start - 1 + len(directive)] = directive
    return bytes(line) + b"\n"

fixtures = {
    # One per check.
    "zb001-case.zb": b"Func console\nfunc window.new TITLE = \"Hi\"\n",
    "zb002-blanks.zb": b"func  console\nfunc window.new Title= \"Hi\"\nwindow.text  = \"x\"\n",
    "zb003-misspelt.zb": b"func window.nwe\nfunc window new\nwindows.text = \"x\"\n",
    "zb004-adminlock-late.zb": b"func console\nfunc adminlock\n",
    "zb005-title-alone.zb": b"func window.new\nTitle = \"Caption\"\n",
    "zb006-other-string.zb": b"func window.new Title = \"A\" window.text = \"B\"\n",
    "zb007-unclosed.zb": b"func window.new Title = \"Hello\nwindow.text = world\n",
    "zb008-long.zb": b"func window.new Title = \"" + b"c" * 300 + b"\"\n",
    "zb009-cut-utf8.zb": b"func window.new Title = \"" + b"a" * 254 + "\u00e9t\u00e9".encode() + b"\"\n",
    "zb010-border.zb": long_line(b"func console", 505),
    "zb011-nul.zb": b"func window.new\n\x00 window.text = \"hidden\"\n",
    "zb012-utf16.zb": "\ufefffunc console\r\nfunc window.new Title = \"Hi\"\r\n".encode("utf-16-le"),
    "zb013-ctrl-z.zb": b"func console\r\n\x1a\r\nfunc window.new\r\n",
    "zb014-non-ascii.zb": "func window.new Title = \"Gr\u00fc\u00dfe\"\n".encode(),
    "HELLO.ZB": b"func window.new Title = \"Hello\"\n",
    "zb015-extension.zb.txt": b"func console\n",
    "zb016-nothing.zb": b"// only a comment: the engine shows nothing\n",
    "zb017-text-no-window.zb": b"func console\nwindow.text = \"never shown\"\n",
    "zb018-lone-cr.zb": b"func console\rfunc window.new\rTitle = \"cr\"\r",
    "zb019-backslash.zb": b"func window.new Title = \"say \\\"hi\\\"\"\n",
    # More of the same checks, where the engine's rules meet.
    "zb004-adminlock-beyond-511.zb": long_line(b"func adminlock", 521),
    "zb006-string-before.zb": b"\"Hello\" func window.new Title =\n",
    "zb010-border-title.zb": b"func window.new" + long_line(b"Title = \"T\"", 508)[15:],
    # Control bytes and bytes that are not UTF-8 in the caption: the JSON
    # output must stay valid.
    "json-bytes.zb": b"func window.new Title = \"tab\there \x01 \xff \xc3( \xe2\x82\xac\"\n",
    # Plain mistakes that the engine passes over in silence.
    "zb003-more.zb": b"func window.new\nfun console\nwindow text = \"Hi\"\n",
    "zb003-split-adminlock.zb": b"func admin lock\nfunc console\n",
    "zb021-no-equals.zb": b"func window.new Title: \"Hi\"\nwindow.text \"Hi\"\n",
    "zb025-commented.zb": b"// func adminlock   (turned off for now)\r\nfunc window.new Title = \"Shop\"\r\n"
                          b"func console\r\n-- func console\r\n# window.text = \"Closed for the holidays\"\r\n",
    "zb020-quoted.zb": b"func window.new\nwindow.text = \"Type func console to start\"\n",
    "zb007-curly.zb": b"func window.new Title = \xe2\x80\x9cHi\xe2\x80\x9d\nwindow.text = \x93Hi\x94\n",
    # At the 511-byte border: the reason, and one finding per cut directive.
    "zb007-quote-past-border.zb": b"func window.new Title = " + b"x" * 487 + b"\"Hi\"\n",
    "zb005-title-past-border.zb": b"func window.new " + b"x" * 495 + b"Title = \"T\"\n",
    "zb010-border-near-miss.zb": long_line(b"func console", 501) + long_line(b"func window.new", 498),
    # Clean scripts that look risky.
    "clean-crlf.zb": b"func console\r\nfunc window.new Title = \"CR LF\"\r\nwindow.text = \"ok\"\r\n",
    "clean-utf8-bom.zb": b"\xef\xbb\xbffunc adminlock\nfunc window.new Title = \"BOM\"\n",
    "clean-long-line.zb": long_line(b"func console", 521),
    "clean-comments.zb": b"# Title and text come from the window line\nfunc window.new Title = \"C\"\n"
                         b"window.text = \"function console\"\n",
    "clean-ctrl-z-last.zb": b"func console\r\n\x1a",
    "clean-prose.zb": b"// Greeter: opens a window with a caption and a line of text.\n"
                      b"// The subtitle = none setting of version 1 is gone; functions come later.\n"
                      b"# Console, title and text: see the window line below.\n"
                      b"func window.new Title = \"Func Console demo\"\n"
                      b"window.text = \"Set the title = here, or Window.Text = there\"\n",
    "clean-ansi.zb": b"func window.new Title = \"Gr\xf6\xdfe\"\nwindow.text = \"Caf\xe9 \x93ouvert\x94\"\n",
    "clean-cr-cr-lf.zb": b"func console\r\r\nfunc window.new Title = \"CR CR LF\"\r\r\n",
}

for name, data in fixtures.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
