#!/usr/bin/env python3
"""Writes the checker benchmark's inputs, the same bytes each time, each
KIND_BYTES long with CR LF line ends, none holding a directive (the engine
only scans them):

  make_checker_inputs.py DIR KIND_BYTES [KIND...]

prose.zb      English prose in comment lines ("// ", "# ", "; ")
dashes510.zb  lines of 510 dashes: one full scanner line each
dashes64k.zb  lines of 65536 dashes: 129 scanner pieces each
quotes.zb     lines of quoted words and lone double quotes
misses.zb     lines of 4088 bytes, 8 scanner pieces of 15 near misses, every
              one a finding (most past the 1000 shown, only counted)
findings.zb   short lines, each with one near miss: a finding on every line
"""
import os
import random
import sys

KINDS = ["prose", "dashes510", "dashes64k", "quotes", "misses", "findings"]

WORDS = (b"the a of to and in is it that for on with as was by this be are from at or "
         b"an have not but one all can more when which their there if each your about "
         b"will up out them then she many some so these would other into has her two "
         b"like him see time could no make than first been its who now people my made "
         b"over did down only way find use may water long little very after words "
         b"called just where most know get through back much go good new write our me "
         b"man too any day same right look think also around another came come work "
         b"three word must because does part even place well such here take why things "
         b"help put years different away again off went old number great tell men say "
         b"small every found still between name should home big give air line set own "
         b"under read last never us left end along while might next sound below saw "
         b"something thought both few those always looked show large often together "
         b"asked house world going want school important until form food keep children "
         b"feet land side without boy once animal life enough took sometimes four head "
         b"above kind began almost live page got earth need far hand high year mother "
         b"light parts country father let night following picture being study second "
         b"eyes soon times story boys since white days ever paper hard near sentence "
         b"better best across during today others however sure means knew its try told "
         b"young miles sun ways thing whole hear example heard several change answer "
         b"room sea against top turned learn point city play toward five using himself "
         b"usually money seen car morning fun console window title text").split()

# Near misses, one finding each wherever a directive is meant: at a line's
# start and right after another near miss.
MISSES = [b"func Console", b"func  console", b"fucn console", b"func Window.new",
          b"func adminlok", b"Func console", b"func consle", b"func window new"]


def prose_line(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(4, 16))]
    words[0] = words[0].capitalize()
    return rng.choice([b"// ", b"# ", b"; "]) + b" ".join(words) + b"."


def misses_line(rng):
    # Each 511-byte scanner piece holds 15 whole near misses padded with
    # blanks, so that none is cut at a border and all of them are meant (the
    # checker carries a piece's last near miss to the next one only among
    # its first 16).
    pieces = []
    for _ in range(8):
        pieces.append(b" ".join(rng.choice(MISSES) for _ in range(15)).ljust(511))
    return b"".join(pieces).rstrip()


def line_of(kind, rng):
    if kind == "prose":
        return prose_line(rng)
    if kind == "dashes510":
        return b"-" * 510
    if kind == "dashes64k":
        return b"-" * 65536
    if kind == "quotes":
        return b" ".join(b'"' + rng.choice(WORDS) + b'"' if rng.random() < 0.7 else b'"'
                         for _ in range(40))
    if kind == "misses":
        return misses_line(rng)
    return rng.choice(MISSES)


def write(path, total, kind):
    rng = random.Random(1)
    block = []
    size = 0
    while size < 1 << 20:
        block.append(line_of(kind, rng) + b"\r\n")
        size += len(block[-1])
    data = b"".join(block)
    for d in (b"func adminlock", b"func console", b"func window.new", b"Title =",
              b"window.text =", b"\x1a", b"\0"):
        assert d not in data, d
    with open(path, "wb") as f:
        written = 0
        while written + len(data) <= total:
            f.write(data)
            written += len(data)
        f.write(data[:total - written])


def main():
    out, kind_bytes = sys.argv[1], int(sys.argv[2])
    for kind in sys.argv[3:] or KINDS:
        write(os.path.join(out, kind + ".zb"), kind_bytes, kind)


if __name__ == "__main__":
    main()
