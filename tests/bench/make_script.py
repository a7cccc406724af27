#!/usr/bin/env python3
"""Writes a script of the given size without any directive.

  make_script.py PATH BYTES

The lines look like a script's: words, assignments with quoted strings,
blank lines and now and then a comment line longer than a scanner line;
CR LF line ends, as a Windows editor saves them. The same bytes each time.
"""
import random
import sys

DIRECTIVES = [b"func adminlock", b"func console", b"func window.new", b"Title =",
              b"window.text =", b"\x1a", b"\x00"]


def block():
    rng = random.Random(1)
    words = b"let set print if else end loop call return value count name path file x y z 42 3.14".split()
    lines = []
    while sum(len(line) + 2 for line in lines) < 1 << 16:
        r = rng.random()
        if r < 0.1:
            lines.append(b"")
        elif r < 0.12:
            lines.append(b"# " + b"-" * 700)
        else:
            line = b" ".join(rng.choice(words) for _ in range(rng.randint(1, 14)))
            if rng.random() < 0.3:
                quoted = b" ".join(rng.choice(words) for _ in range(3))
                line = b"    " + line + b' = "' + quoted + b'"'
            lines.append(line)
    data = b"\r\n".join(lines) + b"\r\n"
    for d in DIRECTIVES:
        assert d not in data, d
    return data


def main():
    path, total = sys.argv[1], int(sys.argv[2])
    data = block()
    with open(path, "wb") as f:
        written = 0
        while written + len(data) <= total:
            f.write(data)
            written += len(data)
        f.write(data[: total - written])


main()
